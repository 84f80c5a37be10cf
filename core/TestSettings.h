// Test-only settings: periods that the end-to-end tests shorten (the six-hour detection reset,
// reconnection waits, idle drops) and the outside services they replace with stubs. Each is read
// from an environment variable VANTREL_TEST_<NAME> and falls back to the production value when
// the variable is absent or not a positive whole number (or, for a text, empty). Users never set
// these; docs/development.md lists them.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel {

// The value of VANTREL_TEST_<name> in whole units, or fallback.
uint32_t testSetting(const char* name, uint32_t fallback);

// The text of VANTREL_TEST_<name> (a host name of an outside service), or fallback when the
// variable is absent or empty.
std::string testSettingText(const char* name, const std::string& fallback);

}  // namespace vantrel

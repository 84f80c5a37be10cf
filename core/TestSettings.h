// Test-only settings: periods that the end-to-end tests shorten (the six-hour detection reset,
// reconnection waits, idle drops). Each is read from an environment variable
// VANTREL_TEST_<NAME> and falls back to the production value when the variable is absent or
// not a positive whole number. Users never set these; the README's developer section lists them.
#pragma once

#include <cstdint>

namespace vantrel {

// The value of VANTREL_TEST_<name> in whole units, or fallback.
uint32_t testSetting(const char* name, uint32_t fallback);

}  // namespace vantrel

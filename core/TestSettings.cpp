/*
 * Reads test overrides from VANTREL_TEST_ environment variables, falling back when a variable is
 * absent or malformed.
 */
#include "core/TestSettings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantrel {

uint32_t testSetting(const char* name, uint32_t fallback) {
    const std::string variable = std::string("VANTREL_TEST_") + name;
    const char* text = std::getenv(variable.c_str());
    if (text == nullptr) {
        return fallback;
    }
    uint32_t value = 0;
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    // Leading blanks, a sign, trailing text such as "30s", overflow past 32 bits and 0 all give
    // the fallback.
    if (ec != std::errc() || ptr != end || value == 0) {
        return fallback;
    }
    return value;
}

std::string testSettingText(const char* name, const std::string& fallback) {
    const std::string variable = std::string("VANTREL_TEST_") + name;
    const char* text = std::getenv(variable.c_str());
    // An empty value counts as absent.
    return text == nullptr || *text == '\0' ? fallback : std::string(text);
}

}  // namespace vantrel

/*
 * Builds one log line from milliseconds since the epoch: date and time to the second, the leftover
 * 045 as milliseconds, then the tag and the text.
 */
#include "app/Logger.h"

#include <gtest/gtest.h>

#include <regex>

namespace vantrel {
namespace {

TEST(LoggerTest, LineHasDateTimeMillisecondsTagAndText) {
    std::string line = Logger::formatLine(1609855387045LL, LOG_INFO, "Closed successfully");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.045  INFO     Closed successfully)")))
        << line;
}

}  // namespace
}  // namespace vantrel

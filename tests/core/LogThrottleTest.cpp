/*
 * Drives `LogThrottle` with explicit time points and captures the error lines it writes. Within a
 * minute, the first `linesPerMinute` lines are logged and the rest are counted. The next line
 * after the minute, or a flush, first writes one summary with the count and the seconds since the
 * first held-back line. A second test shows that a held-back line's text is never built.
 */
#include "core/LogThrottle.h"

#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A line at each of the given seconds (one minute lets linesPerMinute through): which are
// logged, and the summaries between them.
TEST(LogThrottleTest, TheFirstLinesOfAMinuteThenOneSummary) {
    const struct {
        const char* name;
        uint32_t linesPerMinute;
        std::vector<int> seconds;
        bool flushAtEnd;
        std::vector<std::string> logged;
    } cases[] = {
        {"one a minute", 1, {0, 1, 2, 30}, false, {"line 0"}},
        {"the count when the next line comes after the minute",
         1,
         {0, 1, 2, 30, 61},
         false,
         {"line 0", "line: 3 more in the last 60 seconds", "line 61"}},
        {"the count at the end", 1, {0, 5, 20}, true, {"line 0", "line: 2 more in the last 15 seconds"}},
        {"a quiet minute, then one a minute again",
         1,
         {0, 100, 101, 200},
         true,
         {"line 0", "line 100", "line: 1 more in the last 99 seconds", "line 200"}},
        {"three a minute",
         3,
         {0, 1, 2, 3, 4, 59, 60},
         false,
         {"line 0", "line 1", "line 2", "line: 3 more in the last 57 seconds", "line 60"}},
        {"nothing held back, nothing to flush", 2, {0, 1}, true, {"line 0", "line 1"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::LogCapture log;
        LogThrottle throttle(row.linesPerMinute);
        // The times are built from this fixed start plus each second, so the result does not
        // depend on the real clock.
        const LogThrottle::Clock::time_point start{1h};
        LogThrottle::Clock::time_point last = start;
        for (const int second : row.seconds) {
            last = start + std::chrono::seconds(second);
            std::string text = "line " + std::to_string(second);
            // The text is passed as a builder so that a held-back line costs no string; the
            // summary builder gets the count and the span in seconds.
            throttle.logWithSummary(
                LOG_ERROR, [&] { return text; },
                [](uint64_t count, uint64_t seconds) { return heldBackSummary("line", count, seconds); },
                last);
        }
        // With nothing held back, a flush writes nothing, as the last row expects.
        if (row.flushAtEnd) {
            throttle.flush(
                LOG_ERROR, [] { return std::string("line"); }, last);
        }
        EXPECT_EQ(log.texts(LOG_ERROR), row.logged);
    }
}

// A line that is held back is never built.
TEST(LogThrottleTest, AHeldBackLineIsNotBuilt) {
    test::LogCapture log;
    LogThrottle throttle;
    int built = 0;
    const auto line = [&] {
        ++built;
        return std::string("built");
    };
    // `log` reports whether the line went out; the default throttle lets the first one through and
    // holds back each of the 1000 that follow.
    EXPECT_TRUE(throttle.log(LOG_ERROR, line));
    for (int i = 0; i < 1000; ++i) {
        EXPECT_FALSE(throttle.log(LOG_ERROR, line));
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(throttle.heldBackCount(), 1000u);
}

}  // namespace
}  // namespace vantrel

#include "core/PeerLineLog.h"

#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

const PeerLineLog::Kind tooLong{LOG_ERROR, " too long"};
const PeerLineLog::Kind detected{LOG_INFO, " streams detected"};

// Each session a new peer connection: the lines of one kind from every session share the limit;
// another kind has its own; the counts carry the owner's name, at the next line after the minute
// or when the owner stops.
TEST(PeerLineLogTest, TheLinesOfEverySessionShareOneLimitPerKind) {
    test::LogCapture log;
    const std::string owner = "inServer(30002)";
    PeerLineLog lines(owner);
    const PeerLineLog::Clock::time_point start{1h};
    const auto session = [](int i) { return "inServer(30002) 127.0.0.1:" + std::to_string(40000 + i); };
    const int sessions = 1000;
    size_t logged = 0;
    for (int i = 0; i < sessions; ++i) {
        logged += lines.log(tooLong, session(i), nullptr, start + std::chrono::milliseconds(i));
        lines.log(detected, session(i), " BEAST data stream detected", start + std::chrono::milliseconds(i));
    }
    EXPECT_EQ(logged, PeerLineLog::linesPerMinute);
    const auto errors = log.texts(LOG_ERROR);
    ASSERT_EQ(errors.size(), PeerLineLog::linesPerMinute);
    EXPECT_EQ(errors.front(), session(0) + " too long");
    EXPECT_EQ(log.texts(LOG_INFO).back(),
              session(PeerLineLog::linesPerMinute - 1) + " BEAST data stream detected");

    // After the minute: the count, then the line.
    const auto held = std::to_string(sessions - PeerLineLog::linesPerMinute);
    EXPECT_TRUE(lines.log(tooLong, session(sessions), nullptr, start + 61s));
    const auto after = log.texts(LOG_ERROR);
    EXPECT_EQ(after[after.size() - 2], owner + " too long: " + held + " more in the last 60 seconds");
    EXPECT_EQ(after.back(), session(sessions) + " too long");

    // The owner stops: the other kind's count.
    lines.flush(start + 90s);
    EXPECT_EQ(log.texts(LOG_INFO).back(),
              owner + " streams detected: " + held + " more in the last 89 seconds");
    EXPECT_EQ(log.texts(LOG_ERROR).size(), after.size());
}

}  // namespace
}  // namespace vantrel

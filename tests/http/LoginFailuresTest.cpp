// The failed logins of the web server on a clock of the test's own: when each failure is
// answered (at once, late in a series that holds for the address whatever its connections, or
// never), and the lines logged.
#include "http/LoginFailures.h"

#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using Clock = LoginFailures::Clock;
using std::chrono::milliseconds;

constexpr int64_t atOnce = -1;
constexpr int64_t never = -2;

struct Failure {
    int64_t atMs;         // since the start
    const char* address;  // one of the address's connections, it does not matter which
    int64_t answerMs;     // since the start, or atOnce or never
};

// n failures of an address at one moment, the first answered at firstAnswerMs, each next a
// second later.
std::vector<Failure> series(int64_t atMs, const char* address, int64_t firstAnswerMs, int n) {
    std::vector<Failure> out;
    for (int i = 0; i < n; ++i) {
        out.push_back({atMs, address, firstAnswerMs + 1000 * i});
    }
    return out;
}

TEST(LoginFailuresTest, AnAddressIsAnsweredInSeriesWhateverItsConnections) {
    test::LogCapture log;
    std::vector<Failure> failures = {
        {0, "10.0.0.1", atOnce}, {0, "10.0.0.1", atOnce}, {0, "10.0.0.1", atOnce}};
    // Fourteen connections of one address guess at once: three are answered, then one a second,
    // and none that would wait more than ten seconds.
    for (const Failure& failure : series(0, "10.0.0.1", 1000, 10)) {
        failures.push_back(failure);
    }
    failures.push_back({0, "10.0.0.1", never});
    failures.push_back({0, "10.0.0.2", atOnce});  // another address has its own
    // The series goes on from the last answer held, not from the ask.
    failures.push_back({1500, "10.0.0.1", 11000});
    failures.push_back({12000, "10.0.0.1", 13000});
    for (const Failure& failure : series(55000, "10.0.0.1", 56000, 10)) {
        failures.push_back(failure);
    }
    // A new minute answers its first three at once only once the series of the last is over.
    failures.push_back({61000, "10.0.0.1", 66000});
    failures.push_back({61000, "10.0.0.1", 67000});
    failures.push_back({70000, "10.0.0.1", atOnce});
    failures.push_back({70000, "10.0.0.1", 71000});

    const Clock::time_point start{std::chrono::hours(1)};
    LoginFailures logins("web(8080)");
    for (const Failure& failure : failures) {
        const auto answer = logins.failed(failure.address, start + milliseconds(failure.atMs));
        const int64_t answerMs = !answer ? atOnce
                                 : *answer == LoginFailures::never
                                     ? never
                                     : std::chrono::duration_cast<milliseconds>(*answer - start).count();
        EXPECT_EQ(answerMs, failure.answerMs) << failure.address << " at " << failure.atMs << " ms";
    }
    logins.flush(start + milliseconds(72000));
    EXPECT_EQ(log.texts(LOG_WARNING),
              (std::vector<std::string>{
                  "web(8080) failed login from 10.0.0.1",
                  "web(8080) failed login from 10.0.0.2",
                  "web(8080) failed login from 10.0.0.1: 25 more in the last 61 seconds",
                  "web(8080) failed login from 10.0.0.1",
                  "web(8080) failed login from 10.0.0.1: 3 more in the last 11 seconds",
              }));
}

TEST(LoginFailuresTest, AMinuteEndsOnceItsLateAnswersHaveGone) {
    test::LogCapture log;
    const Clock::time_point start{std::chrono::hours(1)};
    LoginFailures logins("web(8080)");
    for (int i = 0; i < 3; ++i) {
        logins.failed("10.0.0.1", start);
    }
    for (int i = 0; i < 5; ++i) {
        logins.failed("10.0.0.1", start + std::chrono::seconds(58));  // answered up to 63 s
    }
    logins.tick(start + std::chrono::seconds(62));
    EXPECT_EQ(log.texts(LOG_WARNING).size(), 1u);
    logins.tick(start + std::chrono::seconds(63));
    EXPECT_EQ(log.texts(LOG_WARNING).back(),
              "web(8080) failed login from 10.0.0.1: 7 more in the last 63 seconds");
    // The next failure begins a minute of its own, answered at once.
    EXPECT_FALSE(logins.failed("10.0.0.1", start + std::chrono::seconds(64)));
}

}  // namespace
}  // namespace vantrel

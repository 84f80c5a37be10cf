// The failed logins of the web server on a clock of the test's own: when each failure is
// answered (at once, late in a series that holds for the address whatever its connections, or
// never), and the lines logged.
#include "http/LoginFailures.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/LineMatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Clock = LoginFailures::Clock;
using std::chrono::milliseconds;

constexpr int64_t atOnce = -1;
constexpr int64_t never = -2;

// An answer in milliseconds since start: `none` for nullopt, or never.
int64_t answerMs(std::optional<Clock::time_point> answer, Clock::time_point start, int64_t none) {
    return !answer ? none
           : *answer == LoginFailures::never
               ? never
               : std::chrono::duration_cast<milliseconds>(*answer - start).count();
}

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
        EXPECT_EQ(answerMs(answer, start, atOnce), failure.answerMs)
            << failure.address << " at " << failure.atMs << " ms";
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

// A step of a login table: penalised() before the password is checked, and then, as the step
// asks, failed() after a wrong one or loggedIn() after the right one.
enum class Ask { logsIn, fails, succeeds };
constexpr int64_t checked = -3;
struct Step {
    int64_t atMs;
    const char* address;
    Ask ask;
    int64_t answerMs;  // since the start, or atOnce, never, checked
};

void run(LoginFailures& logins, const std::vector<Step>& steps, Clock::time_point start) {
    for (const Step& step : steps) {
        const auto at = start + milliseconds(step.atMs);
        std::optional<Clock::time_point> answer;
        if (step.ask == Ask::fails) {
            answer = logins.failed(step.address, at);
        } else {
            answer = logins.penalised(step.address, at);
            if (step.ask == Ask::succeeds && !answer) {
                logins.loggedIn(step.address);
            }
        }
        EXPECT_EQ(answerMs(answer, start, step.ask == Ask::fails ? atOnce : checked), step.answerMs)
            << step.address << " at " << step.atMs << " ms";
    }
}

// A login from an address that waits for a late answer is not checked, the right password
// included: it is refused at its turn in the address's series, until that series has gone out.
TEST(LoginFailuresTest, WhileAnAddressWaitsForALateAnswerItsLoginsAreNotChecked) {
    test::LogCapture log;
    std::vector<Step> steps = {
        {0, "10.0.0.1", Ask::logsIn, checked},  // no failure yet
        {0, "10.0.0.1", Ask::fails, atOnce},
        {0, "10.0.0.1", Ask::fails, atOnce},
        {0, "10.0.0.1", Ask::fails, atOnce},
        {0, "10.0.0.1", Ask::logsIn, checked},  // nothing waits
        {0, "10.0.0.1", Ask::fails, 1000},
        // Past the threshold: the logins that follow at once are refused unchecked, each at its turn.
        {10, "10.0.0.1", Ask::logsIn, 2000},
        {20, "10.0.0.1", Ask::logsIn, 3000},
        {20, "10.0.0.2", Ask::logsIn, checked},  // another address has its own
        {2500, "10.0.0.1", Ask::logsIn, 4000},
        {4000, "10.0.0.1", Ask::logsIn, checked},  // the series has gone out
        {4000, "10.0.0.1", Ask::fails, 5000},
    };
    for (const Failure& turn : series(4100, "10.0.0.1", 6000, 9)) {
        steps.push_back({turn.atMs, turn.address, Ask::logsIn, turn.answerMs});
    }
    steps.push_back({4100, "10.0.0.1", Ask::logsIn, never});  // more than ten seconds away
    // The end of the address's minute does not end the penalty.
    steps.push_back({59500, "10.0.0.1", Ask::fails, 60500});
    steps.push_back({60000, "10.0.0.1", Ask::logsIn, 61500});
    steps.push_back({61500, "10.0.0.1", Ask::logsIn, checked});

    const Clock::time_point start{std::chrono::hours(1)};
    LoginFailures logins("web(8080)");
    run(logins, steps, start);
    // Only the passwords checked are failed logins.
    logins.flush(start + milliseconds(62000));
    EXPECT_EQ(log.texts(LOG_WARNING),
              (std::vector<std::string>{
                  "web(8080) failed login from 10.0.0.1",
                  "web(8080) failed login from 10.0.0.1: 5 more in the last 62 seconds",
              }));
}

// The addresses that logged in most recently (two here) are checked whatever the series of the
// addresses beyond a full table (two here) says, and only their own failures penalise them; only
// a login with the right password makes room among them, for the newest.
TEST(LoginFailuresTest, AnAddressThatLoggedInIsCheckedBeyondAFullTable) {
    const std::vector<Step> steps = {
        {0, "10.0.1.1", Ask::succeeds, checked},
        {0, "10.0.1.2", Ask::succeeds, checked},
        {0, "10.0.0.1", Ask::fails, atOnce},
        {0, "10.0.0.2", Ask::fails, atOnce},
        // The table is full: the others fail as one, and none of theirs is checked meanwhile.
        {0, "10.0.0.3", Ask::fails, 1000},
        {0, "10.0.0.4", Ask::logsIn, 2000},
        {0, "10.0.0.5", Ask::succeeds, 3000},  // the right password, unchecked
        // Nothing of theirs pushes out the addresses that logged in.
        {0, "10.0.1.1", Ask::succeeds, checked},
        {0, "10.0.1.2", Ask::succeeds, checked},
        // A guesser at an address that logged in has no free pass: a series of its own.
        {0, "10.0.1.1", Ask::fails, atOnce},
        {0, "10.0.1.1", Ask::fails, atOnce},
        {0, "10.0.1.1", Ask::fails, atOnce},
        {0, "10.0.1.1", Ask::fails, 1000},
        {10, "10.0.1.1", Ask::succeeds, 2000},
        {10, "10.0.1.2", Ask::succeeds, checked},
        {10, "10.0.0.6", Ask::fails, 4000},
        {2000, "10.0.1.1", Ask::succeeds, checked},
        // A newcomer with the password takes the place of the address whose login is oldest.
        {4000, "10.0.1.3", Ask::succeeds, checked},
        {4000, "10.0.0.7", Ask::fails, 5000},
        {4000, "10.0.1.2", Ask::logsIn, 6000},
        {4000, "10.0.1.1", Ask::logsIn, checked},
        {4000, "10.0.1.3", Ask::fails, atOnce},
        // Room for as many more minutes as addresses remembered: beyond, even these fail as one.
        {7000, "10.0.1.2", Ask::succeeds, checked},
        {7000, "10.0.1.2", Ask::fails, 8000},
        {7000, "10.0.1.3", Ask::logsIn, checked},
    };
    LoginFailures logins("web(8080)", 2, 2);
    run(logins, steps, Clock::time_point{std::chrono::hours(1)});
}

// With the table full, a new address is not let in by forgetting one that is followed: the
// addresses beyond the table fail as one penalised address; and however many addresses fail, the
// "failed login" lines of a minute are a few, every failure counted in them.
TEST(LoginFailuresTest, AddressesBeyondAFullTableArePenalisedAsOneAndTheLinesStayFew) {
    test::LogCapture log;
    const Clock::time_point start{std::chrono::hours(1)};
    LoginFailures logins("web(8080)", 4);
    const std::vector<std::string> addresses = {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
    // For two minutes each address guesses again as soon as its last answer has come (10 s after
    // one never answered, when the program would have closed it), the first at 0 ms, the next 10
    // ms later, and so on; each login goes as the server takes it: refused unchecked while its
    // address waits, else checked and wrong.
    std::vector<int64_t> nextAskMs = {0, 10, 20, 30, 40};
    std::vector<int> answeredAtOnce(addresses.size()), checked(addresses.size());
    std::optional<Clock::time_point> fifthFirstAnswer;
    uint64_t failures = 0;
    size_t linesInTheFirstMinute = 0;
    for (int64_t ms = 0; ms < 120000; ms += 10) {
        const auto now = start + milliseconds(ms);
        if (ms == 60000) {
            linesInTheFirstMinute = log.texts(LOG_WARNING).size();
        }
        logins.tick(now);
        for (size_t who = 0; who < addresses.size(); ++who) {
            if (ms < nextAskMs[who]) {
                continue;
            }
            auto answer = logins.penalised(addresses[who], now);
            if (!answer) {
                ++checked[who];
                ++failures;
                answer = logins.failed(addresses[who], now);
                answeredAtOnce[who] += !answer;
                if (who == 4 && checked[who] == 1) {
                    fifthFirstAnswer = answer.value_or(now);
                }
            }
            nextAskMs[who] = !answer ? ms + 10
                             : *answer == LoginFailures::never
                                 ? ms + 10000
                                 : std::chrono::duration_cast<milliseconds>(*answer - start).count();
        }
    }
    EXPECT_EQ(fifthFirstAnswer, start + milliseconds(40) + LoginFailures::penalty);
    for (size_t who = 0; who < addresses.size(); ++who) {
        EXPECT_LE(answeredAtOnce[who], 6) << addresses[who];  // three in each of its minutes
        EXPECT_LE(checked[who], 6 + 121) << addresses[who];   // and then one a second
    }
    EXPECT_EQ(linesInTheFirstMinute, LoginFailures::linesPerMinute);
    EXPECT_LE(log.texts(LOG_WARNING).size() - linesInTheFirstMinute, LoginFailures::linesPerMinute + 1);
    logins.flush(start + milliseconds(120000));
    uint64_t failuresLogged = 0;
    for (const std::string& line : log.texts(LOG_WARNING)) {
        failuresLogged += test::failedLoginsOf(line);
    }
    EXPECT_EQ(failuresLogged, failures);
}

}  // namespace
}  // namespace vantrel

// LoginFailures: the failed Basic logins of the web server, counted per peer address, so that
// guessing passwords is slow and shows in the log without filling it. The first failure of an
// address in a minute is logged ("web(8080) failed login from 192.168.1.9"), the others of that
// minute are counted and logged as one line once the minute is over ("...: 1234 more in the last
// 60 seconds"), or at the stop. From the fourth failure of an address in its minute on, the
// server answers late and closes the connection (HttpServer holds the 401 back). At most
// maxAddresses are followed: a new one beyond them ends the minute of the address whose minute
// began first. Owned by HttpServer; used on the web thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantrel {

class LoginFailures {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds period{60};
    // Failures of an address in its minute that are answered at once.
    static constexpr uint32_t answeredAtOnce = 3;
    // How long a failure beyond those waits for its answer.
    static constexpr std::chrono::seconds penalty{1};

    // serverName prefixes the log lines ("web(8080)").
    explicit LoginFailures(std::string serverName, size_t maxAddresses = 1024)
        : serverName(std::move(serverName)), maxAddresses(maxAddresses) {}

    // A failed login from address (an IP address, no port) at now: true when its answer is to be
    // held back for `penalty` and its connection closed.
    bool failed(const std::string& address, Clock::time_point now = Clock::now());
    // Ends every minute that is over: logs its count.
    void tick(Clock::time_point now = Clock::now());
    // At the stop: logs the counts of the minutes not over yet.
    void flush(Clock::time_point now = Clock::now());

  private:
    struct Minute {
        Clock::time_point start;
        uint64_t failures = 0;
    };
    using Table = std::unordered_map<std::string, Minute>;

    std::string lineFor(const std::string& address) const;
    // Logs the count of the minute (beyond its first failure) and forgets it.
    Table::iterator end(Table::iterator minute, Clock::time_point now);

    std::string serverName;
    size_t maxAddresses;
    Table minutes;
};

}  // namespace vantrel

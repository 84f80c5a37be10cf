// LoginFailures: the failed Basic logins of the web server, counted per peer address, so that
// guessing passwords is slow and shows in the log without filling it. The first failure of an
// address in a minute is logged ("web(8080) failed login from 192.168.1.9"), the others of that
// minute are counted and logged as one line once the minute is over ("...: 1234 more in the last
// 60 seconds"), or at the stop. The first three failures of an address in its minute are answered
// at once; the others late and one after the other, whatever the number of the address's
// connections: each no sooner than `penalty` after the address's last late answer, and not at all
// when that would be more than `longestHold` away (HttpServer holds the 401 back and then closes
// the connection; one never answered waits until the kit closes it). At most maxAddresses are
// followed: a new one beyond them ends the minute of the address whose minute began first.
// Owned by HttpServer; used on the web thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace vantrel {

class LoginFailures {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds period{60};
    // Failures of an address in its minute that are answered at once.
    static constexpr uint32_t answeredAtOnce = 3;
    // The least time between two late answers to one address.
    static constexpr std::chrono::seconds penalty{1};
    // The longest a late answer is held back; a failure that would wait longer is never answered.
    static constexpr std::chrono::seconds longestHold{10};
    // The time of an answer that never comes.
    static constexpr Clock::time_point never = Clock::time_point::max();

    // serverName prefixes the log lines ("web(8080)").
    explicit LoginFailures(std::string serverName, size_t maxAddresses = 1024)
        : serverName(std::move(serverName)), maxAddresses(maxAddresses) {}

    // A failed login from address (an IP address, no port) at now: when its answer is to go out,
    // nullopt for at once (then the connection may stay), `never` for not at all.
    std::optional<Clock::time_point> failed(const std::string& address, Clock::time_point now = Clock::now());
    // Ends every minute that is over and whose late answers have gone: logs its count.
    void tick(Clock::time_point now = Clock::now());
    // At the stop: logs the counts of the minutes not over yet.
    void flush(Clock::time_point now = Clock::now());

  private:
    struct Minute {
        Clock::time_point start;
        uint64_t failures = 0;
        Clock::time_point lastLateAnswer{};  // the latest time a late answer is held for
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

// LoginFailures: the failed Basic logins of the web server, counted per peer address, so that
// guessing passwords is slow and shows in the log without filling it.
// Answers: the first three failures of an address in its minute are answered at once; the others
// late and one after the other, whatever the number of the address's connections: each no sooner
// than `penalty` after the address's last late answer, and not at all when that would be more
// than `longestHold` away (HttpServer holds the 401 back and then closes the connection; one never
// answered waits until the kit closes it). While an address waits for a late answer, its logins
// are not checked at all, the right password included: each is refused at its turn in the same
// series (penalised), so that an address has about one password a second checked.
// At most maxAddresses are followed, none forgotten before its minute is over and its late
// answers have gone: with the table full, every address beyond it fails as one penalised address
// (answered late, and not checked while that series waits). The addresses that logged in most
// recently (at most maxLoggedIn, LoggedInAddresses) are not among them: their logins are checked
// whatever that series says, and their failures have minutes of their own beyond the table (room
// for maxLoggedIn more), so that only their own failures penalise them.
// Log: the first failure of an address in its minute ("web(8080) failed login from 192.168.1.9"),
// and once the minute is over, or at the stop, the count of its others ("...: 1234 more in the
// last 60 seconds"). Of these lines, the first linesPerMinute of a minute across all addresses
// are logged; the failures of those held back are counted in one line when that minute is over
// ("web(8080) 45766 more failed logins in the last 60 seconds, not logged one by one").
// Owned by HttpServer; used on the web thread only.
#pragma once

#include "core/LogThrottle.h"
#include "http/LoggedInAddresses.h"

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
    // "failed login" lines logged in a minute, across all addresses.
    static constexpr uint32_t linesPerMinute = 10;

    // serverName prefixes the log lines ("web(8080)"); maxLoggedIn is at least 1.
    explicit LoginFailures(std::string serverName, size_t maxAddresses = 1024, size_t maxLoggedIn = 256)
        : serverName(std::move(serverName)),
          maxAddresses(maxAddresses),
          recentLogins(maxLoggedIn),
          lines(linesPerMinute) {}

    // A login from address (an IP address, no port) at now, before its password is checked:
    // nullopt when it is to be checked; otherwise it is refused unchecked, and this is when its
    // answer goes out (`never` for not at all).
    std::optional<Clock::time_point> penalised(const std::string& address,
                                               Clock::time_point now = Clock::now());
    // A failed login from address at now: when its answer is to go out, nullopt for at once (then
    // the connection may stay), `never` for not at all.
    std::optional<Clock::time_point> failed(const std::string& address, Clock::time_point now = Clock::now());
    // A login from address whose password was checked and right: while the address is among the
    // most recent to log in, its logins are checked whatever the addresses beyond a full table do.
    void loggedIn(const std::string& address) { recentLogins.loggedIn(address); }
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

    // The late answers' series that a login from address joins: its own, that of the addresses
    // beyond a full table, or none (an address without failures while there is room for it).
    Clock::time_point* seriesOf(const std::string& address);
    // Whether the table has room for a minute of address: more for one that logged in recently.
    bool roomFor(const std::string& address) const;
    // The next late answer of a series at now, or never.
    static Clock::time_point nextLateAnswer(Clock::time_point& lastLateAnswer, Clock::time_point now);
    // A "failed login" line that stands for `failures` failures, unless the limit holds it back.
    template <typename Line>
    void logLine(Line&& line, uint64_t failures, Clock::time_point now);
    // Logs the count of the failures whose lines were held back, if any.
    void flushLines(Clock::time_point now);
    std::string lineFor(const std::string& address) const;
    std::string summary(uint64_t failures, uint64_t seconds) const;
    auto summaryBuilder() const {
        return [this](uint64_t failures, uint64_t seconds) { return summary(failures, seconds); };
    }
    // Logs the count of the minute (beyond its first failure) and forgets it.
    Table::iterator end(Table::iterator minute, Clock::time_point now);

    std::string serverName;
    size_t maxAddresses;
    LoggedInAddresses recentLogins;
    Table minutes;
    Clock::time_point othersLastLateAnswer{};  // the addresses beyond a full table, as one
    LogThrottle lines;
};

}  // namespace vantrel

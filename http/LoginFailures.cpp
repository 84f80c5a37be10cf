/*
 * Keeps a table of per-address minutes, each holding a failure count and the time its latest
 * held-back answer is due. failed decides when a 401 may go out, penalised decides whether a login
 * is skipped unchecked, and tick and flush end minutes and log their counts. Addresses that find
 * no room in the table share the single othersLastLateAnswer series.
 */
#include "http/LoginFailures.h"

#include "core/Logger.h"

#include <algorithm>

namespace vantrel {

std::string LoginFailures::lineFor(const std::string& address) const {
    return serverName + " failed login from " + address;
}

std::string LoginFailures::summary(uint64_t failures, uint64_t seconds) const {
    return serverName + " " + std::to_string(failures) + " more failed logins in the last " +
           std::to_string(seconds) + " seconds, not logged one by one";
}

template <typename Line>
void LoginFailures::logLine(Line&& line, uint64_t failures, Clock::time_point now) {
    lines.logWithSummary(LOG_WARNING, line, summaryBuilder(), now, failures);
}

LoginFailures::Table::iterator LoginFailures::end(Table::iterator minute, Clock::time_point now) {
    // The first failure of the minute was already logged on its own line by failed, so only the
    // rest are counted here.
    const uint64_t others = minute->second.failures - 1;
    if (others > 0) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - minute->second.start).count();
        logLine(
            [&] {
                return heldBackSummary(lineFor(minute->first), others,
                                       static_cast<uint64_t>(std::max<int64_t>(seconds, 1)));
            },
            others, now);
    }
    return minutes.erase(minute);
}

LoginFailures::Clock::time_point* LoginFailures::seriesOf(const std::string& address) {
    const auto found = minutes.find(address);
    if (found != minutes.end()) {
        return &found->second.lastLateAnswer;
    }
    // A known address uses its own series; an unknown one with room has no series and is checked;
    // an unknown one without room joins the shared series.
    return roomFor(address) ? nullptr : &othersLastLateAnswer;
}

bool LoginFailures::roomFor(const std::string& address) const {
    // With the defaults, a recently logged-in address still finds room until the table holds 1024
    // + 256 = 1280 minutes.
    const size_t room =
        recentLogins.contains(address) ? maxAddresses + recentLogins.capacity() : maxAddresses;
    return minutes.size() < room;
}

LoginFailures::Clock::time_point LoginFailures::nextLateAnswer(Clock::time_point& lastLateAnswer,
                                                               Clock::time_point now) {
    // Example with penalty 1s: if the last late answer is at now+5s, the next is at now+6s and is
    // kept; if it is at now+10s, the result would be now+11s, beyond longestHold, so never is
    // returned and the series end is left unchanged.
    const Clock::time_point answer = std::max(now, lastLateAnswer) + penalty;
    if (answer - now > longestHold) {
        return never;
    }
    lastLateAnswer = answer;
    return answer;
}

std::optional<LoginFailures::Clock::time_point> LoginFailures::penalised(const std::string& address,
                                                                         Clock::time_point now) {
    Clock::time_point* series = seriesOf(address);
    // An answer already sent (end at or before now) means nothing is waiting, so the login is
    // checked; otherwise it joins the series and pushes the series end further out.
    if (series == nullptr || *series <= now) {
        return std::nullopt;
    }
    return nextLateAnswer(*series, now);
}

std::optional<LoginFailures::Clock::time_point> LoginFailures::failed(const std::string& address,
                                                                      Clock::time_point now) {
    auto found = minutes.find(address);
    Clock::time_point lastLateAnswer{};
    // A minute that is over is logged and dropped, but a late answer it still holds carries into
    // the new minute, so a pending series is not reset.
    if (found != minutes.end() && now - found->second.start >= period) {
        lastLateAnswer = found->second.lastLateAnswer;  // the series goes on into the next minute
        end(found, now);
        found = minutes.end();
    }
    if (found == minutes.end()) {
        logLine([&] { return lineFor(address); }, 1, now);
        if (!roomFor(address)) {
            // Addresses beyond a full table get no minute and are answered late through the shared
            // series, even on their first failure.
            return nextLateAnswer(othersLastLateAnswer, now);
        }
        found = minutes.emplace(address, Minute{now, 0, lastLateAnswer}).first;
    }
    Minute& minute = found->second;
    // Failures 1 to 3 are answered at once only when no late answer is pending; the fourth, at
    // time t with no series, gets max(t, old) + 1s = t + 1s.
    if (++minute.failures <= answeredAtOnce && minute.lastLateAnswer <= now) {
        return std::nullopt;
    }
    return nextLateAnswer(minute.lastLateAnswer, now);
}

void LoginFailures::tick(Clock::time_point now) {
    for (auto minute = minutes.begin(); minute != minutes.end();) {
        // A minute that is over but still holds a late answer is kept, so that penalised keeps
        // refusing that address's logins until the answer goes out.
        const bool over = now - minute->second.start >= period && minute->second.lastLateAnswer <= now;
        minute = over ? end(minute, now) : std::next(minute);
    }
    if (lines.summaryDue(now)) {
        flushLines(now);
    }
}

void LoginFailures::flush(Clock::time_point now) {
    for (auto minute = minutes.begin(); minute != minutes.end();) {
        // At the stop every minute is ended, whether or not it is over.
        minute = end(minute, now);
    }
    flushLines(now);
}

void LoginFailures::flushLines(Clock::time_point now) {
    lines.flushWithSummary(LOG_WARNING, summaryBuilder(), now);
}

}  // namespace vantrel

#include "http/LoginFailures.h"

#include "core/LogThrottle.h"
#include "core/Logger.h"

#include <algorithm>

namespace vantrel {

std::string LoginFailures::lineFor(const std::string& address) const {
    return serverName + " failed login from " + address;
}

LoginFailures::Table::iterator LoginFailures::end(Table::iterator minute, Clock::time_point now) {
    if (minute->second.failures > 1) {
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(now - minute->second.start).count();
        Logger::log(LOG_WARNING, heldBackSummary(lineFor(minute->first), minute->second.failures - 1,
                                                 static_cast<uint64_t>(std::max<int64_t>(seconds, 1))));
    }
    return minutes.erase(minute);
}

std::optional<LoginFailures::Clock::time_point> LoginFailures::failed(const std::string& address,
                                                                      Clock::time_point now) {
    auto found = minutes.find(address);
    Clock::time_point lastLateAnswer{};
    if (found != minutes.end() && now - found->second.start >= period) {
        lastLateAnswer = found->second.lastLateAnswer;  // the series goes on into the next minute
        end(found, now);
        found = minutes.end();
    }
    if (found == minutes.end()) {
        if (minutes.size() >= maxAddresses) {
            end(std::min_element(
                    minutes.begin(), minutes.end(),
                    [](const auto& a, const auto& b) { return a.second.start < b.second.start; }),
                now);
        }
        found = minutes.emplace(address, Minute{now, 0, lastLateAnswer}).first;
        Logger::log(LOG_WARNING, lineFor(address));
    }
    Minute& minute = found->second;
    if (++minute.failures <= answeredAtOnce && minute.lastLateAnswer <= now) {
        return std::nullopt;
    }
    const Clock::time_point answer = std::max(now, minute.lastLateAnswer) + penalty;
    if (answer - now > longestHold) {
        return never;
    }
    minute.lastLateAnswer = answer;
    return answer;
}

void LoginFailures::tick(Clock::time_point now) {
    for (auto minute = minutes.begin(); minute != minutes.end();) {
        const bool over = now - minute->second.start >= period && minute->second.lastLateAnswer <= now;
        minute = over ? end(minute, now) : std::next(minute);
    }
}

void LoginFailures::flush(Clock::time_point now) {
    for (auto minute = minutes.begin(); minute != minutes.end();) {
        minute = end(minute, now);
    }
}

}  // namespace vantrel

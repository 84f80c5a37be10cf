/*
 * Passes each session's " connected" line through the listener's LogThrottle and words the line
 * that counts the sessions it held back.
 */
#include "net/ConnectionLog.h"

namespace vantrel {

bool ConnectionLog::connected(const std::string& sessionName) {
    return throttle.logWithSummary(
        LOG_INFO, [&] { return sessionName + " connected"; },
        [this](uint64_t count, uint64_t seconds) { return summary(count, seconds); });
}

void ConnectionLog::flush() {
    throttle.flushWithSummary(LOG_INFO,
                              [this](uint64_t count, uint64_t seconds) { return summary(count, seconds); });
}

// For example, count 5 and seconds 60 give "<listener> 5 more connections in the last 60 seconds,
// not logged one by one".
std::string ConnectionLog::summary(uint64_t count, uint64_t seconds) const {
    return listenerName + " " + std::to_string(count) + " more connections in the last " +
           std::to_string(seconds) + " seconds, not logged one by one";
}

}  // namespace vantrel

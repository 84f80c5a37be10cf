// ConnectionLog: the " connected" and " disconnected" lines of one listener's sessions, kept from
// flooding the log when peers connect faster than anyone reads: the first connectionsPerMinute
// sessions of a minute are logged one by one (" connected" at start, " disconnected" at stop);
// the others are only counted, and the count is logged once that minute is over (at the next
// connection, or when the listener stops) as "<listener> <n> more connections in the last <s>
// seconds, not logged one by one". A session whose " connected" line was held back logs no
// " disconnected" line either.
// Owned by its listener (a TCP listener or the UDP input), whose sessions refer to it by pointer;
// main thread only.
#pragma once

#include "core/LogThrottle.h"

#include <string>

namespace vantrel {

class ConnectionLog {
  public:
    static constexpr uint32_t connectionsPerMinute = 60;

    // listenerName: the listener's name as it stands when lines are logged.
    explicit ConnectionLog(const std::string& listenerName) : listenerName(listenerName) {}

    // A session has started: logs "<session> connected" unless held back; true when logged.
    bool connected(const std::string& sessionName);
    // Logs the count of the connections held back, if any (the listener stops).
    void flush();

  private:
    std::string summary(uint64_t count, uint64_t seconds) const;

    const std::string& listenerName;
    LogThrottle throttle{connectionsPerMinute};
};

}  // namespace vantrel

// PeerLineLog: the lines about the sessions of one input or listener that a peer can make repeat
// (an overlong text line, a receiver's errors, a data stream detected, an SBS client's login),
// limited across all of its sessions, so that a peer that opens a new connection for every bad
// line fills the log no faster than one that stays connected. Each kind of line has its own
// LogThrottle: in every minute the first linesPerMinute lines of the kind are logged, each after
// its session's name; the others are only counted, and their count is logged once the minute is
// over (before the next line of the kind, or when the owner stops) as "<owner><kind's text>:
// <count> more in the last <seconds> seconds". A line that is held back is never built.
// Owned by its input or listener (BaseServer), whose sessions reach it through their SessionLink;
// main thread only.
#pragma once

#include "core/LogThrottle.h"

#include <string>
#include <vector>

namespace vantrel {

class PeerLineLog {
  public:
    using Clock = LogThrottle::Clock;
    static constexpr uint32_t linesPerMinute = 5;

    // One kind of line: its level, and the text after the owner's name in the count of the lines
    // held back. Kinds are constants of the program, told apart by their address.
    struct Kind {
        int level;
        const char* text;
    };

    // ownerName: the owner's name as it stands when lines are logged.
    explicit PeerLineLog(const std::string& ownerName) : ownerName(ownerName) {}

    // One line of the kind: "<sessionName><line>" (the kind's own text when line is null) is
    // logged unless the kind's limit holds it back; true when logged.
    bool log(const Kind& kind, const std::string& sessionName, const char* line = nullptr,
             Clock::time_point now = Clock::now());
    // Logs the count of the lines of every kind still held back (the owner stops).
    void flush(Clock::time_point now = Clock::now());

  private:
    struct Throttled {
        const Kind* kind;
        LogThrottle throttle;
    };

    LogThrottle& throttleOf(const Kind& kind);
    std::string summary(const Kind& kind, uint64_t count, uint64_t seconds) const;

    const std::string& ownerName;
    // One entry per kind that has had a line: the program has a handful of kinds.
    std::vector<Throttled> kinds;
};

}  // namespace vantrel

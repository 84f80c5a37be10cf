/*
 * Keeps one LogThrottle per kind of line, found by the kind's address and created on the kind's
 * first line, and builds the line texts only when the throttle asks for them.
 */
#include "core/PeerLineLog.h"

namespace vantrel {

bool PeerLineLog::log(const Kind& kind, const std::string& sessionName, const char* line,
                      Clock::time_point now) {
    // Both lambdas run only if the throttle needs their text, so a line held back costs no string
    // building.
    return throttleOf(kind).logWithSummary(
        kind.level, [&] { return sessionName + (line != nullptr ? line : kind.text); },
        [&](uint64_t count, uint64_t seconds) { return summary(kind, count, seconds); }, now);
}

void PeerLineLog::flush(Clock::time_point now) {
    for (Throttled& entry : kinds) {
        entry.throttle.flushWithSummary(
            entry.kind->level,
            [&](uint64_t count, uint64_t seconds) { return summary(*entry.kind, count, seconds); }, now);
    }
}

LogThrottle& PeerLineLog::throttleOf(const Kind& kind) {
    for (Throttled& entry : kinds) {
        if (entry.kind == &kind) {
            return entry.throttle;
        }
    }
    // A kind's first line adds its entry.
    kinds.push_back({&kind, LogThrottle(linesPerMinute)});
    return kinds.back().throttle;
}

std::string PeerLineLog::summary(const Kind& kind, uint64_t count, uint64_t seconds) const {
    return heldBackSummary(ownerName + kind.text, count, seconds);
}

}  // namespace vantrel

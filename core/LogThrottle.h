// LogThrottle: keeps one kind of log line that a peer can make repeat (a session's overlong
// lines, a listener's connections) from flooding the console and the log file. In every minute
// the first `linesPerMinute` lines are logged; the others are only counted, and their count is
// logged as one summary line once that minute is over: before the next line of the kind, or when
// the owner calls flush() at its end. A line that is held back is never built.
// Owned by the session or listener whose lines it limits; used on that owner's thread only.
#pragma once

#include "core/Logger.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel {

// The usual summary: "<text>: <count> more in the last <seconds> seconds".
std::string heldBackSummary(const std::string& text, uint64_t count, uint64_t seconds);

class LogThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds period{60};

    explicit LogThrottle(uint32_t linesPerMinute = 1) : linesPerMinute(linesPerMinute) {}

    // One line of the kind at `now`. When it may be logged, logs at `level` the text that line()
    // builds and answers true; otherwise counts it and answers false. Before that, the count of a
    // finished minute is logged at `level` as "<line()>: <count> more in the last <s> seconds".
    template <typename Line>
    bool log(int level, Line&& line, Clock::time_point now = Clock::now()) {
        return logWithSummary(level, line, summaryOf(line), now);
    }

    // log() with a summary of its own: summary(count, seconds) builds it from the lines held
    // back and the seconds since the first of them. A line that stands for `events` of what is
    // counted (a line that already sums up several) adds them all to the count when held back.
    template <typename Line, typename Summary>
    bool logWithSummary(int level, Line&& line, Summary&& summary, Clock::time_point now = Clock::now(),
                        uint64_t events = 1) {
        if (summaryDue(now)) {
            logSummary(level, summary, now);
        }
        if (loggedInPeriod == 0 || now - periodStart >= period) {
            periodStart = now;
            loggedInPeriod = 0;
        }
        if (loggedInPeriod < linesPerMinute) {
            ++loggedInPeriod;
            Logger::log(level, line());
            return true;
        }
        if (heldBack == 0) {
            firstHeldBack = now;
        }
        heldBack += events;
        return false;
    }

    // Logs the count of the lines still held back, if any (the owner ends), as log() and
    // logWithSummary() would.
    template <typename Line>
    void flush(int level, Line&& line, Clock::time_point now = Clock::now()) {
        flushWithSummary(level, summaryOf(line), now);
    }
    template <typename Summary>
    void flushWithSummary(int level, Summary&& summary, Clock::time_point now = Clock::now()) {
        if (heldBack != 0) {
            logSummary(level, summary, now);
        }
    }

    uint64_t heldBackCount() const { return heldBack; }
    // Whether lines are held back from a minute that is over: their count is due (an owner that
    // logs its lines seldom calls flush() on its timer then).
    bool summaryDue(Clock::time_point now = Clock::now()) const {
        return heldBack != 0 && now - periodStart >= period;
    }

  private:
    template <typename Line>
    static auto summaryOf(Line& line) {
        return [&line](uint64_t count, uint64_t seconds) { return heldBackSummary(line(), count, seconds); };
    }

    template <typename Summary>
    void logSummary(int level, Summary& summary, Clock::time_point now) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - firstHeldBack).count();
        Logger::log(level, summary(heldBack, static_cast<uint64_t>(seconds < 1 ? 1 : seconds)));
        heldBack = 0;
    }

    uint32_t linesPerMinute;
    uint32_t loggedInPeriod = 0;
    Clock::time_point periodStart{};
    uint64_t heldBack = 0;
    Clock::time_point firstHeldBack{};
};

}  // namespace vantrel

// LocalTime: the local calendar as the charts of the statistics count it. Local times are held
// as "local seconds": the local date and time counted as seconds since 1970-01-01 00:00 as if it
// were UTC, so that a UTC time t becomes local seconds as t + the offset, and local midnights and
// month starts are plain arithmetic and timegm. Only the reentrant calls (gmtime_r, localtime_r,
// timegm) are used: other threads format times too. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <ctime>

namespace vantrel {

constexpr int64_t secondsPerDay = 86400;
constexpr int64_t secondsPerHour = 3600;

// Local time minus UTC, in seconds, at the time t; throws std::runtime_error "could not convert
// calendar time to UTC time" or "... to local time" when a conversion fails.
int32_t localUtcOffsetAt(std::time_t t);
// The same at this moment.
int32_t localUtcOffset();

// The local seconds of the UTC time t (never below 0: a time before 1970 counts as 1970).
inline int64_t localSeconds(uint32_t t, int32_t utcOffset) {
    const int64_t local = int64_t{t} + utcOffset;
    return local < 0 ? 0 : local;
}

// The local midnight that begins the day of local seconds s (s not below 0).
inline int64_t dayStartOf(int64_t s) {
    return s - s % secondsPerDay;
}

// The local midnight of the 1st of the month of local seconds s, and that month's number of days.
int64_t monthStartOf(int64_t s);
uint32_t daysInMonthOf(int64_t s);

}  // namespace vantrel

#include "stats/LocalTime.h"

#include <stdexcept>

namespace vantrel {

namespace {

// The calendar fields of local seconds s (read as UTC).
std::tm calendarOf(int64_t s) {
    const auto t = static_cast<std::time_t>(s);
    std::tm fields{};
    if (gmtime_r(&t, &fields) == nullptr) {
        throw std::runtime_error("could not convert calendar time to UTC time");
    }
    return fields;
}

// Local seconds of 00:00 on the 1st of the month (months beyond 11 roll into the next year).
int64_t firstOfMonth(int year, int month) {
    std::tm fields{};
    fields.tm_year = year;
    fields.tm_mon = month;
    fields.tm_mday = 1;
    return static_cast<int64_t>(timegm(&fields));
}

}  // namespace

int32_t localUtcOffsetAt(std::time_t t) {
    std::tm utc{};
    if (gmtime_r(&t, &utc) == nullptr) {
        throw std::runtime_error("could not convert calendar time to UTC time");
    }
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    // Both calendars read as if they were the same clock.
    return static_cast<int32_t>(timegm(&local) - timegm(&utc));
}

int32_t localUtcOffset() {
    return localUtcOffsetAt(std::time(nullptr));
}

int64_t monthStartOf(int64_t s) {
    const std::tm fields = calendarOf(s);
    return firstOfMonth(fields.tm_year, fields.tm_mon);
}

uint32_t daysInMonthOf(int64_t s) {
    const std::tm fields = calendarOf(s);
    const int64_t length =
        firstOfMonth(fields.tm_year, fields.tm_mon + 1) - firstOfMonth(fields.tm_year, fields.tm_mon);
    return static_cast<uint32_t>(length / secondsPerDay);
}

}  // namespace vantrel

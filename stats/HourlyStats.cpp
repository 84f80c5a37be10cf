/*
 * Keeps the seven-day hourly chart in step with the positions' receive times and writes it as
 * JSON. The constructor lays out seven empty days ending with the local day of now and selects
 * now's slot. moveToSlotOf turns a receive time into a day index through dayIndexFor and an hour
 * from the local seconds. dayIndexFor either shifts the days forward, points at an earlier day
 * still held, or starts the chart over. seenToday_ is emptied whenever the newest day changes, so
 * first sightings count once per local day.
 */
#include "stats/HourlyStats.h"

#include "stats/JsonValues.h"
#include "stats/LocalTime.h"

#include <algorithm>
#include <utility>

namespace vantrel {

using boost::property_tree::ptree;
using json::addMember;
using json::appendEntry;
using json::unsignedValue;

HourlyStats::HourlyStats(uint32_t now, int32_t utcOffset, LiveAircraftCounter liveAircraft)
    : utcOffset_(utcOffset), liveAircraft_(std::move(liveAircraft)) {
    startOver(dayStartOf(localSeconds(now, utcOffset_)));
    moveToSlotOf(now);
}

void HourlyStats::startOver(int64_t dayStart) {
    for (size_t index = 0; index < dayCount; ++index) {
        // Index 0 gets dayStart minus six days and index 6 gets dayStart itself; a start before
        // 1970 is held as 0.
        const int64_t start = dayStart - static_cast<int64_t>(dayCount - 1 - index) * secondsPerDay;
        days_[index] = HourlyStatsDay{};
        days_[index].start = static_cast<uint32_t>(std::max<int64_t>(start, 0));
    }
    seenToday_.clear();
}

size_t HourlyStats::dayIndexFor(int64_t dayStart) {
    const int64_t todayStart = today().start;
    if (dayStart > todayStart) {
        // Both starts are local midnights, so the division is exact. Example: dayStart two days
        // after today gives 2. Days 2..6 move to 0..4, and indices 5 and 6 get today plus one and
        // plus two days.
        const int64_t newDays = (dayStart - todayStart) / secondsPerDay;
        if (newDays >= static_cast<int64_t>(dayCount)) {
            startOver(dayStart);
        } else {
            const auto shift = static_cast<size_t>(newDays);
            std::move(days_.begin() + shift, days_.end(), days_.begin());
            for (size_t index = dayCount - shift; index < dayCount; ++index) {
                days_[index] = HourlyStatsDay{};
                days_[index].start = static_cast<uint32_t>(
                    todayStart + static_cast<int64_t>(index + shift - (dayCount - 1)) * secondsPerDay);
            }
            seenToday_.clear();
        }
        return dayCount - 1;
    }
    // A dayStart equal to today's gives 0 and index 6.
    const int64_t daysBack = (todayStart - dayStart) / secondsPerDay;
    if (daysBack >= static_cast<int64_t>(dayCount)) {
        startOver(dayStart);  // older than the chart: the clock was set back
        return dayCount - 1;
    }
    return dayCount - 1 - static_cast<size_t>(daysBack);
}

void HourlyStats::moveToSlotOf(uint32_t t) {
    const int64_t local = localSeconds(t, utcOffset_);
    const int64_t dayStart = dayStartOf(local);
    slotDay_ = dayIndexFor(dayStart);
    // local - dayStart is below one day, so the hour stays within 0..23.
    slotHour_ = static_cast<size_t>((local - dayStart) / secondsPerHour);
    slotTime_ = t;
}

void HourlyStats::countFirstSighting(uint32_t icao, uint32_t& slotAircraft) {
    // Without a counter nothing is added to seenToday_, so every slot's aircraft stays 0.
    if (!liveAircraft_) {
        return;
    }
    // Only a newly added address sets the count. A later first sighting in the same hour
    // overwrites it with the newer live count.
    if (seenToday_.findOrAdd(icao).second) {
        slotAircraft = liveAircraft_();
    }
}

void HourlyStats::timestampsJson(const Days& days, ptree& out) {
    ptree timestamps;
    for (const HourlyStatsDay& day : days) {
        appendEntry(timestamps, unsignedValue(day.start));
    }
    addMember(out, "timestamps", std::move(timestamps));
}

void HourlyStats::toJson(const Days& days, ptree& out) {
    timestampsJson(days, out);
    ptree stats;
    // y is the day index, oldest first, and x is the hour.
    for (size_t y = 0; y < days.size(); ++y) {
        for (size_t x = 0; x < days[y].slots.size(); ++x) {
            const HourlyStatsSlot& slot = days[y].slots[x];
            ptree entry;
            addMember(entry, "x", unsignedValue(x));
            addMember(entry, "y", unsignedValue(y));
            addMember(entry, "value", unsignedValue(slot.positions));
            addMember(entry, "aircrafts", unsignedValue(slot.aircraft));
            appendEntry(stats, std::move(entry));
        }
    }
    addMember(out, "stats", std::move(stats));
}

}  // namespace vantrel

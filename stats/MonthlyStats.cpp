/*
 * Keeps the month chart of messages and distinct aircraft per local day and writes it as JSON.
 * startMonth lays out one zeroed entry per day of the month in both arrays. moveToDayOf starts
 * another month when a receive time falls outside the one held, and empties the per-day class map
 * when the day changes. countAircraft moves an aircraft from its earlier class count to its new
 * one, so each address counts once a day, in its highest class.
 */
#include "stats/MonthlyStats.h"

#include "stats/JsonValues.h"
#include "stats/LocalTime.h"

#include <utility>

namespace vantrel {

using boost::property_tree::ptree;
using json::addMember;
using json::unsignedValue;

MonthlyStats::MonthlyStats(uint32_t now, int32_t utcOffset) : utcOffset_(utcOffset) {
    startMonth(localSeconds(now, utcOffset_));
    moveToDayOf(now);
}

void MonthlyStats::startMonth(int64_t s) {
    monthStart_ = monthStartOf(s);
    const uint32_t days = daysInMonthOf(s);
    chart_.messages.assign(days, MonthlyStatsDay{});
    for (uint32_t day = 0; day < days; ++day) {
        // For a 30-day month, indices 0..29 get monthStart plus 0..29 days.
        chart_.messages[day].ts = static_cast<uint32_t>(monthStart_ + int64_t{day} * secondsPerDay);
    }
    // The aircraft array takes the same day starts, with all counts 0.
    chart_.aircraft = chart_.messages;
    classOfDay_.clear();
}

void MonthlyStats::moveToDayOf(uint32_t t) {
    const int64_t local = localSeconds(t, utcOffset_);
    const auto days = static_cast<int64_t>(chart_.messages.size());
    // For a 31-day month, the range held runs from monthStart up to, but not including, monthStart
    // plus 31 days.
    if (local < monthStart_ || local >= monthStart_ + days * secondsPerDay) {
        startMonth(local);
    }
    const int64_t day = (local - monthStart_) / secondsPerDay;
    if (day != currentDay_) {
        classOfDay_.clear();
        currentDay_ = day;
    }
    currentDayTime_ = t;
}

void MonthlyStats::countAircraft(MonthlyStatsDay& day, uint32_t icao, AircraftClass heardAs) {
    // A null pointer means the day's table is full; the aircraft then goes uncounted.
    const auto [known, added] = classOfDay_.findOrAdd(icao);
    if (known == nullptr) {
        return;  // more aircraft today than are told apart
    }
    // Keeps a count from wrapping below 0.
    auto takeOne = [](uint32_t& count) {
        if (count > 0) {
            --count;
        }
    };
    if (added) {
        *known = heardAs;
        ++(heardAs == AircraftClass::adsb ? day.adsb : heardAs == AircraftClass::mlat ? day.mlat : day.modes);
        return;
    }
    // Example: an address counted as Mode S and then heard as ADS-B lowers modes by 1 and raises
    // adsb by 1. A lower or equal class changes nothing.
    if (heardAs == AircraftClass::adsb && *known == AircraftClass::modes) {
        takeOne(day.modes);
        ++day.adsb;
        *known = AircraftClass::adsb;
    } else if (heardAs == AircraftClass::mlat && *known != AircraftClass::mlat) {
        takeOne(*known == AircraftClass::modes ? day.modes : day.adsb);
        ++day.mlat;
        *known = AircraftClass::mlat;
    }
}

ptree MonthlyStats::dayArrayJson(const std::vector<MonthlyStatsDay>& days) {
    ptree array;
    for (const MonthlyStatsDay& day : days) {
        ptree entry;
        addMember(entry, "ts", unsignedValue(day.ts));
        addMember(entry, "adsb", unsignedValue(day.adsb));
        addMember(entry, "modes", unsignedValue(day.modes));
        addMember(entry, "mlat", unsignedValue(day.mlat));
        json::appendEntry(array, std::move(entry));
    }
    return array;
}

void MonthlyStats::toJson(const MonthlyStatsChart& chart, ptree& out) {
    addMember(out, "msgs", dayArrayJson(chart.messages));
    addMember(out, "aircrafts", dayArrayJson(chart.aircraft));
}

}  // namespace vantrel

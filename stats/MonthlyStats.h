// MonthlyStats: the month chart of the statistics: for each day of the current local month, the
// messages and the distinct aircraft heard, each split into ADS-B (DF 17, 19), multilateration
// (DF 18, or control field 2) and Mode S (the rest). An aircraft counts once a day, in the highest
// class it has shown that day (Mode S < ADS-B < multilateration). A message dated outside the
// month held (the month ended, or the clock was set back across its start) starts the month of
// its own date, so that the day index never leaves the month's days.
// A member of the statistics, used under their mutex: fed on the main thread, copied (chart())
// for the web thread's JSON.
#pragma once

#include "core/AddressMap.h"
#include "core/FlatAddressTable.h"
#include "pipeline/ModesData.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <vector>

namespace vantrel {

struct MonthlyStatsDay {
    uint32_t ts = 0;  // the day's local midnight, in local seconds
    uint32_t adsb = 0;
    uint32_t modes = 0;
    uint32_t mlat = 0;
};

struct MonthlyStatsChart {
    std::vector<MonthlyStatsDay> messages;  // one per day of the month ("msgs")
    std::vector<MonthlyStatsDay> aircraft;  // one per day of the month ("aircrafts")
};

class MonthlyStats {
  public:
    // At most this many aircraft are told apart in one day; further ones are not counted.
    static constexpr size_t maxAircraftPerDay = 100000;

    // The month of the local date of now.
    MonthlyStats(uint32_t now, int32_t utcOffset);

    // One decoded message (its receive time dates it). Inline: every message comes here, and most
    // come from an aircraft counted today in a class as high already.
    void addMessage(const ModesData& data) {
        if (data.receiveTime != currentDayTime_) {
            moveToDayOf(data.receiveTime);
        }
        const bool adsb = data.df == 17 || data.df == 19;
        const bool mlat = data.df == 18 || data.cf == 2;
        const auto day = static_cast<size_t>(currentDay_);
        MonthlyStatsDay& messages = chart_.messages[day];
        AircraftClass heardAs = AircraftClass::modes;
        if (adsb) {
            ++messages.adsb;
            heardAs = AircraftClass::adsb;
        } else if (mlat) {
            heardAs = AircraftClass::mlat;
        } else {
            ++messages.modes;
        }
        if (mlat) {
            ++messages.mlat;
        }
        if (const AircraftClass* counted = classOfDay_.find(data.icao);
            counted == nullptr || heardAs > *counted) {
            countAircraft(chart_.aircraft[day], data.icao, heardAs);
        }
    }

    const MonthlyStatsChart& chart() const { return chart_; }

    // One {"ts", "adsb", "modes", "mlat"} per day, in order.
    static boost::property_tree::ptree dayArrayJson(const std::vector<MonthlyStatsDay>& days);
    // "msgs", then "aircrafts".
    static void toJson(const MonthlyStatsChart& chart, boost::property_tree::ptree& out);

  private:
    // In rising order: an aircraft counts in the highest class it has shown.
    enum class AircraftClass : uint8_t { modes = 0, adsb = 1, mlat = 2 };

    // Sets the chart up, all counts 0, for the month of local seconds s.
    void startMonth(int64_t s);
    // Makes the day of the receive time t current: starts its month when the chart holds another
    // one, and its aircraft afresh when it is another day than the current one.
    void moveToDayOf(uint32_t t);
    // A first sighting of the day, or a class higher than the one counted.
    void countAircraft(MonthlyStatsDay& day, uint32_t icao, AircraftClass heardAs);

    MonthlyStatsChart chart_;
    AddressMap<AircraftClass, FlatAddressTable<AircraftClass>> classOfDay_{maxAircraftPerDay};
    int64_t monthStart_ = 0;  // local midnight of the 1st, in local seconds
    // The day index of the last message (at first, of the time given at construction) and its
    // receive time: the messages of one second share the day.
    int64_t currentDay_ = 0;
    uint32_t currentDayTime_ = 0;
    int32_t utcOffset_;
};

}  // namespace vantrel

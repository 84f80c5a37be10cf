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

    // One decoded message (its receive time dates it).
    void addMessage(const ModesData& data);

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
    // one, and its aircraft afresh when it is another day than the last message's.
    void moveToDayOf(uint32_t t);
    // A first sighting of the day, or a class higher than the one counted.
    void countAircraft(MonthlyStatsDay& day, uint32_t icao, AircraftClass heardAs);

    MonthlyStatsChart chart_;
    AddressMap<AircraftClass, FlatAddressTable<AircraftClass>> classOfDay_{maxAircraftPerDay};
    int64_t monthStart_ = 0;       // local midnight of the 1st, in local seconds
    int64_t currentDay_ = -1;      // the day index of the last message
    uint32_t currentDayTime_ = 0;  // its receive time: the messages of one second share the day
    int32_t utcOffset_;
};

}  // namespace vantrel

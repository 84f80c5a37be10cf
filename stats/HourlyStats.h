// HourlyStats: the seven-day chart of the statistics: for each local hour of the last seven
// local days, how many position messages arrived and how many aircraft were being heard when an
// aircraft was first seen that day within that hour. The days move on with the positions' receive
// times: a position of a later day appends that day (several days after a gap; a gap of a week or
// more starts the chart over), one of an earlier day still in the chart counts there (the aircraft
// count only for the newest day), and one older than the chart starts it over on its own day, so
// that no index ever leaves the 7 x 24 slots, whatever the clock does.
// A member of the statistics, used under their mutex: fed on the main thread, copied (days())
// for the web thread's JSON.
#pragma once

#include "core/AddressMap.h"
#include "core/FlatAddressTable.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>

namespace vantrel {

struct HourlyStatsSlot {
    uint32_t aircraft = 0;   // aircraft heard at the last first sighting of the day in this hour
    uint32_t positions = 0;  // position messages of this hour
};

struct HourlyStatsDay {
    uint32_t start = 0;  // the day's local midnight, in local seconds
    std::array<HourlyStatsSlot, 24> slots{};
};

class HourlyStats {
  public:
    static constexpr size_t dayCount = 7;
    // At most this many aircraft are told apart in one day; further ones are not counted as
    // first sightings (a peer that makes up addresses must not grow memory without end).
    static constexpr size_t maxAircraftPerDay = 100000;

    using Days = std::array<HourlyStatsDay, dayCount>;  // oldest first; the last is today
    // The number of aircraft being heard now.
    using LiveAircraftCounter = std::function<uint32_t()>;

    // The seven days that end with the local day of now.
    HourlyStats(uint32_t now, int32_t utcOffset, LiveAircraftCounter liveAircraft);

    // One position message received at t from the aircraft. Inline: every position comes here,
    // and most come from an aircraft seen today already.
    void addPosition(uint32_t t, uint32_t icao) {
        if (t != slotTime_) {
            moveToSlotOf(t);
        }
        HourlyStatsSlot& slot = days_[slotDay_].slots[slotHour_];
        ++slot.positions;
        if (slotDay_ == dayCount - 1 && seenToday_.find(icao) == nullptr) {
            countFirstSighting(icao, slot.aircraft);
        }
    }

    const Days& days() const { return days_; }
    const HourlyStatsDay& today() const { return days_.back(); }

    // "timestamps": the seven days' local midnights, oldest first.
    static void timestampsJson(const Days& days, boost::property_tree::ptree& out);
    // "timestamps", then "stats": one {"x": hour, "y": day, "value": positions, "aircrafts":
    // aircraft} per slot, day by day from the oldest, hour by hour.
    static void toJson(const Days& days, boost::property_tree::ptree& out);

  private:
    // Makes the chart hold the local day that begins at dayStart; answers its index.
    size_t dayIndexFor(int64_t dayStart);
    // Seven empty days ending with the one that begins at dayStart.
    void startOver(int64_t dayStart);
    // Makes the slot of the receive time t current. The chart changes only here: positions of
    // the same second fall in the same slot.
    void moveToSlotOf(uint32_t t);
    // An aircraft not seen today yet: the slot takes the number of aircraft heard now.
    void countFirstSighting(uint32_t icao, uint32_t& slotAircraft);

    Days days_;
    AddressMap<bool, FlatAddressTable<bool>> seenToday_{maxAircraftPerDay};
    int32_t utcOffset_;
    LiveAircraftCounter liveAircraft_;
    // The slot of the last position's receive time (at first, of the time given at construction).
    uint32_t slotTime_ = 0;
    size_t slotDay_ = 0;
    size_t slotHour_ = 0;
};

}  // namespace vantrel

// The seven-day chart: its days are local days, a new day moves the window on, an aircraft counts
// once a day in the hour it was first placed, jumps of the clock never count outside the chart,
// and the JSON holds every slot.
#include "stats/HourlyStats.h"

#include "tests/stats/StatsFixture.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using boost::property_tree::ptree;
using test::march5;

constexpr uint32_t day = 86400;
constexpr uint32_t hour = 3600;

std::vector<uint32_t> starts(const HourlyStats& chart) {
    std::vector<uint32_t> out;
    for (const HourlyStatsDay& d : chart.days()) {
        out.push_back(d.start);
    }
    return out;
}

// The seven midnights that end with the given one.
std::vector<uint32_t> weekEndingWith(uint32_t lastMidnight) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 7; ++i) {
        out.push_back(lastMidnight - (6 - i) * day);
    }
    return out;
}

// A chart at 10:00 UTC on 5 March whose live aircraft count is `live`.
struct ChartFixture {
    ChartFixture() : chart(march5 + 10 * hour, 0, [this] { return live; }) {}
    uint32_t live = 0;
    HourlyStats chart;
};

TEST(HourlyStatsTest, TheChartHoldsTheSevenLocalDaysEndingToday) {
    struct Case {
        int32_t utcOffset;
        uint32_t now;
        uint32_t today;  // local midnight, in local seconds
    };
    const Case cases[] = {
        {0, march5 + 10 * hour, march5},
        {2 * 3600, march5 + 23 * hour, march5 + day},  // already the 6th in local time
        {-5 * 3600, march5 + 2 * hour, march5 - day},  // still the 4th
        {5 * 3600 + 1800, march5 + 18 * hour + 1800, march5 + day},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.utcOffset) + " " + std::to_string(c.now));
        const HourlyStats chart(c.now, c.utcOffset, nullptr);
        EXPECT_EQ(starts(chart), weekEndingWith(c.today));
        ptree out;
        HourlyStats::timestampsJson(chart.days(), out);
        ASSERT_EQ(out.get_child("timestamps").size(), 7u);
        EXPECT_EQ(out.get_child("timestamps").back().second.data(), std::to_string(c.today));
    }
}

TEST(HourlyStatsTest, ANewLocalDayMovesTheWindowOnAndCountsItsAircraftAfresh) {
    ChartFixture f;
    f.live = 3;
    f.chart.addPosition(march5 + 10 * hour, 0xA1);
    f.chart.addPosition(march5 + day - 1, 0xA1);  // one second before the day is over: hour 23
    EXPECT_EQ(f.chart.today().slots[10].positions, 1u);
    EXPECT_EQ(f.chart.today().slots[10].aircraft, 3u);
    EXPECT_EQ(f.chart.today().slots[23].positions, 1u);
    EXPECT_EQ(f.chart.today().slots[23].aircraft, 0u) << "seen today already";
    EXPECT_EQ(starts(f.chart), weekEndingWith(march5));

    f.live = 5;
    f.chart.addPosition(march5 + day, 0xA1);
    EXPECT_EQ(starts(f.chart), weekEndingWith(march5 + day));
    EXPECT_EQ(f.chart.today().slots[0].positions, 1u);
    EXPECT_EQ(f.chart.today().slots[0].aircraft, 5u) << "a new day counts every aircraft again";
    EXPECT_EQ(f.chart.days()[5].slots[10].positions, 1u) << "yesterday moved back one place";
    EXPECT_EQ(f.chart.days()[5].slots[23].positions, 1u);
}

TEST(HourlyStatsTest, AUtcOffsetMovesTheHoursAndTheNewDayToLocalMidnight) {
    for (const int32_t utcOffset : {2 * 3600, -5 * 3600, 5 * 3600 + 1800}) {
        SCOPED_TRACE(utcOffset);
        // Local midnight between the 5th and the 6th, as a UTC time.
        const uint32_t midnight = static_cast<uint32_t>(static_cast<int64_t>(march5 + day) - utcOffset);
        uint32_t live = 3;
        HourlyStats chart(midnight - 2 * hour, utcOffset, [&live] { return live; });
        EXPECT_EQ(starts(chart), weekEndingWith(march5));
        chart.addPosition(midnight - 1, 0xA1);  // 23:59:59 local
        EXPECT_EQ(chart.today().slots[23].positions, 1u);
        EXPECT_EQ(chart.today().slots[23].aircraft, 3u);
        live = 4;
        chart.addPosition(midnight, 0xA1);  // 00:00:00 local: the 6th
        EXPECT_EQ(starts(chart), weekEndingWith(march5 + day));
        EXPECT_EQ(chart.today().slots[0].positions, 1u);
        EXPECT_EQ(chart.today().slots[0].aircraft, 4u) << "counted again on the new local day";
        EXPECT_EQ(chart.days()[5].slots[23].positions, 1u);
        ptree out;
        HourlyStats::timestampsJson(chart.days(), out);
        EXPECT_EQ(out.get_child("timestamps").back().second.data(), std::to_string(march5 + day));
    }
}

TEST(HourlyStatsTest, AnAircraftChangesOnlyTheSlotOfItsFirstPositionOfTheDay) {
    ChartFixture f;
    f.live = 1;
    f.chart.addPosition(march5 + 10 * hour, 0xA1);
    f.live = 2;
    f.chart.addPosition(march5 + 10 * hour + 30, 0xA1);
    f.chart.addPosition(march5 + 11 * hour, 0xA1);
    EXPECT_EQ(f.chart.today().slots[10].aircraft, 1u);
    EXPECT_EQ(f.chart.today().slots[11].aircraft, 0u);
    f.live = 7;
    f.chart.addPosition(march5 + 11 * hour + 5, 0xB2);  // the last first sighting of the hour counts
    EXPECT_EQ(f.chart.today().slots[11].aircraft, 7u);
    EXPECT_EQ(f.chart.today().slots[10].positions, 2u);
    EXPECT_EQ(f.chart.today().slots[11].positions, 2u);
}

TEST(HourlyStatsTest, JumpsOfTheClockNeverCountOutsideTheChart) {
    ChartFixture f;
    f.live = 4;
    f.chart.addPosition(march5 + 10 * hour, 0xA1);

    // Three days on: the days between stay empty, the 5th is three places back.
    f.chart.addPosition(march5 + 3 * day + 10 * hour, 0xA1);
    EXPECT_EQ(starts(f.chart), weekEndingWith(march5 + 3 * day));
    EXPECT_EQ(f.chart.days()[3].slots[10].positions, 1u);
    EXPECT_EQ(f.chart.days()[4].slots[10].positions, 0u);
    EXPECT_EQ(f.chart.days()[5].slots[10].positions, 0u);
    EXPECT_EQ(f.chart.today().slots[10].aircraft, 4u);

    // One day back: counted on its own day, without moving the window or counting aircraft.
    f.chart.addPosition(march5 + 2 * day + 9 * hour, 0xC3);
    EXPECT_EQ(starts(f.chart), weekEndingWith(march5 + 3 * day));
    EXPECT_EQ(f.chart.days()[5].slots[9].positions, 1u);
    EXPECT_EQ(f.chart.days()[5].slots[9].aircraft, 0u);

    // More than a week on, or back before the chart: it starts over on the new day.
    for (const uint32_t t : {march5 + 11 * day + hour, march5 - 30 * day + hour}) {
        SCOPED_TRACE(t);
        f.chart.addPosition(t, 0xA1);
        EXPECT_EQ(starts(f.chart), weekEndingWith(t - hour));
        uint32_t positions = 0;
        for (const HourlyStatsDay& d : f.chart.days()) {
            for (const HourlyStatsSlot& slot : d.slots) {
                positions += slot.positions;
            }
        }
        EXPECT_EQ(positions, 1u);
        EXPECT_EQ(f.chart.today().slots[1].aircraft, 4u);
    }
}

TEST(HourlyStatsTest, TheJsonHoldsEverySlotDayByDayFromTheOldest) {
    ChartFixture f;
    f.live = 6;
    f.chart.addPosition(march5 + 13 * hour, 0xA1);
    ptree out;
    HourlyStats::toJson(f.chart.days(), out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.front().first, "timestamps");
    const ptree& stats = out.get_child("stats");
    ASSERT_EQ(stats.size(), 168u);
    size_t index = 0;
    for (const auto& [key, slot] : stats) {
        EXPECT_EQ(key, "");
        std::vector<std::string> keys;
        for (const auto& member : slot) {
            keys.push_back(member.first);
        }
        ASSERT_EQ(keys, (std::vector<std::string>{"x", "y", "value", "aircrafts"}));
        EXPECT_EQ(slot.get<size_t>("x"), index % 24);
        EXPECT_EQ(slot.get<size_t>("y"), index / 24);
        const bool counted = index == 6 * 24 + 13;
        EXPECT_EQ(slot.get<std::string>("value"), counted ? "1" : "0");
        EXPECT_EQ(slot.get<std::string>("aircrafts"), counted ? "6" : "0");
        ++index;
    }
}

}  // namespace
}  // namespace vantrel

// The month chart: one entry per day of the local month, messages by class, each aircraft once a
// day in the highest class it showed (Mode S < ADS-B < multilateration, never back), a new month
// at its local midnight, and jumps of the clock that never count outside the month.
#include "stats/MonthlyStats.h"

#include "tests/stats/StatsFixture.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using boost::property_tree::ptree;
using test::march5;
using test::ModesDataBuilder;

constexpr uint32_t day = 86400;
constexpr uint32_t march1 = march5 - 4 * day;
constexpr uint32_t april1 = march1 + 31 * day;

struct Heard {
    uint32_t adsb;
    uint32_t modes;
    uint32_t mlat;
};

Heard heardOf(const MonthlyStatsDay& d) {
    return {d.adsb, d.modes, d.mlat};
}

bool operator==(const Heard& a, const Heard& b) {
    return a.adsb == b.adsb && a.modes == b.modes && a.mlat == b.mlat;
}

std::ostream& operator<<(std::ostream& out, const Heard& h) {
    return out << "adsb " << h.adsb << " modes " << h.modes << " mlat " << h.mlat;
}

// The kinds of message of the chart's classes.
ModesDataBuilder modeS(uint32_t icao, uint32_t t) {
    return ModesDataBuilder(4, icao, t);
}
ModesDataBuilder adsb(uint32_t icao, uint32_t t) {
    return ModesDataBuilder(17, icao, t).type(11);
}
ModesDataBuilder mlat(uint32_t icao, uint32_t t) {
    return ModesDataBuilder(18, icao, t).type(11);
}
ModesDataBuilder mlatByControlField(uint32_t icao, uint32_t t) {
    return ModesDataBuilder(20, icao, t).cf(2);
}

TEST(MonthlyStatsTest, TheChartHoldsEveryDayOfTheLocalMonth) {
    struct Case {
        uint32_t now;
        int32_t utcOffset;
        uint32_t firstDay;  // local midnight of the 1st, in local seconds
        size_t days;
    };
    const Case cases[] = {
        {march5, 0, march1, 31},
        {march1 + 3600, 2 * 3600, march1, 31},
        {march1 + 3600, -2 * 3600, march1 - 29 * day, 29},  // still February of a leap year
        {april1, 0, april1, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.now) + " " + std::to_string(c.utcOffset));
        const MonthlyStats month(c.now, c.utcOffset);
        ptree out;
        MonthlyStats::toJson(month.chart(), out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out.front().first, "msgs");
        EXPECT_EQ(out.back().first, "aircrafts");
        for (const auto& [name, days] : out) {
            ASSERT_EQ(days.size(), c.days) << name;
            uint32_t ts = c.firstDay;
            for (const auto& [key, entry] : days) {
                std::vector<std::string> keys;
                for (const auto& member : entry) {
                    keys.push_back(member.first);
                }
                EXPECT_EQ(keys, (std::vector<std::string>{"ts", "adsb", "modes", "mlat"}));
                EXPECT_EQ(entry.get<uint32_t>("ts"), ts);
                ts += day;
            }
        }
    }
}

TEST(MonthlyStatsTest, AnAircraftCountsOnceADayInTheHighestClassItShowed) {
    struct Case {
        const char* what;
        std::vector<ModesData> messages;  // of one aircraft, the same day
        Heard aircraft;
        Heard messageCounts;
    };
    const uint32_t t = march5 + 10 * 3600;
    const Case cases[] = {
        {"Mode S", {modeS(1, t), modeS(1, t + 1)}, {0, 1, 0}, {0, 2, 0}},
        {"Mode S, then ADS-B", {modeS(1, t), adsb(1, t + 3600)}, {1, 0, 0}, {1, 1, 0}},
        {"ADS-B, then multilateration", {adsb(1, t), mlat(1, t + 1)}, {0, 0, 1}, {1, 0, 1}},
        {"multilateration, then ADS-B", {mlat(1, t), adsb(1, t + 1)}, {0, 0, 1}, {1, 0, 1}},
        {"ADS-B, then Mode S", {adsb(1, t), modeS(1, t + 1)}, {1, 0, 0}, {1, 1, 0}},
        {"Mode S, then control field 2", {modeS(1, t), mlatByControlField(1, t + 1)}, {0, 0, 1}, {0, 1, 1}},
        {"Mode S, ADS-B, multilateration, Mode S",
         {modeS(1, t), adsb(1, t + 1), mlat(1, t + 2), modeS(1, t + 3)},
         {0, 0, 1},
         {1, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonthlyStats month(t, 0);
        for (const ModesData& data : c.messages) {
            month.addMessage(data);
        }
        EXPECT_EQ(heardOf(month.chart().aircraft[4]), c.aircraft);
        EXPECT_EQ(heardOf(month.chart().messages[4]), c.messageCounts);
    }
}

TEST(MonthlyStatsTest, EachDayCountsItsAircraftAfreshAndANewMonthStartsAtItsLocalMidnight) {
    MonthlyStats month(march5, 0);
    month.addMessage(adsb(1, march5 + 100));
    month.addMessage(modeS(1, march5 + day + 100));  // the next day: Mode S again
    EXPECT_EQ(heardOf(month.chart().aircraft[4]), (Heard{1, 0, 0}));
    EXPECT_EQ(heardOf(month.chart().aircraft[5]), (Heard{0, 1, 0}));

    month.addMessage(modeS(2, april1 - 1));  // the last second of March
    EXPECT_EQ(month.chart().messages.size(), 31u);
    EXPECT_EQ(heardOf(month.chart().messages[30]), (Heard{0, 1, 0}));
    month.addMessage(adsb(2, april1));
    ASSERT_EQ(month.chart().messages.size(), 30u);
    EXPECT_EQ(month.chart().messages[0].ts, april1);
    EXPECT_EQ(heardOf(month.chart().messages[0]), (Heard{1, 0, 0}));
    EXPECT_EQ(heardOf(month.chart().aircraft[0]), (Heard{1, 0, 0})) << "counted again in the new month";
}

TEST(MonthlyStatsTest, JumpsOfTheClockCountOnTheDayOfTheMessage) {
    MonthlyStats month(march5, 0);
    month.addMessage(adsb(1, march5 + 100));
    month.addMessage(modeS(2, march5 + 3 * day + 100));  // three days on
    month.addMessage(modeS(2, march5 + 2 * day + 100));  // one back: a new day for the aircraft
    month.addMessage(adsb(1, march5 + 2 * day + 200));
    EXPECT_EQ(heardOf(month.chart().aircraft[4]), (Heard{1, 0, 0}));
    EXPECT_EQ(heardOf(month.chart().aircraft[7]), (Heard{0, 1, 0}));
    EXPECT_EQ(heardOf(month.chart().aircraft[6]), (Heard{1, 1, 0}));
    EXPECT_EQ(heardOf(month.chart().messages[6]), (Heard{1, 1, 0}));

    // Back across the start of the month: the chart follows the message to its month.
    month.addMessage(modeS(3, march1 - 100));
    ASSERT_EQ(month.chart().messages.size(), 29u);
    EXPECT_EQ(heardOf(month.chart().messages[28]), (Heard{0, 1, 0}));
}

}  // namespace
}  // namespace vantrel

// The members of the statistics replies: written out as JSON and parsed back, each holds the
// entries the browser reads, counters only once counted, the charts with their zeros, the
// histogram without them, and values in the notations the browser gets ("%.9g" floats, with an
// exponent when small; "%.17g" doubles).
#include "web/StatsJsonBuilders.h"

#include "tests/stats/StatsFixture.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using boost::property_tree::ptree;
using test::ModesDataBuilder;
using test::StatsFixture;
using test::StatsOptions;

// The tree as JSON text, parsed back: what a client reads.
ptree parsed(const ptree& tree) {
    std::stringstream text;
    // Passing false writes compact JSON, and read_json stores every leaf as a string, so each
    // value is checked as the text the browser receives: 51.5 comes back as "51.5".
    boost::property_tree::write_json(text, tree, false);
    ptree back;
    boost::property_tree::read_json(text, back);
    return back;
}

// A ptree keeps its children in insertion order, so comparing these vectors checks both which
// members were written and the order they were written in.
std::vector<std::string> keysOf(const ptree& tree) {
    std::vector<std::string> keys;
    for (const auto& member : tree) {
        keys.push_back(member.first);
    }
    return keys;
}

// These are the keys of a chart written as an object indexed from zero: numberKeys(3) gives "0",
// "1" and "2".
std::vector<std::string> numberKeys(size_t count) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) {
        keys.push_back(std::to_string(i));
    }
    return keys;
}

TEST(StatsJsonBuildersTest, TheCountersRightAfterStartHoldTheLiveAircraftTheStartAndWhatIsConfigured) {
    struct Case {
        const char* what;
        bool withLocation;
        std::optional<MapPoint> referencePoint;
        std::vector<MapPoint> additionalPoints;
        std::vector<std::pair<std::string, std::string>> extra;  // after STARTUP_TIME
    };
    // The float cases show the "%.9g" notation. 0.00001f is written as 9.99999975e-06, with an
    // exponent, and 123.456f is written as 123.456001.
    const Case cases[] = {
        {"nothing configured", false, std::nullopt, {}, {}},
        {"a receiver location", true, std::nullopt, {}, {{"RECEIVER_LAT", "51.5"}, {"RECEIVER_LON", "-0.5"}}},
        {"a reference point without a label",
         false,
         MapPoint{"", 0.00001f, 123.456f},
         {},
         {{"REFPOINT_LAT", "9.99999975e-06"}, {"REFPOINT_LON", "123.456001"}, {"REFPOINT_LABEL", ""}}},
        {"additional points",
         true,
         MapPoint{"Home", 52.5f, 13.25f},
         {{"Tower", 51.25f, -0.125f}, {"", 0.1f, 8.0f}},
         {{"RECEIVER_LAT", "51.5"},
          {"RECEIVER_LON", "-0.5"},
          {"REFPOINT_LAT", "52.5"},
          {"REFPOINT_LON", "13.25"},
          {"REFPOINT_LABEL", "Home"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new fixture, so every counter starts at zero. withLocation alone
        // decides whether RECEIVER_LAT and RECEIVER_LON are written.
        StatsFixture f({.withLocation = c.withLocation});
        ptree out;
        // The reference point is passed by pointer, and nullptr means none is configured.
        getCounters(*f.stats, c.referencePoint ? &*c.referencePoint : nullptr, c.additionalPoints, out);
        const ptree reply = parsed(out);
        // This is an ASSERT because the get_child calls below would throw on a missing member.
        ASSERT_EQ(keysOf(reply), (std::vector<std::string>{"counters", "additionalPoints"}));

        // Right after start, the message counters are all zero and so are left out. Only the three
        // live-aircraft counts and the start time always appear.
        std::vector<std::pair<std::string, std::string>> expected{{"FLIGHTS_MODES", "0"},
                                                                  {"FLIGHTS_ADSB", "0"},
                                                                  {"FLIGHTS_MLAT", "0"},
                                                                  {"STARTUP_TIME", std::to_string(f.now)}};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        std::vector<std::pair<std::string, std::string>> counters;
        // Iterating the parsed tree keeps the written order, so the comparison also checks the
        // order.
        for (const auto& [key, value] : reply.get_child("counters")) {
            counters.emplace_back(key, value.data());
        }
        EXPECT_EQ(counters, expected);

        const ptree& points = reply.get_child("additionalPoints");
        if (c.additionalPoints.empty()) {
            // An empty point list is written as "". It reads back as a node with no children and
            // empty data.
            EXPECT_TRUE(points.empty() && points.data().empty());  // written as ""
            continue;
        }
        ASSERT_EQ(points.size(), 2u);
        // The keys are checked as the builder spells them.
        EXPECT_EQ(keysOf(points.front().second),
                  (std::vector<std::string>{"label", "lattitude", "longtitude"}));
        EXPECT_EQ(points.front().second.get<std::string>("label"), "Tower");
        EXPECT_EQ(points.front().second.get<std::string>("longtitude"), "-0.125");
        EXPECT_EQ(points.back().second.get<std::string>("label"), "");
        // 0.1f has no exact float form, so "%.9g" shows its stored value.
        EXPECT_EQ(points.back().second.get<std::string>("lattitude"), "0.100000001");
    }
}

TEST(StatsJsonBuildersTest, ACounterAppearsOnceCountedBeforeTheLiveAircraft) {
    StatsFixture f;
    // A Mode A/C count, one DF17 message of type 19 and the output bytes each make their counter
    // appear.
    f.stats->countModeAc();
    f.feed(ModesDataBuilder(17, 0x4840D6, f.now).type(19));
    // The product is 12000000000, which does not fit in 32 bits. The expected text therefore
    // checks that the full count is written.
    f.stats->addOutputBytes(4000000000ull * 3);
    ptree out;
    getCounters(*f.stats, nullptr, {}, out);
    const ptree& counters = out.get_child("counters");
    // The counted messages come first, then the live aircraft and the start time. The default
    // fixture has a receiver location, so RECEIVER_LAT and RECEIVER_LON close the list.
    EXPECT_EQ(keysOf(counters),
              (std::vector<std::string>{"TOTAL_MSG", "MODEAC_MSG", "ADSB_MSG", "OUTPUT_BYTES", "ADSB_SPEED",
                                        "FLIGHTS_MODES", "FLIGHTS_ADSB", "FLIGHTS_MLAT", "STARTUP_TIME",
                                        "RECEIVER_LAT", "RECEIVER_LON"}));
    EXPECT_EQ(counters.get<std::string>("MODEAC_MSG"), "1");
    EXPECT_EQ(counters.get<std::string>("OUTPUT_BYTES"), "12000000000");
    EXPECT_EQ(counters.get<std::string>("FLIGHTS_ADSB"), "1");
}

TEST(StatsJsonBuildersTest, TheChartsHoldEveryEntryZerosIncluded) {
    StatsFixture f;
    f.feed(ModesDataBuilder(20, 0x4840D6, f.now));
    f.feed(f.positionAt(0x4840D6, 91.0, 123.0));
    ptree out;
    getDfChart(*f.stats, out);
    getAdsbChart(*f.stats, out);
    getHoursChart(*f.stats, out);
    getPolarChart(*f.stats, out);
    const ptree reply = parsed(out);
    ASSERT_EQ(keysOf(reply), (std::vector<std::string>{"df", "adsb", "hours", "polar"}));

    // All 32 downlink formats are written, zeros included. The position fed above counts under
    // df.17 and adsb.11.
    EXPECT_EQ(keysOf(reply.get_child("df")), numberKeys(32));
    EXPECT_EQ(reply.get<std::string>("df.20"), "1");
    EXPECT_EQ(reply.get<std::string>("df.17"), "1");
    EXPECT_EQ(reply.get<std::string>("df.0"), "0");
    EXPECT_EQ(keysOf(reply.get_child("adsb")), numberKeys(32));
    EXPECT_EQ(reply.get<std::string>("adsb.11"), "1");

    EXPECT_EQ(keysOf(reply.get_child("hours")), (std::vector<std::string>{"msgs", "positions"}));
    EXPECT_EQ(keysOf(reply.get_child("hours.msgs")), numberKeys(24));
    EXPECT_EQ(keysOf(reply.get_child("hours.positions")), numberKeys(24));
    // Both messages fall in the same hour, index 10 on the fixture's clock, but only the second
    // one is a position.
    EXPECT_EQ(reply.get<std::string>("hours.msgs.10"), "2");
    EXPECT_EQ(reply.get<std::string>("hours.positions.10"), "1");

    const ptree& polar = reply.get_child("polar");
    EXPECT_EQ(keysOf(polar), (std::vector<std::string>{"msgs", "distance"}));
    // The polar chart has 6 rings of 36 sectors. With 36 sectors each one is 10 degrees wide, so a
    // bearing of 91 degrees lands in sector 9.
    EXPECT_EQ(keysOf(polar.get_child("msgs")), numberKeys(6));
    for (const auto& [ring, sectors] : polar.get_child("msgs")) {
        EXPECT_EQ(keysOf(sectors), numberKeys(36)) << ring;
    }
    EXPECT_EQ(polar.get<std::string>("msgs.2.9"), "1");  // 123 NM at 91 degrees
    EXPECT_EQ(keysOf(polar.get_child("distance")), numberKeys(36));
    char range[32];
    // The expected range is formatted with "%.9g" from the stored float. The test therefore does
    // not depend on how the fed range rounds.
    std::snprintf(range, sizeof range, "%.9g",
                  static_cast<double>(f.stats->polarPattern().sectorMaxRange[9]));
    EXPECT_EQ(polar.get<std::string>("distance.9"), range);
    EXPECT_EQ(polar.get<std::string>("distance.8"), "0");
}

TEST(StatsJsonBuildersTest, TheHistogramHoldsOnlyItsCountedBinsBelow500) {
    struct Case {
        bool metric;
        std::vector<double> ranges;
        std::vector<std::pair<std::string, std::string>> bins;
    };
    // Bins are keyed by the whole part of the range: 12.25 and 12.75 share "12" with a count of 2.
    // In the metric case, 500.5 and 549.5 are counted but get no bin.
    const Case cases[] = {
        {false, {}, {}},
        {false, {250.5, 12.25, 12.75, 299.5, 310.0}, {{"12", "2"}, {"250", "1"}, {"299", "1"}}},
        {true, {499.5, 500.5, 549.5}, {{"499", "1"}}},  // 500 to 549 km counted, not reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric ? "km" : "NM");
        // With metric set, the fixture reads the ranges as kilometres.
        StatsFixture f({.metric = c.metric});
        for (const double range : c.ranges) {
            // Every position belongs to the same aircraft and has the same bearing, so only the
            // range changes between them.
            f.feed(f.positionAt(1, 45.0, range, c.metric));
        }
        ptree out;
        getDistancesChart(*f.stats, out);
        const ptree reply = parsed(out);
        std::vector<std::pair<std::string, std::string>> bins;
        for (const auto& [key, value] : reply.get_child("distances")) {
            bins.emplace_back(key, value.data());
        }
        EXPECT_EQ(bins, c.bins);
        if (c.bins.empty()) {
            // With no bins, the histogram is written as "", just like an empty point list.
            EXPECT_TRUE(reply.get<std::string>("distances").empty());  // written as ""
        }
    }
}

}  // namespace
}  // namespace vantrel

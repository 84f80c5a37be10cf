// The receiver statistics: what each kind of message counts, the per-hour slots, the coverage
// pattern, the per-degree maxima and the range histogram around the receiver, the live aircraft
// count and the readers' JSON.
#include "tests/stats/StatsFixture.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using test::march5;
using test::ModesDataBuilder;
using test::StatsFixture;
using test::StatsOptions;

using Counts = std::map<std::string, uint64_t>;

// Collects every counter the Stats has touched into a map keyed by counter name. A whole test can
// then compare against one Counts literal: a counter counted by mistake shows up as an extra key,
// and one never touched is simply absent.
Counts touchedCounters(const Stats& stats) {
    Counts out;
    stats.counters().forEachTouched(
        [&out](StatCounter counter, uint64_t value) { out[StatCounters::name(counter)] = value; });
    return out;
}

// Starts std::accumulate from uint64_t{0} so the sum runs in 64 bits; a plain 0 would make it sum
// in int.
uint64_t sum(const std::vector<uint64_t>& values) {
    return std::accumulate(values.begin(), values.end(), uint64_t{0});
}

// One kind of message: the downlink format and type code the builder puts in the frame, and the
// counters expected at exactly 1 after feeding it.
struct CounterCase {
    uint32_t df;
    uint32_t typeCode;
    std::vector<std::string> counters;  // besides TOTAL_MSG
};

TEST(StatsTest, EachKindOfMessageCountsItsDownlinkFormatTypeCodeAndCounters) {
    // DF 17 and DF 19 count ADSB_MSG plus one counter chosen by type code, for example 5 to 8 as
    // ADSB_SPOS and 9, 20 and 22 as ADSB_APOS. DF 18 counts MLAT_MSG alone. DF 0, 4, 5 and 11
    // count MODES_SHORT, DF 16, 20, 21, 22 and 24 count MODES_LONG, and DF 25 counts MODES_MSG
    // only.
    const CounterCase cases[] = {
        {17, 0, {"ADSB_MSG", "ADSB_NOPOSITION"}},
        {17, 1, {"ADSB_MSG", "ADSB_IDENT"}},
        {17, 4, {"ADSB_MSG", "ADSB_IDENT"}},
        {17, 5, {"ADSB_MSG", "ADSB_SPOS"}},
        {17, 8, {"ADSB_MSG", "ADSB_SPOS"}},
        {17, 9, {"ADSB_MSG", "ADSB_APOS"}},
        {17, 19, {"ADSB_MSG", "ADSB_SPEED"}},
        {17, 20, {"ADSB_MSG", "ADSB_APOS"}},
        {17, 22, {"ADSB_MSG", "ADSB_APOS"}},
        {17, 23, {"ADSB_MSG", "ADSB_NONE"}},
        {17, 28, {"ADSB_MSG", "ADSB_STATUS"}},
        {17, 29, {"ADSB_MSG", "ADSB_TSTATE"}},
        {17, 30, {"ADSB_MSG", "ADSB_NONE"}},
        {17, 31, {"ADSB_MSG", "ADSB_ASTATUS"}},
        {19, 11, {"ADSB_MSG", "ADSB_APOS"}},
        {18, 11, {"MLAT_MSG"}},  // neither Mode S nor ADS-B, no type code
        {0, 0, {"MODES_MSG", "MODES_SHORT"}},
        {4, 0, {"MODES_MSG", "MODES_SHORT"}},
        {5, 0, {"MODES_MSG", "MODES_SHORT"}},
        {11, 0, {"MODES_MSG", "MODES_SHORT"}},
        {16, 0, {"MODES_MSG", "MODES_LONG"}},
        {20, 0, {"MODES_MSG", "MODES_LONG"}},
        {21, 0, {"MODES_MSG", "MODES_LONG"}},
        {22, 0, {"MODES_MSG", "MODES_LONG"}},
        {24, 0, {"MODES_MSG", "MODES_LONG"}},
        {25, 0, {"MODES_MSG"}},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE("DF " + std::to_string(c.df) + " type code " + std::to_string(c.typeCode));
        // A fresh fixture for each case, so each expectation below sees exactly one message and
        // nothing left over from an earlier case.
        StatsFixture f;
        f.feed(ModesDataBuilder(c.df, 0x4840D6, f.now).type(c.typeCode));
        Counts expected{{"TOTAL_MSG", 1}};
        for (const std::string& name : c.counters) {
            expected[name] = 1;
        }
        EXPECT_EQ(touchedCounters(*f.stats), expected);

        // One slot per 5-bit downlink format; only the fed format's slot may be 1.
        std::array<uint64_t, 32> df{};
        df[c.df] = 1;
        EXPECT_EQ(f.stats->dfCounts(), df);
        std::array<uint64_t, 32> typeCodes{};
        // Type codes are counted only for DF 17 and 19. The DF 18 case carries type code 11, yet
        // expects every type-code slot to stay 0.
        if (c.df == 17 || c.df == 19) {
            typeCodes[c.typeCode] = 1;
        }
        EXPECT_EQ(f.stats->typeCodeCounts(), typeCodes);
        // The fixture's clock is 10:00 at offset 0, so the message lands in hour slot 10. None of
        // these frames carries a position, so the positions slot stays 0.
        EXPECT_EQ(f.stats->hourCounts().messages[10], 1u);
        EXPECT_EQ(f.stats->hourCounts().positions[10], 0u);
    }
}

TEST(StatsTest, ModeAcRepliesAndOutputBytesCountOnlyTheirOwnCounters) {
    StatsFixture f;
    EXPECT_TRUE(touchedCounters(*f.stats).empty()) << "no counter before it is counted";
    // Mode A/C replies touch only MODEAC_MSG, not TOTAL_MSG. Output bytes come in by both entry
    // points into one counter (100 + 23 = 123), and none of this counts in the hour slots.
    f.stats->countModeAc();
    f.stats->countModeAc();
    EXPECT_EQ(touchedCounters(*f.stats), (Counts{{"MODEAC_MSG", 2}}));
    f.stats->addOutputBytes(100);
    f.stats->addCounter(StatCounter::OUTPUT_BYTES, 23);
    EXPECT_EQ(touchedCounters(*f.stats), (Counts{{"MODEAC_MSG", 2}, {"OUTPUT_BYTES", 123}}));
    EXPECT_EQ(f.stats->hourCounts().messages, (std::array<uint64_t, 24>{}));
}

TEST(StatsTest, TheFirstMessageOfANewHourStartsThatHoursSlotsAfresh) {
    // With a +2 h offset, 10:00 UTC falls in local hour slot 12. Without a receiver location a
    // position still counts in the slot.
    StatsFixture f({.withLocation = false, .utcOffset = 2 * 3600});
    const uint32_t tenUtc = march5 + 10 * 3600;  // 12:00 local
    f.feed(ModesDataBuilder(17, 1, tenUtc).type(11).position(51.0, 0.0));
    f.feed(ModesDataBuilder(4, 2, tenUtc + 10));
    EXPECT_EQ(f.stats->hourCounts().messages[12], 2u);
    EXPECT_EQ(f.stats->hourCounts().positions[12], 1u);

    // An hour later the message goes to slot 13; slot 12 keeps its 2 messages and 1 position.
    f.feed(ModesDataBuilder(4, 2, tenUtc + 3600));  // 13:00
    EXPECT_EQ(f.stats->hourCounts().messages[13], 1u);
    EXPECT_EQ(f.stats->hourCounts().messages[12], 2u) << "an hour keeps its counts until it comes again";

    // The same hour a day later, without a position: both of its counts start over.
    f.feed(ModesDataBuilder(4, 2, tenUtc + 86400));
    // Slot 12 comes round again a day later. Its message count restarts at 1 rather than reaching
    // 3, and its position count drops to 0 although this message carried none.
    EXPECT_EQ(f.stats->hourCounts().messages[12], 1u);
    EXPECT_EQ(f.stats->hourCounts().positions[12], 0u);
}

TEST(StatsTest, PositionsCountInTheSectorRingDegreeAndHistogramOfTheirRange) {
    struct Case {
        double bearing;
        double range;  // nautical miles
        uint32_t sector;
        uint32_t ring;  // polar::none: beyond the pattern
        uint32_t degree;
        bool inHistogram;
    };
    // Traced: 120.4 NM at 90° gives sector 9 (10° each), ring 2 (50 NM each, 100 to 150) and
    // degree 90, and falls in histogram bin 120. 320.4 NM is past the 300 bins but under the 350
    // NM limit of ring 5. 360.4 NM is past every limit. The .4 keeps each range clear of a ring or
    // bin boundary, within the tolerance of the round trip through latitude and longitude.
    const Case cases[] = {
        {0.0, 10.4, 0, 0, 0, true},
        {90.0, 120.4, 9, 2, 90, true},
        {200.2, 249.4, 20, 4, 200, true},
        {270.0, 320.4, 27, 5, 270, false},  // ring 5 and the maxima, beyond the 300 bins
        {45.0, 360.4, polar::none, polar::none, polar::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bearing " + std::to_string(c.bearing) + " range " + std::to_string(c.range));
        StatsFixture f;
        f.feed(f.positionAt(0x4840D6, c.bearing, c.range));
        // A position counts in OUTPUT_POSITIONS and its hour slot even when it falls beyond the
        // pattern.
        EXPECT_EQ(touchedCounters(*f.stats)["OUTPUT_POSITIONS"], 1u);
        EXPECT_EQ(f.stats->hourCounts().positions[10], 1u);

        const PolarPattern pattern = f.stats->polarPattern();
        // Summing every sector and ring checks that the position landed in exactly one cell and
        // nowhere else.
        uint64_t patternTotal = 0;
        for (uint32_t sector = 0; sector < polar::sectorCount; ++sector) {
            for (uint32_t ring = 0; ring < polar::ringCount; ++ring) {
                patternTotal += pattern.counts[sector][ring];
            }
        }
        const PolarDistances distances = f.stats->polarDistances();
        const std::vector<uint64_t> histogram = f.stats->rangeHistogram();
        // The histogram always has 300 one-nautical-mile bins, whatever the case's range.
        ASSERT_EQ(histogram.size(), 300u);
        if (c.ring == polar::none) {
            EXPECT_EQ(patternTotal, 0u);
            EXPECT_EQ(distances, PolarDistances{});
        } else {
            EXPECT_EQ(pattern.counts[c.sector][c.ring], 1u);
            EXPECT_EQ(patternTotal, 1u);
            EXPECT_NEAR(pattern.sectorMaxRange[c.sector], c.range, 0.01);
            EXPECT_NEAR(distances.range[c.degree], c.range, 0.01);
            // The point is recomputed exactly as the fixture fed it, so the stored per-degree
            // latitude and longitude must equal the frame's position cast to float.
            const auto [lat, lon] = test::pointAt(test::receiverLat, test::receiverLon, c.bearing,
                                                  c.range * test::metresPerNauticalMile);
            EXPECT_FLOAT_EQ(distances.latitude[c.degree], static_cast<float>(lat));
            EXPECT_FLOAT_EQ(distances.longitude[c.degree], static_cast<float>(lon));
        }
        EXPECT_EQ(sum(histogram), c.inHistogram ? 1u : 0u);
        if (c.inHistogram) {
            // The bin is the range truncated to whole miles: 10.4 gives bin 10, 249.4 gives bin
            // 249.
            EXPECT_EQ(histogram[static_cast<size_t>(c.range)], 1u);
        }
    }
}

TEST(StatsTest, MetricRangesUseKilometresAndTheirOwnLimits) {
    StatsFixture f({.metric = true});
    // Metric rings are 100 km wide, so 250.4 km is ring 2 in bin 250. 560 km is ring 5 but beyond
    // the 550 bins, and 610 km passes the 600 km limit.
    f.feed(f.positionAt(1, 90.0, 250.4, true));  // ring 2, bin 250
    f.feed(f.positionAt(2, 90.0, 560.0, true));  // ring 5, beyond the 550 bins
    f.feed(f.positionAt(3, 90.0, 610.0, true));  // beyond the pattern
    const std::vector<uint64_t> histogram = f.stats->rangeHistogram();
    ASSERT_EQ(histogram.size(), 550u);
    EXPECT_EQ(histogram[250], 1u);
    EXPECT_EQ(sum(histogram), 1u);
    const PolarPattern pattern = f.stats->polarPattern();
    EXPECT_EQ(pattern.counts[9][2], 1u);
    EXPECT_EQ(pattern.counts[9][5], 1u);
    EXPECT_NEAR(pattern.sectorMaxRange[9], 560.0, 0.05);
    EXPECT_NEAR(f.stats->polarDistances().range[90], 560.0, 0.05);
}

TEST(StatsTest, TheFarthestPositionOfEachSectorAndDegreeStays) {
    StatsFixture f;
    // All three positions lie at 10°, sector 1. The later 120 NM does not lower the 150 NM
    // maximum, while the cell counts split by ring: 100 to 150 NM is ring 2 and 150 NM starts ring
    // 3.
    f.feed(f.positionAt(1, 10.0, 100.0));
    f.feed(f.positionAt(2, 10.0, 150.0));
    f.feed(f.positionAt(3, 10.0, 120.0));
    EXPECT_NEAR(f.stats->polarPattern().sectorMaxRange[1], 150.0, 0.01);
    EXPECT_NEAR(f.stats->polarDistances().range[10], 150.0, 0.01);
    EXPECT_EQ(f.stats->polarPattern().counts[1][2], 2u);  // 100 and 120 NM
    EXPECT_EQ(f.stats->polarPattern().counts[1][3], 1u);  // 150 NM
}

TEST(StatsTest, WithoutAReceiverLocationPositionsCountButNoRangeIsMeasured) {
    StatsFixture f({.withLocation = false});
    f.feed(f.positionAt(1, 10.0, 100.0));
    // Exactly these four counters: no range is measured, so nothing lands in the pattern, maxima
    // or histogram.
    EXPECT_EQ(touchedCounters(*f.stats),
              (Counts{{"TOTAL_MSG", 1}, {"ADSB_MSG", 1}, {"ADSB_APOS", 1}, {"OUTPUT_POSITIONS", 1}}));
    EXPECT_EQ(f.stats->hourCounts().positions[10], 1u);
    const PolarPattern pattern = f.stats->polarPattern();
    EXPECT_EQ(pattern.counts, PolarPattern{}.counts);
    EXPECT_EQ(pattern.sectorMaxRange, PolarPattern{}.sectorMaxRange);
    EXPECT_EQ(f.stats->polarDistances(), PolarDistances{});
    EXPECT_EQ(sum(f.stats->rangeHistogram()), 0u);
    double lat = 0;
    double lon = 0;
    EXPECT_FALSE(f.stats->receiverLocation(lat, lon));
}

TEST(StatsTest, LiveAircraftAreThoseHeardInTheLast20SecondsByClass) {
    StatsFixture f;
    const uint32_t start = f.now;
    // Aircraft 1 is heard both by multilateration and as ADS-B, yet counts once, as mlat. ADS-B is
    // aircraft 2 alone, and Mode S is aircraft 3, heard 19 s ago. Aircraft 4, heard 20 s ago, is
    // outside the window.
    f.feed(ModesDataBuilder(18, 1, start - 5).type(11).cf(2));  // multilateration...
    f.feed(ModesDataBuilder(17, 1, start - 5).type(11));        // ...that is ADS-B too
    f.feed(ModesDataBuilder(17, 2, start - 5).type(11));
    f.feed(ModesDataBuilder(4, 3, start - 19));
    f.feed(ModesDataBuilder(4, 4, start - 20));  // too long ago
    const LiveAircraftCount live = f.stats->countLiveAircraft();
    EXPECT_EQ(live.mlat, 1u);
    EXPECT_EQ(live.adsb, 1u);
    EXPECT_EQ(live.modes, 1u);
}

// The seven-day chart counts the aircraft being heard at an aircraft's first position of the day:
// on the message path, under the lock the frame holds for the table and the counts, with the
// frame's aircraft already in the table. A reader on another thread meanwhile gets its copies.
TEST(StatsTest, AFirstSightingOfTheDayCountsTheAircraftHeardWhileReadersRead) {
    StatsFixture f;
    std::atomic<bool> done{false};
    // The reader keeps taking the hourly JSON and the live count until the feeding ends, so its
    // reads overlap each update below, including the first-sighting count.
    std::thread reader([&] {
        while (!done.load()) {
            boost::property_tree::ptree out;
            f.stats->hourlyJson(out);
            f.stats->countLiveAircraft();
        }
    });
    f.feed(f.positionAt(0xA1, 90, 10));
    // A second position of A1 on the same day adds no sighting. B2 has no position, yet is in the
    // table when C3's first position is counted.
    f.feed(f.positionAt(0xA1, 90, 11));
    f.feed(ModesDataBuilder(4, 0xB2, f.now));
    f.feed(f.positionAt(0xC3, 180, 20));
    done = true;
    reader.join();

    boost::property_tree::ptree out;
    f.stats->hourlyJson(out);
    const auto& slots = out.get_child("stats");
    // Seven days of 24 slots, today's being the last day, so today 10:00 is index 6 × 24 + 10.
    ASSERT_EQ(slots.size(), 7u * 24u);
    const auto& slot = std::next(slots.begin(), 6 * 24 + 10)->second;  // today, 10:00
    EXPECT_EQ(slot.get<uint32_t>("value"), 3u);
    EXPECT_EQ(slot.get<uint32_t>("aircrafts"), 3u) << "A1, B2 and C3, at C3's first position";
}

TEST(StatsTest, TheCoverageOutlineSendsThePositionOfEveryDegreeHeard) {
    StatsFixture f;
    f.feed(f.positionAt(1, 90.0, 100.0));
    boost::property_tree::ptree out;
    f.stats->polarDistancesJson(out);
    // The outline is a JSON array of 360 unnamed entries, one per degree. A degree heard holds its
    // latitude then its longitude, printed as %f prints the stored floats; every other degree is
    // an empty entry.
    ASSERT_EQ(out.size(), 360u);
    size_t degree = 0;
    for (const auto& [key, entry] : out) {
        EXPECT_EQ(key, "");
        if (degree == 90) {
            ASSERT_EQ(entry.size(), 2u);
            const PolarDistances distances = f.stats->polarDistances();
            char lat[32];
            char lon[32];
            std::snprintf(lat, sizeof lat, "%f", static_cast<double>(distances.latitude[90]));
            std::snprintf(lon, sizeof lon, "%f", static_cast<double>(distances.longitude[90]));
            EXPECT_EQ(entry.front().second.data(), lat);
            EXPECT_EQ(entry.back().second.data(), lon);
        } else {
            EXPECT_TRUE(entry.empty() && entry.data().empty()) << degree;
        }
        ++degree;
    }
}

TEST(StatsTest, ATrackReplyHoldsTheChartSeriesAndEpochOnlyForAnAircraftInTheTable) {
    StatsFixture f;
    f.feed(ModesDataBuilder(17, 0x4840D6, f.now).type(11).position(51.6, -0.4).altitude(5000));
    boost::property_tree::ptree absent;
    // For an aircraft not in the table the reply stays empty, with no epoch. For one in the table
    // the epoch is the table's serial, read under its lock.
    f.stats->trackJson(0x123456, 0, absent);
    EXPECT_TRUE(absent.empty());

    boost::property_tree::ptree present;
    f.stats->trackJson(0x4840D6, 0, present);
    ASSERT_TRUE(present.count("epoch"));
    EXPECT_EQ(present.get<std::string>("epoch"), std::to_string(f.stats->aircraftTable().lock().serial()));
    EXPECT_TRUE(present.count("altPoints"));
}

}  // namespace
}  // namespace vantrel

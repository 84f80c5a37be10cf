#include "pipeline/CprState.h"

#include "core/Geo.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFrameBuilder.h"
#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// The public even/odd airborne pair of aircraft 40621D.
constexpr uint32_t evenLat = 93000;
constexpr uint32_t evenLon = 51372;
constexpr uint32_t oddLat = 74158;
constexpr uint32_t oddLon = 50194;
constexpr double evenFixLat = 52.2572021484375;  // the pair decoded with the even half newest
constexpr double fixLon = 3.91937255859375;
constexpr double oddFixLat = 52.26578017412606;  // ... with the odd half newest
constexpr double oddFixLon = 3.938912527901786;
// The two halves decode 1.6 km apart: a third frame 4 s after the pair keeps the implied speed
// below 500 m/s.

CprFrame airborne(bool odd, uint32_t time) {
    return odd ? CprFrame{oddLat, oddLon, time, true, false} : CprFrame{evenLat, evenLon, time, false, false};
}

// The zone edges from the closed form of NL, independent of the table the decoder uses.
TEST(CprStateTest, ZoneCountChangesAtEveryThreshold) {
    const double a = 1 - std::cos(std::numbers::pi / 30);
    for (int zones = 59; zones >= 2; --zones) {
        const double edge =
            std::acos(std::sqrt(a / (1 - std::cos(2 * std::numbers::pi / zones)))) * 180 / std::numbers::pi;
        EXPECT_EQ(cprNL(edge - 1e-6), zones) << edge;
        EXPECT_EQ(cprNL(edge + 1e-6), zones - 1) << edge;
        EXPECT_EQ(cprNL(-(edge - 1e-6)), zones) << -edge;
    }
    EXPECT_EQ(cprNL(0), 59);
    EXPECT_EQ(cprNL(87), 1);
    EXPECT_EQ(cprNL(90), 1);
    EXPECT_EQ(cprNL(-89.9), 1);
}

TEST(CprStateTest, GlobalDecodeOfThePublicPairTakesTheNewestHalf) {
    CprState s(0x40621D, airborne(false, 100));
    GeoPosition fix;
    EXPECT_FALSE(cprDecodeGlobal(s, false, nullptr, fix));  // one half only

    s.update(airborne(true, 101), nullptr, false, fix);
    ASSERT_TRUE(cprDecodeGlobal(s, true, nullptr, fix));
    EXPECT_NEAR(fix.lat, oddFixLat, 1e-9);
    EXPECT_NEAR(fix.lon, oddFixLon, 1e-9);
    ASSERT_TRUE(cprDecodeGlobal(s, false, nullptr, fix));
    EXPECT_NEAR(fix.lat, evenFixLat, 1e-9);
    EXPECT_NEAR(fix.lon, fixLon, 1e-9);
}

TEST(CprStateTest, HalvesMoreThanTenSecondsApartDoNotDecodeGlobally) {
    for (uint32_t gap : {10u, 11u}) {
        CprState s(1, airborne(false, 100));
        GeoPosition fix;
        s.update(airborne(true, 100 + gap), nullptr, false, fix);
        EXPECT_EQ(cprDecodeGlobal(s, true, nullptr, fix), gap <= 10) << gap;
    }
}

// A clock stepped backwards between the halves still pairs them when they are close in time.
TEST(CprStateTest, PairWindowHoldsAcrossAClockStepBackwards) {
    CprState s(1, airborne(false, 1000));
    GeoPosition fix;
    s.update(airborne(true, 995), nullptr, false, fix);
    EXPECT_TRUE(cprDecodeGlobal(s, true, nullptr, fix));
}

TEST(CprStateTest, FirstPairFixesThenTheThirdFrameReportsTheConfirmedPosition) {
    ModesDecoder decoder;
    GeoPosition out;
    EXPECT_FALSE(decoder.decodeCprPosition(0x40621D, airborne(false, 100), nullptr, out));
    EXPECT_FALSE(decoder.decodeCprPosition(0x40621D, airborne(true, 101), nullptr, out));  // state 1
    ASSERT_TRUE(decoder.decodeCprPosition(0x40621D, airborne(false, 105), nullptr, out));
    EXPECT_NEAR(out.lat, 52.2572, 1e-4);
    EXPECT_NEAR(out.lon, 3.9194, 1e-4);
}

// A flood of made-up aircraft fills the position table: a real aircraft heard later takes the
// place of the one whose last position is oldest, and its third frame still gives a position
// while the flood goes on.
TEST(CprStateTest, AFullTableMakesRoomForANewAircraft) {
    test::LogCapture log;
    ModesDecoder decoder;
    GeoPosition out;
    uint32_t madeUp = 0x100000;
    const auto flood = [&](uint32_t count, uint32_t time) {
        for (uint32_t i = 0; i < count; ++i) {
            decoder.decodeCprPosition(madeUp++, airborne(i % 2 == 1, time), nullptr, out);
        }
    };
    flood(ModesDecoder::maxCprStates, 100);
    EXPECT_FALSE(decoder.decodeCprPosition(0x40621D, airborne(false, 101), nullptr, out));
    flood(1000, 101);
    EXPECT_FALSE(decoder.decodeCprPosition(0x40621D, airborne(true, 102), nullptr, out));
    flood(1000, 104);
    ASSERT_TRUE(decoder.decodeCprPosition(0x40621D, airborne(false, 106), nullptr, out));
    EXPECT_NEAR(out.lat, 52.2572, 1e-4);
    EXPECT_NEAR(out.lon, 3.9194, 1e-4);
    EXPECT_EQ(decoder.cprStateCount(), ModesDecoder::maxCprStates);
    EXPECT_EQ(
        log.texts(LOG_WARNING),
        std::vector<std::string>{"ModesDecoder: position table full (50000 aircraft): the aircraft whose "
                                 "last position is oldest makes room for each new one"});
}

// A position frame's CPR half at a chosen place.
CprFrame frameAt(double lat, double lon, bool odd, uint32_t time, bool surface = false) {
    const CprCode code = encodeCpr(lat, lon, odd, surface);
    return {code.lat, code.lon, time, odd, surface};
}

// Drives an aircraft to the confirmed state at (lat, lon) moving north 200 m/s.
struct Flight {
    ModesDecoder decoder;
    uint32_t icao = 0xABC123;
    double lat;
    double lon;
    uint32_t time = 1000;
    GeoPosition out;

    Flight(double lat, double lon) : lat(lat), lon(lon) {}

    bool next(bool odd, uint32_t seconds = 1, double metresPerSecond = 200) {
        time += seconds;
        lat += metresPerSecond * seconds / 111195.0;
        return decoder.decodeCprPosition(icao, frameAt(lat, lon, odd, time), nullptr, out);
    }
    void confirm() {
        next(false);
        next(true);
        ASSERT_TRUE(next(false));
    }
};

TEST(CprStateTest, ConfirmedAircraftFollowsLocalDecodes) {
    Flight f(48.5, 11.25);
    f.confirm();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(f.next(i % 2 == 1));
        EXPECT_NEAR(f.out.lat, f.lat, 1e-4);
        EXPECT_NEAR(f.out.lon, f.lon, 1e-4);
    }
}

TEST(CprStateTest, ImplausibleJumpIsRefusedAndInStateOneResets) {
    Flight confirmed(48.5, 11.25);
    confirmed.confirm();
    EXPECT_FALSE(confirmed.next(true, 1, 600));  // 600 m/s
    EXPECT_TRUE(confirmed.next(false, 1, 200));  // state 2 keeps its fix

    Flight first(48.5, 11.25);
    first.next(false);
    first.next(true);                         // state 1
    EXPECT_FALSE(first.next(false, 1, 600));  // refused, back to state 0 without halves
    EXPECT_FALSE(first.next(true, 1, 200));
    EXPECT_FALSE(first.next(false, 1, 200));  // a new first fix, not reported
    EXPECT_TRUE(first.next(true, 1, 200));
}

TEST(CprStateTest, IdenticalAirbornePositionsSecondsApartAreRefused) {
    Flight f(48.5, 11.25);
    f.confirm();
    EXPECT_FALSE(f.next(false, 5, 0));  // the same half decodes to the very same spot
}

TEST(CprStateTest, FixOlderThanTwoMinutesStartsOver) {
    Flight f(48.5, 11.25);
    f.confirm();
    // Frames that stand still are refused in the confirmed state but keep the aircraft alive.
    for (int i = 0; i < 12; ++i) {
        EXPECT_FALSE(f.next(false, 10, 0));
    }
    EXPECT_FALSE(f.next(false, 10, 200));  // 130 s after the last fix: starts over
    EXPECT_FALSE(f.next(true, 1, 200));    // first global fix again
    EXPECT_TRUE(f.next(false, 2, 200));
}

TEST(CprStateTest, LocalDecodeAcrossTheAntimeridianStaysInRange) {
    CprState s(1, frameAt(10.0, 179.999, false, 100));
    GeoPosition fix;
    s.update(frameAt(10.0, 179.999, true, 101), nullptr, false, fix);
    ASSERT_EQ(s.state, 1);
    ASSERT_TRUE(cprDecodeLocal(s, frameAt(10.0, -179.999, false, 102), fix));
    EXPECT_NEAR(fix.lon, -179.999, 1e-3);
}

// A single frame decoded against a last fix that lies exactly on a zone boundary stays next to
// it: the zone of the fix and its place within the zone come from one value, so they cannot
// disagree by a zone.
TEST(CprStateTest, LocalDecodeAgainstAFixOnAZoneBoundary) {
    const double oddZone = 360.0 / 59;
    const struct {
        const char* name;
        GeoPosition fix;
        GeoPosition frame;
        bool odd;
    } cases[] = {
        {"odd, at the antimeridian", {0, -180}, {-0.01, -179.99}, true},
        {"even, at the antimeridian", {0, -180}, {-0.01, -179.99}, false},
        {"odd, east of the antimeridian", {0, 180}, {0.01, 179.99}, true},
        {"odd latitude zone edge", {oddZone * 3, 10}, {oddZone * 3 - 0.01, 10.01}, true},
        {"even latitude zone edge", {-12, 10}, {-12.01, 10.01}, false},
        {"odd longitude zone edge", {0, -360.0 / 58 * 7}, {0.01, -360.0 / 58 * 7 - 0.01}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        CprState s;
        s.lastLat = row.fix.lat;
        s.lastLon = row.fix.lon;
        s.lastFixTime = 100;
        GeoPosition out;
        ASSERT_TRUE(cprDecodeLocal(s, frameAt(row.frame.lat, row.frame.lon, row.odd, 101), out));
        EXPECT_NEAR(out.lat, row.frame.lat, 1e-3);
        EXPECT_LT(greatCircleDistance(out.lat, out.lon, row.frame.lat, row.frame.lon), 50);
    }
}

TEST(CprStateTest, SurfacePairNeedsAReference) {
    CprState s(1, frameAt(-33.94, 151.17, false, 100, true));
    GeoPosition fix;
    s.update(frameAt(-33.94, 151.17, true, 101, true), nullptr, false, fix);
    EXPECT_FALSE(cprDecodeGlobal(s, true, nullptr, fix));

    const GeoPosition sydney{-33.9, 151.2};
    ASSERT_TRUE(cprDecodeGlobal(s, true, &sydney, fix));
    EXPECT_NEAR(fix.lat, -33.94, 1e-4);
    EXPECT_NEAR(fix.lon, 151.17, 1e-4);

    const GeoPosition seattle{47.45, -122.31};
    CprState west(2, frameAt(47.449, -122.309, false, 100, true));
    west.update(frameAt(47.449, -122.309, true, 101, true), nullptr, false, fix);
    ASSERT_TRUE(cprDecodeGlobal(west, false, &seattle, fix));
    EXPECT_NEAR(fix.lat, 47.449, 1e-4);
    EXPECT_NEAR(fix.lon, -122.309, 1e-4);
}

TEST(CprStateTest, MixedSurfaceAndAirborneHalvesDoNotPair) {
    CprState s(1, frameAt(47.449, -122.309, false, 100, true));
    GeoPosition fix;
    s.update(frameAt(47.449, -122.309, true, 101, false), nullptr, false, fix);
    const GeoPosition seattle{47.45, -122.31};
    EXPECT_FALSE(cprDecodeGlobal(s, true, &seattle, fix));
}

TEST(CprStateTest, FarFromReferenceIsRefusedOnlyWhenChecked) {
    const GeoPosition farAway{0, 0};
    for (bool check : {true, false}) {
        ModesDecoder decoder;
        decoder.setCheckReferenceDistance(check);
        GeoPosition out;
        decoder.decodeCprPosition(1, airborne(false, 100), &farAway, out);
        decoder.decodeCprPosition(1, airborne(true, 101), &farAway, out);
        EXPECT_EQ(decoder.decodeCprPosition(1, airborne(false, 105), &farAway, out), !check);
    }
}

TEST(CprStateTest, IdleStatesArePurgedAndTheAircraftStartsOver) {
    ModesDecoder decoder;
    GeoPosition out;
    decoder.decodeCprPosition(1, airborne(false, 100), nullptr, out);
    decoder.decodeCprPosition(2, airborne(false, 105), nullptr, out);
    EXPECT_EQ(decoder.cprStateCount(), 2u);
    decoder.decodeCprPosition(2, airborne(false, 111), nullptr, out);  // aircraft 1 idle for 11 s
    EXPECT_EQ(decoder.cprStateCount(), 1u);
    // Aircraft 1 starts again: its old even half is gone, so a pair needs two new frames.
    EXPECT_FALSE(decoder.decodeCprPosition(1, airborne(true, 111), nullptr, out));
    EXPECT_FALSE(decoder.decodeCprPosition(1, airborne(false, 112), nullptr, out));
    EXPECT_TRUE(decoder.decodeCprPosition(1, airborne(true, 116), nullptr, out));
    decoder.clearCprStates();
    EXPECT_EQ(decoder.cprStateCount(), 0u);
}

// A clock stepped backwards neither stops the purge nor makes old states look ancient forever.
TEST(CprStateTest, PurgeKeepsWorkingAfterAClockStepBackwards) {
    ModesDecoder decoder;
    GeoPosition out;
    decoder.decodeCprPosition(1, airborne(false, 1000), nullptr, out);
    decoder.decodeCprPosition(2, airborne(false, 995), nullptr, out);  // 5 s back: both kept
    EXPECT_EQ(decoder.cprStateCount(), 2u);
    decoder.decodeCprPosition(2, airborne(false, 996), nullptr, out);
    decoder.decodeCprPosition(3, airborne(false, 900), nullptr, out);  // 100 s back
    EXPECT_EQ(decoder.cprStateCount(), 1u);
    decoder.decodeCprPosition(3, airborne(false, 905), nullptr, out);
    decoder.decodeCprPosition(4, airborne(false, 916), nullptr, out);  // 3 idle for 11 s
    EXPECT_EQ(decoder.cprStateCount(), 1u);
}

}  // namespace
}  // namespace vantrel

#include "pipeline/ModesFrameBuilder.h"

#include "pipeline/CprState.h"
#include "tests/support/frames/CprPair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantrel {
namespace {

constexpr double cprScale = 131072.0;

TEST(ModesFrameBuilderTest, PublicCprVector) {
    // The well-known pair 8D40621D58C382D690C8AC2863A7 (even, newest) / 8D40621D58C386435CC412692AD6
    // (odd) decodes to 52.2572, 3.91937 at 38000 ft; encoding that position gives the even frame's fields.
    const CprCode even = encodeCpr(52.2572, 3.91937, false, false);
    EXPECT_NEAR(even.lat, 93000, 1);
    EXPECT_NEAR(even.lon, 51372, 1);
    EXPECT_EQ(altitudeCode12(38000), 0xC38u);
    const auto position = test::decodeCprPair({93000, 51372}, {74158, 50194}, false);
    ASSERT_TRUE(position);
    EXPECT_NEAR(position->lat, 52.2572, 1e-4);
    EXPECT_NEAR(position->lon, 3.91937, 1e-4);
}

TEST(ModesFrameBuilderTest, FieldCodes) {
    EXPECT_EQ(identityCode(0x7700), 0x0AAAu);
    EXPECT_EQ(identityCode(0x1200), 0x0808u);
    EXPECT_EQ(identityCode(0), 0u);
    // 13-bit altitude: N = (feet + 1000) / 25 around the M (bit 6) and Q (bit 4) bits.
    const uint32_t code = altitudeCode13(38000);
    const unsigned n = ((code & 0x1F80) >> 2) | ((code & 0x0020) >> 1) | (code & 0x000F);
    EXPECT_EQ(n * 25 - 1000, 38000u);
    EXPECT_TRUE(code & 0x10);
    EXPECT_FALSE(code & 0x40);
}

// The latitude from which the decoder counts one longitude zone fewer than `zones`.
double zoneEdge(int zones) {
    double below = 0;
    double above = 90;
    for (int i = 0; i < 100; ++i) {
        const double middle = (below + above) / 2;
        (cprNL(middle) >= zones ? below : above) = middle;
    }
    return above;
}

// Encodes the position as both halves and decodes them back: each half alone, locally against
// the position itself, and the pair globally where its halves agree on the zone count. Each
// decode lies within one CPR step of the position. Returns the number of global decodes.
int expectHalvesDecodeBack(double lat, double lon, bool surface) {
    const double span = surface ? 90 : 360;
    const CprCode even = encodeCpr(lat, lon, false, surface);
    const CprCode odd = encodeCpr(lat, lon, true, surface);
    CprState state;
    state.lastFixTime = 1000;
    state.lastLat = lat;
    state.lastLon = lon;
    const GeoPosition reference{lat, lon};
    int globalDecodes = 0;
    for (const bool isOdd : {false, true}) {
        SCOPED_TRACE(isOdd ? "odd" : "even");
        const int i = isOdd ? 1 : 0;
        const CprCode code = isOdd ? odd : even;
        GeoPosition local;
        EXPECT_TRUE(cprDecodeLocal(state, {code.lat, code.lon, 1000, isOdd, surface}, local));
        EXPECT_NEAR(local.lat, lat, span / (60 - i) / cprScale);
        EXPECT_NEAR(local.lon, lon, span / std::max(cprNL(local.lat) - i, 1) / cprScale);

        if (const auto global = test::decodeCprPair(even, odd, isOdd, surface, &reference)) {
            ++globalDecodes;
            EXPECT_NEAR(global->lat, lat, span / (60 - i) / cprScale);
            EXPECT_NEAR(global->lon, lon, span / std::max(cprNL(global->lat) - i, 1) / cprScale);
        }
    }
    return globalDecodes;
}

// Positions at and around every zone boundary, in both hemispheres, closer to it than one CPR step
// (airborne about 0.000046 degrees, surface a quarter of that), decode back: the longitude zones
// of each half are those of the latitude it decodes to, not of the exact latitude.
TEST(ModesFrameBuilderTest, CprPositionsAroundZoneBoundariesDecodeBack) {
    int globalDecodes = 0;
    int positions = 0;
    for (int zones = 59; zones >= 2; --zones) {
        const double edge = zoneEdge(zones);
        for (const double hemisphere : {1.0, -1.0}) {
            for (int step = -20; step <= 20; ++step) {
                const double lat = hemisphere * (edge + step * 2.5e-6);
                for (const double lon : {7.3, -123.4}) {
                    for (const bool surface : {false, true}) {
                        SCOPED_TRACE(std::to_string(lat) + " (step " + std::to_string(step) + ") " +
                                     std::to_string(lon) + (surface ? " surface" : " airborne"));
                        globalDecodes += expectHalvesDecodeBack(lat, lon, surface);
                        ++positions;
                    }
                }
            }
        }
    }
    EXPECT_GT(globalDecodes, positions);  // most pairs agree on their zones (two decodes a pair)
}

}  // namespace
}  // namespace vantrel

#include "pipeline/ModesFrameEncoder.h"

#include "pipeline/CprState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vantrel {
namespace {

constexpr double cprScale = 131072.0;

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

// Positions at and around every zone boundary, in both hemispheres, closer to it than one CPR step
// (airborne about 0.000046 degrees, surface a quarter of that): each half, even and odd, airborne
// and surface, decodes locally to the position; where the even and odd halves agree on the zone
// count, the pair decodes globally to it too.
TEST(ModesFrameEncoderTest, CprPositionsAroundZoneBoundariesDecodeBack) {
    int globalDecodes = 0;
    for (int zones = 59; zones >= 2; --zones) {
        const double edge = zoneEdge(zones);
        for (const double hemisphere : {1.0, -1.0}) {
            for (int step = -20; step <= 20; ++step) {
                const double lat = hemisphere * (edge + step * 2.5e-6);
                for (const double lon : {7.3, -123.4}) {
                    for (const bool surface : {false, true}) {
                        SCOPED_TRACE(std::to_string(lat) + " (step " + std::to_string(step) + ") " +
                                     std::to_string(lon) + (surface ? " surface" : " airborne"));
                        const double span = surface ? 90 : 360;
                        const CprCode even = encodeCpr(lat, lon, false, surface);
                        const CprCode odd = encodeCpr(lat, lon, true, surface);

                        CprState state;
                        state.lastFixTime = 1000;
                        state.lastLat = lat;
                        state.lastLon = lon;
                        for (const bool isOdd : {false, true}) {
                            const CprCode code = isOdd ? odd : even;
                            GeoPosition local;
                            ASSERT_TRUE(
                                cprDecodeLocal(state, {code.lat, code.lon, 1000, isOdd, surface}, local));
                            const int i = isOdd ? 1 : 0;
                            EXPECT_NEAR(local.lat, lat, span / (60 - i) / cprScale)
                                << (isOdd ? "odd" : "even");
                            EXPECT_NEAR(local.lon, lon, span / std::max(cprNL(local.lat) - i, 1) / cprScale)
                                << (isOdd ? "odd" : "even");
                        }

                        CprState pair;
                        pair.evenLat = even.lat;
                        pair.evenLon = even.lon;
                        pair.oddLat = odd.lat;
                        pair.oddLon = odd.lon;
                        pair.evenTime = 1000;
                        pair.oddTime = 1001;
                        pair.evenSurface = pair.oddSurface = surface;
                        const GeoPosition reference{lat, lon};
                        for (const bool isOdd : {false, true}) {
                            GeoPosition global;
                            if (!cprDecodeGlobal(pair, isOdd, &reference, global)) {
                                continue;  // the halves lie in zones of different counts
                            }
                            ++globalDecodes;
                            const int i = isOdd ? 1 : 0;
                            EXPECT_NEAR(global.lat, lat, span / (60 - i) / cprScale);
                            EXPECT_NEAR(global.lon, lon,
                                        span / std::max(cprNL(global.lat) - i, 1) / cprScale);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(globalDecodes, 58 * 2 * 41 * 2 * 2);  // most pairs agree on their zones
}

}  // namespace
}  // namespace vantrel

#include "core/Geo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <numbers>
#include <random>

namespace vantrel {
namespace {

constexpr double kEarthDiameter = 12745590.0;

TEST(GeoTest, RoundHalfUp) {
    struct Case {
        double x;
        double expected;
    };
    const Case cases[] = {{2.5, 3},     {-2.5, -2}, {0.5, 1}, {-0.5, 0},
                          {1.49999, 1}, {-1.5, -1}, {7.0, 7}, {-7.2, -7}};
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfUp(c.x), c.expected) << c.x;
    }
}

TEST(GeoTest, NearlyEqual) {
    struct Case {
        double a;
        double b;
        float epsilon;
        bool expected;
    };
    const Case cases[] = {
        {0.0, 0.0, 1e-6f, true},        {0.0, 1e-300, 1e-6f, false}, {100.0, 100.00001, 1e-6f, true},
        {100.0, 100.001, 1e-6f, false}, {-5.0, -5.0, 0.0f, true},    {-5.0, 5.0, 1e-6f, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearlyEqual(c.a, c.b, c.epsilon), c.expected) << c.a << " " << c.b;
    }
}

TEST(GeoTest, GreatCircleDistance) {
    EXPECT_EQ(greatCircleDistance(51.5, -0.12, 51.5, -0.12), 0.0);
    EXPECT_NEAR(greatCircleDistance(0, 0, 90, 0), kEarthDiameter * std::numbers::pi / 4, 1e-6);
    EXPECT_NEAR(greatCircleDistance(0, 0, 0, 1), kEarthDiameter * std::numbers::pi / 360, 1e-6);
    // London to Paris on this sphere.
    EXPECT_NEAR(greatCircleDistance(51.5074, -0.1278, 48.8566, 2.3522), 343.5e3, 1e3);
}

TEST(GeoTest, GreatCircleDistanceOfAntipodesIsHalfTheCircumference) {
    const double halfCircle = kEarthDiameter * std::numbers::pi / 2;
    // The last pair rounds its haversine term to just above 1.
    const double antipodes[][4] = {
        {0, 0, 0, 180},
        {45, 10, -45, -170},
        {89.9, 0, -89.9, 180},
        {-12.5, 77.7, 12.5, -102.3},
        {69.51232454868148, 86.5812282599507, -69.51232454868148, 266.5812282599507}};
    for (const auto& p : antipodes) {
        double d = greatCircleDistance(p[0], p[1], p[2], p[3]);
        EXPECT_FALSE(std::isnan(d)) << p[0] << "," << p[1];
        EXPECT_NEAR(d, halfCircle, 1.0) << p[0] << "," << p[1];
    }
}

TEST(GeoTest, Bearings) {
    struct Case {
        double lat1, lon1, lat2, lon2;
        double initial;
        double reverse;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 90, 90},    {0, 0, 0, -1, 270, 270},        {0, 0, 1, 0, 0, 0},
        {0, 0, -1, 0, 180, 180}, {0, 0, 1, 1, 44.9956, 45.0044},
    };
    for (const auto& c : cases) {
        double initial = initialBearing(c.lat1, c.lon1, c.lat2, c.lon2);
        double reverse = reverseBearing(c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_NEAR(initial, c.initial, 1e-3) << c.lat2 << "," << c.lon2;
        EXPECT_NEAR(reverse, c.reverse, 1e-3) << c.lat2 << "," << c.lon2;
        EXPECT_GE(initial, 0.0);
        EXPECT_LT(initial, 360.0);
        EXPECT_GE(reverse, 0.0);
        EXPECT_LT(reverse, 360.0);
    }
}

// The float of each of the two functions' values, as the readers take them.
void expectMeasuredAsTheFunctions(const GeoOrigin& origin, double lat, double lon) {
    const double originLat = origin.latitude();
    const double originLon = origin.longitude();
    const DistanceAndBearing measured = origin.to(lat, lon);
    EXPECT_EQ(measured.metres, static_cast<float>(greatCircleDistance(originLat, originLon, lat, lon)))
        << std::setprecision(17) << originLat << "," << originLon << " to " << lat << "," << lon;
    EXPECT_EQ(measured.bearing, static_cast<float>(initialBearing(originLat, originLon, lat, lon)))
        << std::setprecision(17) << originLat << "," << originLon << " to " << lat << "," << lon;
}

// The track's direction from 1 to 2, as the track history takes it.
void expectReverseAsTheFunction(double lat1, double lon1, double lat2, double lon2) {
    EXPECT_EQ(reverseBearingAsFloat(lat1, lon1, lat2, lon2),
              static_cast<float>(reverseBearing(lat1, lon1, lat2, lon2)))
        << std::setprecision(17) << lat1 << "," << lon1 << " to " << lat2 << "," << lon2;
}

// The fixed point's shortcut answers what the two functions answer, bit for bit as floats: the
// services' replies must not move by a last digit. Positions from a few millimetres to beyond the
// series' reach, in every direction, the poles, the antimeridian and unusable values included.
// The track's direction, worked out the same way, too.
TEST(GeoTest, OriginMeasuresAsTheFunctions) {
    const double origins[][2] = {{50.0, 8.0},      {0, 0},     {-33.9, 151.2},  {89.9, -179.9},
                                 {51.47, -0.4543}, {84.9, 20}, {-84.9, 179.99}, {1e-9, -1e-9}};
    const double positions[][2] = {{50.0, 8.0},    {51.3, 9.7},    {48.1, 5.2},    {-50.0, -172.0},
                                   {0.0, 180.0},   {90.0, 0.0},    {-90.0, 12.0},  {50.000001, 8.000001},
                                   {34.5, -118.2}, {-33.9, -28.8}, {12.25, 179.99}};
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (const auto& o : origins) {
        const GeoOrigin origin(o[0], o[1]);
        for (const auto& p : positions) {
            expectMeasuredAsTheFunctions(origin, p[0], p[1]);
        }
        const double lonScale = 1 / std::max(0.05, std::cos(o[0] * std::numbers::pi / 180));
        for (int i = 0; i < 20000; ++i) {
            const double degrees = std::pow(10.0, -7 + 8 * std::fabs(unit(random)));  // to 10 degrees
            const double lat = std::clamp(o[0] + degrees * unit(random), -90.0, 90.0);
            const double lon = o[1] + degrees * lonScale * unit(random);
            expectMeasuredAsTheFunctions(origin, lat, lon);
            expectReverseAsTheFunction(o[0], o[1], lat, lon);
        }
    }
    const double nan = std::nan("");
    const GeoOrigin origin(50, 8);
    const double unusable[][2] = {{nan, 8}, {50, nan}, {50, INFINITY}, {1e300, 8}, {-INFINITY, 8}};
    for (const auto& p : unusable) {
        const float reverse = reverseBearingAsFloat(50, 8, p[0], p[1]);
        EXPECT_TRUE(reverse == static_cast<float>(reverseBearing(50, 8, p[0], p[1])) || std::isnan(reverse));
        const DistanceAndBearing measured = origin.to(p[0], p[1]);
        const double metres = greatCircleDistance(50, 8, p[0], p[1]);
        const double bearing = initialBearing(50, 8, p[0], p[1]);
        EXPECT_TRUE(measured.metres == static_cast<float>(metres) ||
                    (std::isnan(measured.metres) && std::isnan(metres)));
        EXPECT_TRUE(measured.bearing == static_cast<float>(bearing) ||
                    (std::isnan(measured.bearing) && std::isnan(bearing)));
    }
}

// The double t in [low, high] where value(t), increasing, first reaches target; low's value is
// below it.
template <typename Value>
double firstReaching(double low, double high, double target, Value value) {
    while (std::nextafter(low, high) < high) {
        const double middle = low + (high - low) / 2;
        (value(middle) < target ? low : high) = middle;
    }
    return high;
}

// Halfway between a float and the next one up, where the bounds cannot tell the rounding.
double roundingEdgeAbove(double value) {
    const auto single = static_cast<float>(value);
    return (double{single} + double{std::nextafter(single, INFINITY)}) / 2;
}

// Right at a float's rounding edge of the distance or of the bearing (or the track's direction),
// where the shortcut must hand over to the library's functions, the answers stay those of the
// functions: positions
// whose exact value falls on either side of a halfway point between two floats, in several
// directions and at several distances, and beside north, where the bearing drops from 360 to 0,
// and south, where atan2 turns from pi to -pi.
TEST(GeoTest, OriginMeasuresAsTheFunctionsAtTheFloatsEdges) {
    const double origins[][2] = {{50.0, 8.0}, {-12.5, -77.0}, {0.0, 179.9}};
    for (const auto& o : origins) {
        const GeoOrigin origin(o[0], o[1]);
        const auto expectAround = [&](double lat, double lon, bool alongLatitude) {
            double t = alongLatitude ? lat : lon;
            for (int step = 0; step < 3; ++step) {
                t = std::nextafter(t, -INFINITY);
            }
            for (int step = 0; step < 6; ++step, t = std::nextafter(t, INFINITY)) {
                const double positionLat = alongLatitude ? t : lat;
                const double positionLon = alongLatitude ? lon : t;
                expectMeasuredAsTheFunctions(origin, positionLat, positionLon);
                expectReverseAsTheFunction(o[0], o[1], positionLat, positionLon);
            }
        };
        for (const double degrees : {0.001, 0.05, 0.7, 2.4}) {
            for (const double sign : {1.0, -1.0}) {
                // The distance along a meridian, north and south of the point: it grows with the
                // offset u.
                const auto metresAt = [&](double u) {
                    return greatCircleDistance(o[0], o[1], o[0] + sign * u, o[1] + 0.3 * degrees);
                };
                const double u =
                    firstReaching(0, 2 * degrees, roundingEdgeAbove(metresAt(degrees)), metresAt);
                expectAround(o[0] + sign * u, o[1] + 0.3 * degrees, true);

                // The bearing and the track's direction along a parallel north and south of the
                // point: eastward they grow to the north and fall to the south.
                const double lat = o[0] + sign * degrees;
                for (const auto bearing : {initialBearing, reverseBearing}) {
                    const auto bearingAt = [&](double v) {
                        return sign * bearing(o[0], o[1], lat, o[1] + v);
                    };
                    const double v =
                        sign > 0 ? firstReaching(0.2 * degrees, degrees,
                                                 roundingEdgeAbove(bearingAt(0.2 * degrees)), bearingAt)
                                 : firstReaching(0.05 * degrees, 0.2 * degrees,
                                                 -roundingEdgeAbove(-bearingAt(0.2 * degrees)), bearingAt);
                    expectAround(lat, o[1] + v, false);
                }
                // Due north and due south: the bearing's drop and atan2's cut.
                expectAround(lat, o[1], false);
            }
        }
    }
}

// Comparisons told by the bounds answer as the exact distance does, right at the edge: each pair
// is tested against thresholds at its own distance, one step of a double or a float either side
// (the callers compare as floats too), and far from it. Pairs are a few metres to a thousand
// kilometres apart, in every direction, at latitudes up to the poles and across the antimeridian.
TEST(GeoTest, DistanceBetweenComparesAsTheExactDistance) {
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> unit(0, 1);
    const double spans[] = {2, 250, 5000, 60000, 550000, 1300000};  // metres, roughly
    const double latitudes[] = {0, 0.0001, 10, 50, 66.6, 84.8, 85, 89.99, -45};
    for (const double latitude : latitudes) {
        for (const double span : spans) {
            for (int i = 0; i < 40; ++i) {
                // Due north and due east too, where the bounds come closest (the distance is then
                // the diameter times the half angle, on the equator for east).
                const double angle = i % 4 == 1   ? 0
                                     : i % 4 == 2 ? std::numbers::pi / 2
                                                  : 2 * std::numbers::pi * unit(random);
                const double metres = span * (0.5 + unit(random));
                const double lat1 = latitude;
                const double lon1 = i % 5 == 0 ? 179.999 : 8.0;
                const double lat2 = std::clamp(lat1 + metres * std::cos(angle) / 111195, -90.0, 90.0);
                const double lon2 = lon1 + metres * std::sin(angle) / 111195 /
                                               std::max(0.01, std::cos(lat1 * std::numbers::pi / 180));
                const double exact = greatCircleDistance(lat1, lon1, lat2, lon2);
                const auto single = static_cast<float>(exact);
                const double limits[] = {exact,
                                         std::nextafter(exact, 0.0),
                                         std::nextafter(exact, 1e9),
                                         std::nextafter(single, 0.0f),
                                         std::nextafter(single, 1e9f),
                                         single,
                                         exact * 0.999,
                                         exact * 1.001,
                                         0,
                                         1e9};
                for (const double limit : limits) {
                    SCOPED_TRACE(testing::Message() << lat1 << "," << lon1 << " to " << lat2 << "," << lon2
                                                    << " limit " << limit);
                    const auto limitSingle = static_cast<float>(limit);
                    // A new value for every comparison, so that each is told by the bounds alone
                    // where they can.
                    const auto told = [&](auto holds) {
                        return DistanceBetween(lat1, lon1, lat2, lon2).test(holds);
                    };
                    EXPECT_EQ(told([&](double d) { return d > limit; }), exact > limit);
                    EXPECT_EQ(told([&](double d) { return d >= limit; }), exact >= limit);
                    EXPECT_EQ(told([&](double d) { return d < limit; }), exact < limit);
                    EXPECT_EQ(told([&](double d) { return static_cast<float>(d) <= limitSingle; }),
                              single <= limitSingle);
                    EXPECT_EQ(told([&](double d) { return static_cast<float>(d) > limitSingle; }),
                              single > limitSingle);
                }
                EXPECT_EQ(DistanceBetween(lat1, lon1, lat2, lon2).exact(), exact);
            }
        }
    }
}

TEST(GeoTest, DistanceBetweenOfUnusablePositionsComparesAsTheExactDistance) {
    const double nan = std::nan("");
    const double positions[][4] = {{nan, 8, 50, 8},   {50, nan, 50, 8}, {50, 8, 50, INFINITY},
                                   {1e300, 8, 50, 8}, {0, 0, 0, 180},   {50, 8, 50, 8}};
    for (const auto& p : positions) {
        const double exact = greatCircleDistance(p[0], p[1], p[2], p[3]);
        DistanceBetween distance(p[0], p[1], p[2], p[3]);
        EXPECT_EQ(distance.test([](double d) { return d > 5; }), exact > 5) << p[0] << "," << p[1];
        EXPECT_EQ(distance.test([](double d) { return d < 5; }), exact < 5) << p[0] << "," << p[1];
    }
}

}  // namespace
}  // namespace vantrel

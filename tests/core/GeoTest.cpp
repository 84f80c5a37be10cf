#include "core/Geo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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

// The fixed point's shortcut answers what the two functions answer, bit for bit: the services'
// replies must not move by a last digit.
TEST(GeoTest, OriginMeasuresAsTheFunctions) {
    const double origins[][2] = {{50.0, 8.0}, {0, 0}, {-33.9, 151.2}, {89.9, -179.9}, {51.47, -0.4543}};
    const double positions[][2] = {{50.0, 8.0},    {51.3, 9.7},    {48.1, 5.2},    {-50.0, -172.0},
                                   {0.0, 180.0},   {90.0, 0.0},    {-90.0, 12.0},  {50.000001, 8.000001},
                                   {34.5, -118.2}, {-33.9, -28.8}, {12.25, 179.99}};
    for (const auto& o : origins) {
        const GeoOrigin origin(o[0], o[1]);
        for (const auto& p : positions) {
            const DistanceAndBearing measured = origin.to(p[0], p[1]);
            EXPECT_EQ(measured.metres, greatCircleDistance(o[0], o[1], p[0], p[1]))
                << o[0] << "," << o[1] << " to " << p[0] << "," << p[1];
            EXPECT_EQ(measured.bearing, initialBearing(o[0], o[1], p[0], p[1]))
                << o[0] << "," << o[1] << " to " << p[0] << "," << p[1];
        }
    }
}

}  // namespace
}  // namespace vantrel

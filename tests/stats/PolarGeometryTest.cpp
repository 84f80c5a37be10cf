// Where a position falls around the receiver: the sector and degree of a bearing (at the edges
// of sector 0 and of degree 0), the ring of a range (boundaries fall outward, ring 5 takes the
// rest up to the limit) and the histogram bin.
#include "stats/PolarGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vantrel::polar {
namespace {

TEST(PolarGeometryTest, BearingsFallInTheirSectorAndWholeDegree) {
    struct Case {
        float bearing;
        uint32_t sector;
        uint32_t degree;
    };
    const Case cases[] = {
        {0.0f, 0, 0},        {0.4f, 0, 0},         {0.5f, 0, 1},
        {4.99f, 0, 5},       {5.0f, 1, 5},         {10.0f, 1, 10},
        {179.5f, 18, 180},   {354.9f, 35, 355},    {355.0f, 0, 355},
        {359.4f, 0, 359},    {359.6f, 0, 0},       {360.0f, 0, 0},
        {-0.1f, none, none}, {360.5f, none, none}, {std::numeric_limits<float>::quiet_NaN(), none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bearing));
        EXPECT_EQ(sectorOf(c.bearing), c.sector);
        EXPECT_EQ(degreeOf(c.bearing), c.degree);
    }
    // The last float before sector 0: shifted, it is the last float below 360, still in sector 35.
    EXPECT_EQ(sectorOf(std::nextafter(355.0f, 0.0f)), 35u);
}

// The whole degree is rounded without lroundf: it must agree with it on every half degree and the
// floats next to it, and on the smallest bearings.
TEST(PolarGeometryTest, WholeDegreesRoundAsLroundfOnEveryHalfDegree) {
    auto expected = [](float bearing) {
        const auto degree = static_cast<uint32_t>(std::lround(bearing));
        return degree == degreeCount ? 0 : degree;
    };
    for (uint32_t whole = 0; whole < degreeCount; ++whole) {
        const float half = static_cast<float>(whole) + 0.5f;
        float below = half;
        float above = half;
        for (int step = 0; step < 4; ++step) {
            SCOPED_TRACE(std::to_string(whole) + " step " + std::to_string(step));
            EXPECT_EQ(degreeOf(below), expected(below));
            EXPECT_EQ(degreeOf(above), expected(above));
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, 360.0f);
        }
    }
    const float smallest[] = {std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::min(),
                              1e-20f,
                              0x1p-22f,
                              0x1p-21f,
                              0.49999997f,
                              std::nextafter(360.0f, 0.0f)};
    for (const float bearing : smallest) {
        SCOPED_TRACE(std::to_string(bearing));
        EXPECT_EQ(degreeOf(bearing), expected(bearing));
    }
}

TEST(PolarGeometryTest, RangesFallInTheirRingAndBinUpToTheirLimits) {
    struct Case {
        float range;
        bool metric;
        uint32_t ring;
        uint32_t bin;
    };
    const Case cases[] = {
        {0.0f, false, 0, 0},
        {49.9f, false, 0, 49},
        {50.0f, false, 1, 50},
        {249.9f, false, 4, 249},
        {250.0f, false, 5, 250},
        {299.9f, false, 5, 299},
        {300.0f, false, 5, none},
        {320.0f, false, 5, none},
        {349.9f, false, 5, none},
        {350.0f, false, none, none},
        {100.0f, true, 1, 100},
        {99.9f, true, 0, 99},
        {549.9f, true, 5, 549},
        {550.0f, true, 5, none},
        {599.9f, true, 5, none},
        {600.0f, true, none, none},
        {-1.0f, false, none, none},
        {std::numeric_limits<float>::infinity(), true, none, none},
        {std::numeric_limits<float>::quiet_NaN(), false, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.range) + (c.metric ? " km" : " NM"));
        EXPECT_EQ(ringOf(c.range, c.metric), c.ring);
        EXPECT_EQ(binOf(c.range, c.metric), c.bin);
    }
    EXPECT_EQ(histogramBins(false), 300u);
    EXPECT_EQ(histogramBins(true), 550u);
}

TEST(PolarGeometryTest, DistancesBecomeKilometresOrNauticalMiles) {
    EXPECT_FLOAT_EQ(rangeOf(123456.0, true), 123.456f);
    EXPECT_FLOAT_EQ(rangeOf(1852.0, false), 1852.0f * 0.0005399568f);
}

}  // namespace
}  // namespace vantrel::polar

/*
 * Checks that ReceiverLocation gives no estimate before twenty positions and then averages them,
 * taking longitude as a circular mean so points on either side of ±180 meet there. It also checks
 * that the coverage and declination messages are logged once, that a fixed location ignores added
 * positions, and that a long run keeps its average while its count is brought down to
 * rescaledCount.
 */
#include "pipeline/ReceiverLocation.h"

#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantrel {
namespace {

TEST(ReceiverLocationTest, EstimateAnswersFromTwentyPositions) {
    test::LogCapture log;
    ReceiverLocation location;
    double lat = 0;
    double lon = 0;
    // Nineteen positions alternate between (50, 179) and (51, -179); their mean latitude would be
    // 50.5, but get still refuses.
    for (int i = 0; i < 19; ++i) {
        location.addPosition(50 + (i % 2), i % 2 == 0 ? 179 : -179);
    }
    EXPECT_FALSE(location.get(lat, lon));
    EXPECT_FALSE(log.contains("The Coverage Area was determined"));

    location.addPosition(51, -179);
    ASSERT_TRUE(location.get(lat, lon));
    EXPECT_NEAR(lat, 50.5, 1e-9);
    EXPECT_NEAR(std::fabs(lon), 180, 1e-9);  // the circular mean across the antimeridian, not 0

    location.addPosition(50, 10);
    EXPECT_EQ(log.count("The Coverage Area was determined"), 1u);
    EXPECT_EQ(log.count("The Magnetic Declination was calculated"), 1u);
}

TEST(ReceiverLocationTest, FixedLocationIgnoresPositions) {
    ReceiverLocation location = ReceiverLocation::fixedAt(47.5, -122.25);
    for (int i = 0; i < 30; ++i) {
        location.addPosition(10, 10);
    }
    double lat = 0;
    double lon = 0;
    ASSERT_TRUE(location.get(lat, lon));
    EXPECT_EQ(lat, 47.5);
    EXPECT_EQ(lon, -122.25);
    EXPECT_EQ(location.positionCount(), 0u);
}

TEST(ReceiverLocationTest, LongRunKeepsTheAverageAndBoundsTheCount) {
    ReceiverLocation location;
    // The loop runs rescaleAbove + 1 times, one add past the limit.
    for (uint32_t i = 0; i <= ReceiverLocation::rescaleAbove; ++i) {
        location.addPosition(40, 20);
    }
    EXPECT_EQ(location.positionCount(), ReceiverLocation::rescaledCount);
    double lat = 0;
    double lon = 0;
    ASSERT_TRUE(location.get(lat, lon));
    EXPECT_NEAR(lat, 40, 1e-6);
    EXPECT_NEAR(lon, 20, 1e-6);
}

}  // namespace
}  // namespace vantrel

/*
 * Checks the magnetic declination grid and magneticDeclinationAt. The grid holds one value in
 * tenths of a degree per whole degree of latitude and longitude. It is indexed with latitude + 90
 * as the row and longitude + 180 as the column, and the lookup answers that cell in degrees.
 */
#include "tracking/MagneticDeclination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel {
namespace {

// For example latitude 51, longitude 10 is row 141, column 190, which holds 32, so the lookup
// answers 3.2 degrees.
TEST(MagneticDeclinationTest, KnownCellsOfTheGrid) {
    struct Case {
        int latitude;
        int longitude;
        int32_t tenths;
    };
    const Case cases[] = {
        {0, 0, -46},   {51, 0, 2},       {51, 10, 32}, {45, -60, -173},
        {60, 60, 177}, {-60, 120, -613}, {0, 120, 1},  {-90, 180, 1492},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(magneticDeclinationGrid[c.latitude + 90][c.longitude + 180], c.tenths)
            << c.latitude << ", " << c.longitude;
        EXPECT_DOUBLE_EQ(magneticDeclinationAt(c.latitude, c.longitude), c.tenths / 10.0);
    }
}

// Every row's first column, longitude -180, holds 0, and every cell lies within plus or minus 1799
// tenths.
TEST(MagneticDeclinationTest, ColumnOfLongitudeMinus180IsZeroAndEveryValueInRange) {
    for (int row = 0; row < magneticDeclinationRows; ++row) {
        EXPECT_EQ(magneticDeclinationGrid[row][0], 0) << "row " << row;
        for (int column = 0; column < magneticDeclinationColumns; ++column) {
            const int32_t value = magneticDeclinationGrid[row][column];
            ASSERT_TRUE(value >= -1799 && value <= 1799) << row << ", " << column << ": " << value;
        }
    }
}

// The lookup truncates toward zero: -0.99 falls in the cell of 0, and -90.99, 180.99 in row 0,
// column 360. Anything at or beyond 91 degrees of latitude or 181 of longitude, NaN or infinite,
// answers 0.
TEST(MagneticDeclinationTest, LookUpTruncatesTowardZeroAndIsZeroOutsideTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double latitude;
        double longitude;
        double degrees;
    };
    const Case cases[] = {
        {0.99, 0.99, -4.6},  // the cell of 0, 0
        {-0.99, -0.99, -4.6},
        {51.9, 10.9, 3.2},
        {-60.5, 120.5, -61.3},
        {-90.99, 180.99, 149.2},  // still the last row and column
        {0.0, -180.0, 0.0},       // column 0
        {91.0, 0.0, 0.0},
        {-91.0, 0.0, 0.0},
        {0.0, 181.0, 0.0},
        {0.0, -181.0, 0.0},
        {nan, 0.0, 0.0},
        {0.0, nan, 0.0},
        {infinity, 0.0, 0.0},
        {0.0, -infinity, 0.0},
        {1e300, 1e300, 0.0},
        // the last step inside each edge still has its cell
        {std::nextafter(91.0, 0.0), std::nextafter(181.0, 0.0), magneticDeclinationGrid[180][360] / 10.0},
        {std::nextafter(-91.0, 0.0), std::nextafter(-181.0, 0.0), magneticDeclinationGrid[0][0] / 10.0},
    };
    // EXPECT_DOUBLE_EQ allows for the division by ten in the lookup.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(magneticDeclinationAt(c.latitude, c.longitude), c.degrees)
            << c.latitude << ", " << c.longitude;
    }
}

}  // namespace
}  // namespace vantrel

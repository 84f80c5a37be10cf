#include "tracking/MagneticDeclination.h"

namespace vantrel {

double magneticDeclinationAt(double latitude, double longitude) {
    // The cell is that of the position truncated toward zero, as the integer casts truncate: inside
    // the grid for latitudes in (-91, 91) and longitudes in (-181, 181). Compared as doubles
    // before any conversion, so that a NaN (which fails every comparison) or a huge value never
    // reaches a cast.
    if (!(latitude > -91.0 && latitude < 91.0 && longitude > -181.0 && longitude < 181.0)) {
        return 0.0;
    }
    const int row = static_cast<int>(latitude) + 90;
    const int column = static_cast<int>(longitude) + 180;
    return magneticDeclinationGrid[row][column] / 10.0;
}

}  // namespace vantrel

#include "tracking/MagneticDeclination.h"

#include <cmath>

namespace vantrel {

double magneticDeclinationAt(double latitude, double longitude) {
    // Compared as doubles before any conversion, so that a NaN or a huge value never reaches an
    // integer cast.
    const double latitudeDegree = std::trunc(latitude);
    const double longitudeDegree = std::trunc(longitude);
    if (!(latitudeDegree >= -90.0 && latitudeDegree <= 90.0 && longitudeDegree >= -180.0 &&
          longitudeDegree <= 180.0)) {
        return 0.0;
    }
    const int row = static_cast<int>(latitudeDegree) + 90;
    const int column = static_cast<int>(longitudeDegree) + 180;
    return magneticDeclinationGrid[row][column] / 10.0;
}

}  // namespace vantrel

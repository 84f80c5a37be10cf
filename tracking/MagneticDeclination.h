// Magnetic declination by position: a constant grid of one value per whole degree of latitude and
// longitude, and the look-up that turns a magnetic heading into a true one for the aircraft record
// and the weather records. The grid is generated (tools/declination) and read-only, so any thread
// may use it.
#pragma once

#include <cstdint>

namespace vantrel {

inline constexpr int magneticDeclinationRows = 181;     // latitude row - 90, -90 to 90
inline constexpr int magneticDeclinationColumns = 361;  // longitude column - 180, -180 to 180

// Tenths of a degree, east positive, -1799 to 1799. Column 0 (longitude -180) is 0 in every row.
extern const int32_t magneticDeclinationGrid[magneticDeclinationRows][magneticDeclinationColumns];

// Degrees, east positive, from the cell of the latitude and longitude truncated toward zero
// (so -0.99 to 0.99 use the row of 0); 0.0 outside the grid and for a NaN.
double magneticDeclinationAt(double latitude, double longitude);

}  // namespace vantrel

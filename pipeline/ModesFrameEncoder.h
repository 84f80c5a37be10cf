// Mode S frame encoding from values: the field codes (CPR positions, identification characters,
// altitude and identity codes...) that frames made here carry. Used where frames are made rather
// than received: the frames synthesized from BaseStation lines and the stream generator of the
// tools and tests. Pure functions; any thread.
#pragma once

#include <cstdint>

namespace vantrel {

// The 17-bit latitude and longitude of one Compact Position Reporting half.
struct CprCode {
    uint32_t lat = 0;
    uint32_t lon = 0;
};

// Encodes a position (degrees) as the even (odd = false) or odd half of an airborne or a surface
// position. The number of longitude zones is that of the latitude the half decodes to, so that a
// decoder finds the same zones however close the position lies to a zone boundary.
CprCode encodeCpr(double lat, double lon, bool odd, bool surface);

}  // namespace vantrel

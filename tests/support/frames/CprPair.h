// Global CPR decoding of an even and an odd half received together, by the decoder's own
// cprDecodeGlobal, for the tests of the frames that carry encoded positions.
#pragma once

#include "pipeline/CprState.h"
#include "pipeline/ModesFrameBuilder.h"

#include <optional>

namespace vantrel::test {

// The position of the newest half (odd or even), or nothing when the pair does not decode (the
// halves lie in zones of different counts). Surface pairs need a reference within 45 degrees.
inline std::optional<GeoPosition> decodeCprPair(CprCode even, CprCode odd, bool oddNewest,
                                                bool surface = false,
                                                const GeoPosition* reference = nullptr) {
    CprState pair;
    pair.evenLat = even.lat;
    pair.evenLon = even.lon;
    pair.oddLat = odd.lat;
    pair.oddLon = odd.lon;
    pair.evenTime = 1000;
    pair.oddTime = 1001;
    pair.evenSurface = pair.oddSurface = surface;
    GeoPosition position;
    if (!cprDecodeGlobal(pair, oddNewest, reference, position)) {
        return std::nullopt;
    }
    return position;
}

}  // namespace vantrel::test

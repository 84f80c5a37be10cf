// ReceiverLocation: the reference position of a receiver. Either fixed (the configured location,
// held by the Application for the statistics) or estimated from the positions decoded out of one
// input session's frames (one per Decoder, used for local position decoding): after 20 positions
// it answers with their mean latitude and circular mean longitude. Main thread only; a fixed one
// is written at start-up and only read afterwards.
#pragma once

#include <cstdint>

namespace vantrel {

class ReceiverLocation {
  public:
    static constexpr uint32_t minimumPositions = 20;
    static constexpr uint32_t rescaleAbove = 1000000;  // then the sums are scaled down to...
    static constexpr uint32_t rescaledCount = 10000;   // ...this many positions' weight

    ReceiverLocation() = default;  // estimated, empty
    static ReceiverLocation fixedAt(double lat, double lon);

    // Adds one decoded position (degrees) to the estimate; nothing for a fixed location.
    void addPosition(double lat, double lon);

    // The position in degrees: the fixed one, or the estimate once it has 20 positions.
    bool get(double& lat, double& lon) const;

    bool isFixed() const { return fixed; }
    uint32_t positionCount() const { return count; }

  private:
    double sumLat = 0;
    double sumSin = 0;  // of the longitudes in radians
    double sumCos = 0;
    uint32_t count = 0;
    bool fixed = false;
    double fixedLat = 0;
    double fixedLon = 0;
};

}  // namespace vantrel

// CprState: the Compact Position Reporting state of one aircraft. It keeps the last even and odd
// 17-bit halves, decodes a first global fix from a pair, then decodes single frames locally
// against the last fix, cross-checks them against a fresh global decode, and refuses moves that
// are not plausible. Owned by the ModesDecoder's map of aircraft; main thread only.
//
// Also the CPR arithmetic it is built from: cprNL and the global and local decodes.
#pragma once

#include <cstdint>

namespace vantrel {

struct GeoPosition {
    double lat = 0;  // degrees, north positive
    double lon = 0;  // degrees, east positive
};

// One position frame's CPR half.
struct CprFrame {
    uint32_t lat = 0;   // 17-bit encoded latitude
    uint32_t lon = 0;   // 17-bit encoded longitude
    uint32_t time = 0;  // receive time, seconds
    bool odd = false;
    bool surface = false;
};

// Number of longitude zones at a latitude (NZ = 15), from the published threshold table on |lat|:
// 59 near the equator, 1 from 87 degrees.
int cprNL(double lat);

// Seconds between two receive times, whichever is later: a clock step backwards gives a small
// difference, never a huge unsigned one.
inline uint32_t secondsBetween(uint32_t a, uint32_t b) {
    return a >= b ? a - b : b - a;
}

class CprState {
  public:
    // Speed limits and the agreement needed between a local and a global decode.
    static constexpr double maxAirborneSpeed = 500;  // metres per second
    static constexpr double maxSurfaceSpeed = 100;
    static constexpr double airborneAgreement = 5.0;  // metres
    static constexpr double surfaceAgreement = 1.25;
    static constexpr double maxReferenceDistance = 550000;  // metres
    static constexpr uint32_t fixLifetime = 120;            // seconds
    static constexpr uint32_t pairWindow = 10;              // seconds between an even and an odd half

    int state = 0;  // 0 no fix yet, 1 one global fix, 2 confirmed
    uint32_t icao = 0;
    uint32_t lastTime = 0;  // receive time of the last position frame
    bool evenSurface = false;
    bool oddSurface = false;
    uint32_t evenLat = 0;
    uint32_t evenLon = 0;
    uint32_t oddLat = 0;
    uint32_t oddLon = 0;
    uint32_t evenTime = 0;  // 0 = none
    uint32_t oddTime = 0;
    double lastLat = 0;  // last accepted position
    double lastLon = 0;
    uint32_t lastFixTime = 0;  // 0 = none

    CprState() = default;
    CprState(uint32_t icao, const CprFrame& first);

    // Takes the next position frame. True when a position was produced into out. reference is
    // the receiver's position, or nullptr when unknown.
    bool update(const CprFrame& frame, const GeoPosition* reference, bool checkReferenceDistance,
                GeoPosition& out);

    bool isPlausibleMove(uint32_t time, bool surface, const GeoPosition& position) const;

    bool hasFix() const { return lastFixTime != 0; }

  private:
    void store(const CprFrame& frame);
    void reset();
    void acceptFix(uint32_t time, const GeoPosition& position);
};

// Global decode of the stored even/odd pair; the current half (odd or not) gives the latitude
// and longitude returned. Surface pairs need the last fix or the reference.
bool cprDecodeGlobal(const CprState& state, bool odd, const GeoPosition* reference, GeoPosition& out);

// Local decode of one frame against the state's last fix; false without a fix.
bool cprDecodeLocal(const CprState& state, const CprFrame& frame, GeoPosition& out);

}  // namespace vantrel

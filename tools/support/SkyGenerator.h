// SkyGenerator: a deterministic sky around a receiver, for the benchmarks that measure the
// services (aircraft table, statistics, weather store) on traffic that forms moving aircraft.
// A fixed number of aircraft fly straight lines within 150 NM of the receiver; each sends, every
// second of sky time, an even and an odd airborne position (CPR, decoding to where it is), an
// airborne velocity and an all-call reply, and its identification every 5 seconds. An aircraft
// that leaves the circle, or one of those that fall silent (one in five, after 1 to 10 minutes),
// gives way to a new one somewhere in the circle, so that the number heard stays the same.
// Addresses lie in the country blocks. Frames come in time order, as Beast messages with a 12 MHz
// timestamp of their sky time and a signal level. The same seed and settings always give the same
// frames. Not thread-safe: one user.
#pragma once

#include "pipeline/ModesMessage.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vantrel::tools {

class SkyGenerator {
  public:
    static constexpr uint32_t defaultAircraft = 300;
    static constexpr double defaultLatitude = 50.0;
    static constexpr double defaultLongitude = 8.0;
    static constexpr double radiusNauticalMiles = 150;

    explicit SkyGenerator(uint64_t seed = 1, uint32_t aircraftCount = defaultAircraft,
                          double receiverLatitude = defaultLatitude,
                          double receiverLongitude = defaultLongitude);

    // The next frame, as a message of format beast with its timestamp and signal level set.
    ModesMessage next();

    // The whole second of sky time (from 0) of the frame next() returned last.
    uint32_t second() const { return second_; }

  private:
    enum class Kind : uint8_t { evenPosition, oddPosition, velocity, allCall, identification };
    struct Aircraft {
        uint32_t address = 0;
        std::string callsign;
        double lat = 0;  // at the start of the current second
        double lon = 0;
        double altitude = 0;  // feet
        double track = 0;     // degrees
        double speed = 0;     // knots
        uint32_t identificationPhase = 0;
        uint32_t silentAt = 0;  // the second it falls silent; 0: never
    };
    struct Pending {
        double offset = 0;  // seconds into the current second
        uint32_t aircraft = 0;
        Kind kind = Kind::evenPosition;
    };

    double uniform(double low, double high);
    Aircraft makeAircraft(uint32_t now);
    uint32_t freshAddress();
    // Moves every aircraft to the start of second now, replaces those that left or fell silent
    // and schedules the frames of that second.
    void startSecond(uint32_t now);
    ModesMessage build(const Pending& pending);

    std::mt19937_64 engine;
    double receiverLatitude;
    double receiverLongitude;
    std::vector<Aircraft> aircraft;
    std::vector<uint32_t> usedAddresses;  // sorted
    std::vector<Pending> pending;
    size_t nextPending = 0;
    uint32_t second_ = 0;
    bool started = false;
    uint64_t startTicks;
};

}  // namespace vantrel::tools

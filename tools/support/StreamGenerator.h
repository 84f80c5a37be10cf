// StreamGenerator: a deterministic source of valid, CRC-correct Mode S / ADS-B frames from a set
// of synthetic aircraft, for tests, benchmarks and the `streamgen` tool. Each aircraft has an
// address inside a country block, a callsign, a squawk and a straight flight path; the generator
// picks an aircraft and a frame kind per frame and writes:
//   DF17 identification, airborne positions (CPR, alternating even and odd), airborne velocity,
//   target state and status, operational status; DF4/DF20 altitude replies, DF5/DF21 identity
//   replies (address in the parity field; the Comm-B replies carry registers 2,0, 4,0, 5,0, 6,0
//   and 4,4 in turn), DF11 all-call replies and Mode A replies (two bytes: the 13-bit identity,
//   high byte first), in proportions like those a receiver sees.
// The frames are made by the pipeline's Mode S frame builder (pipeline/ModesFrameBuilder.h), the
// one that makes the frames of BaseStation lines. Every frame carries a 12 MHz timestamp that
// grows with the frame's time and a signal level. The same seed and aircraft count always give
// the same frames. Not thread-safe: one user.
#pragma once

#include "core/MessageFormat.h"
#include "pipeline/ModesMessage.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vantrel::tools {

class StreamGenerator {
  public:
    static constexpr uint32_t defaultAircraft = 20;
    static constexpr uint32_t framesPerSecond = 1000;  // the pace of the frames' own time

    explicit StreamGenerator(uint64_t seed = 1, uint32_t aircraftCount = defaultAircraft);

    // The next frame, as a message of format beast with its timestamp and signal level set.
    ModesMessage next();

    // A DF17 identification frame (format beast, zero timestamp and signal) of any aircraft.
    static ModesMessage identification(uint32_t address, const std::string& callsign);

    // Appends the message in a wire format: beast (escaped frame), avr or avrmlat (line with
    // ";\r\n"), sbs10001 or sbs30006 (SBS binary frame). Other formats append nothing.
    static void appendWire(const ModesMessage& message, MessageFormat format, std::string& out);

    // count frames in a wire format, one after another.
    std::string stream(size_t count, MessageFormat format);

  private:
    struct Aircraft {
        uint32_t address = 0;
        std::string callsign;
        uint32_t squawk = 0;  // four octal digits as four hexadecimal nibbles (7700 is 0x7700)
        double lat = 0;
        double lon = 0;
        double altitude = 0;   // feet
        double track = 0;      // degrees
        double speed = 0;      // knots
        int verticalRate = 0;  // feet per minute
        double lastMove = 0;   // seconds of stream time
        bool oddPosition = false;
        uint32_t commBTurn = 0;  // which register the next Comm-B reply carries
    };

    uint64_t random(uint64_t bound);
    double uniform(double low, double high);
    Aircraft makeAircraft();
    void move(Aircraft& aircraft, double now);

    std::mt19937_64 engine;
    uint64_t startTicks;
    std::vector<Aircraft> aircraft;
    uint64_t frameCount = 0;
};

}  // namespace vantrel::tools

// SbsMsg: one BaseStation text line ("MSG" transmission types 1 to 8, or "MLAT") read back into
// its fields, and the Mode S frames synthesized from them, so that text feeds go through the same
// gate, decoder, statistics and binary outputs as radio frames. A short-lived value made per line
// by the text demultiplexor of an input session; main thread only.
//
// The frames are made by the Mode S frame builder (pipeline/ModesFrameBuilder.h): DF 17 / DF 18
// squitters and DF 11 carry the plain CRC-24, DF 4, DF 5 and DF 16 the CRC-24 exclusive-or the
// address.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vantrel {

class SbsMsg {
  public:
    // Presence bits of the optional fields.
    enum Field : uint32_t {
        Callsign = 0x001,
        Altitude = 0x002,
        GroundSpeed = 0x004,
        Track = 0x008,
        Latitude = 0x010,
        Longitude = 0x020,
        VerticalRate = 0x040,
        Squawk = 0x080,
        Alert = 0x100,
        Emergency = 0x200,
        Spi = 0x400,
        OnGround = 0x800,
    };

    static constexpr size_t fieldCount = 22;     // fields of an "MSG" line, the least of an "MLAT" one
    static constexpr size_t maxCallsign = 8;     // characters an identification frame carries
    static constexpr size_t maxFrameBytes = 42;  // the most toAvr writes: three long frames
    using FrameBytes = std::array<uint8_t, maxFrameBytes>;

    // Reads one line (without its ";" and line end). False, with a DEBUG line naming the field,
    // when the line is not a BaseStation line or a field fails its check; nothing is kept then,
    // and the line goes to no output. Every field is read whole: numbers in the general notation
    // ("12.5", "1.25e1"), finite and within what a Mode S frame can carry; the squawk as four
    // octal digits; the callsign of at most 8 characters; the flags "-1" or "1" (set) or "0".
    bool parse(const char* text, size_t length);

    // Writes the frames made from the parsed line into out and returns their total size: 0 (the
    // line's type needs fields it lacks: DEBUG "SbsMsg::toAvr() MSGn no data"), 7 (one short
    // frame), 14, 28 or 42 (one to three long frames), in the order they are to be passed on.
    size_t toAvr(FrameBytes& out) const;

    bool has(Field field) const { return (present & field) != 0; }
    std::string_view callsignText() const { return {callsign.data(), callsignLength}; }

    uint32_t present = 0;
    int transmissionType = 0;
    uint32_t hexIdent = 0;                     // 24-bit aircraft address
    std::array<char, maxCallsign> callsign{};  // the field, at most eight characters
    uint8_t callsignLength = 0;
    double altitude = 0;      // feet
    double groundSpeed = 0;   // knots
    double track = 0;         // degrees
    double latitude = 0;      // degrees
    double longitude = 0;     // degrees
    double verticalRate = 0;  // feet per minute
    uint32_t squawk = 0;      // four octal digits as four hexadecimal nibbles (7700 is 0x7700)
    bool alert = false;
    bool emergency = false;
    bool spi = false;
    bool onGround = false;
    bool isMlat = false;  // the line was an "MLAT" line

  private:
    bool parseFields(const std::array<std::string_view, fieldCount>& fields);
    size_t toAvrMsg(uint8_t* out) const;
    size_t toAvrMlat(uint8_t* out) const;

    // Both halves, even then odd, of the position; returns their size.
    size_t encodeSurfacePositions(uint8_t* out, uint8_t firstByte) const;
    size_t encodeAirbornePositions(uint8_t* out, uint8_t firstByte, uint8_t typeCode) const;

    std::optional<double> valueOf(Field field, double value) const {
        return has(field) ? std::optional<double>(value) : std::nullopt;
    }
    uint8_t flightStatus() const;        // of DF 4 and DF 5
    uint8_t surveillanceStatus() const;  // of an airborne position
};

}  // namespace vantrel

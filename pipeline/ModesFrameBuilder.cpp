/*
 * Builds Mode S frames from values, field by field. FrameBits zeroes a 7- or 14-byte buffer,
 * appends fields most significant bit first through chained put() calls, and finish() writes the
 * 24-bit parity over the bytes before it. Helpers turn physical values into field codes (CPR
 * halves, altitude and identity codes, speed and rate codes), each rounded half up and clamped so
 * that it never spills into the next field. Every builder starts a FrameBits, writes its fields in
 * wire order and ends with finish(), whose overlay picks plain CRC or CRC exclusive-or the
 * address.
 */
#include "pipeline/ModesFrameBuilder.h"

#include "core/Crc.h"
#include "pipeline/CprState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vantrel {

namespace {

constexpr size_t shortFrame = 7;
constexpr size_t longFrame = 14;
constexpr double cprScale = 131072.0;  // 2^17
constexpr double radiansPerDegree = 0.017453292519943295;

// Largest values of the fields: 11 bits of 25-foot altitude steps, 10 bits of speed and 9 bits of
// vertical rate, each counted from 1 (0 says "no information").
constexpr double maxAltitudeSteps = 2047;
constexpr double maxSpeedCode = 1023;
constexpr double maxRateCode = 511;

constexpr uint8_t identificationType = 4;
constexpr uint8_t surfacePositionType = 7;
constexpr uint8_t velocityType = 19;

// value modulo modulus, never negative.
double positiveModulo(double value, double modulus) {
    // fmod keeps the dividend's sign: -10 modulo 6 gives -4 from fmod, then 2.
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

// The value rounded half up, within [lowest, highest]: a field never wraps into its neighbours.
uint32_t roundedCode(double value, double lowest, double highest) {
    // 2.5 gives 3; -0.6 gives floor(-0.1) = -1, clamped up to lowest; a speed of 1200 knots plus 1
    // is held at 1023.
    return static_cast<uint32_t>(std::clamp(std::floor(value + 0.5), lowest, highest));
}

uint8_t identificationCharacter(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    if (c == '@') {
        return 0;
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<uint8_t>(c - 'A' + 1);
    }
    if (c >= '0' && c <= '9') {
        // Digits keep their character codes (48 to 57), which fit in 6 bits; the blank is 32.
        return static_cast<uint8_t>(c);
    }
    return 32;
}

// Writes a frame's fields one after another, most significant bit first, into a zeroed frame;
// finish() adds the parity field.
class FrameBits {
  public:
    FrameBits(uint8_t* frame, size_t length) : frame(frame), length(length) { std::memset(frame, 0, length); }

    // Only the low `bits` bits of value are written, so put(address, 24) ignores anything above
    // bit 23. Only 1 bits are stored, which relies on the frame having been zeroed.
    FrameBits& put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if ((value >> i) & 1) {
                frame[position / 8] = static_cast<uint8_t>(frame[position / 8] | (0x80 >> (position % 8)));
            }
            ++position;
        }
        return *this;
    }

    // The parity field: CRC-24 of the bytes before it, exclusive-or the overlay (the address of an
    // address/parity reply, 0 for a squitter or an all-call reply). Returns the frame's size.
    size_t finish(uint32_t overlay) {
        // This covers every byte except the last three. The overlay exclusive-or is how an
        // address/parity reply carries its address in the parity field.
        const uint32_t parity = modesCrc24(frame, static_cast<uint32_t>(length - 3)) ^ overlay;
        frame[length - 3] = static_cast<uint8_t>(parity >> 16);
        frame[length - 2] = static_cast<uint8_t>(parity >> 8);
        frame[length - 1] = static_cast<uint8_t>(parity);
        return length;
    }

  private:
    uint8_t* frame;
    size_t length;
    size_t position = 0;
};

// Returned by value with its position after the type code, so the caller keeps appending at bit
// 37.
FrameBits squitter(uint8_t* out, SquitterHeader header, uint8_t typeCode) {
    FrameBits bits(out, longFrame);
    bits.put(header.firstByte, 8).put(header.address, 24).put(typeCode, 5);
    return bits;
}

// Time flag 0, the format flag and the two 17-bit halves.
void putCpr(FrameBits& bits, double lat, double lon, bool odd, bool surface) {
    const CprCode code = encodeCpr(lat, lon, odd, surface);
    // The surface and airborne layouts share this tail: time flag, format flag, 17-bit latitude,
    // then 17-bit longitude.
    bits.put(0, 1).put(odd ? 1 : 0, 1).put(code.lat, 17).put(code.lon, 17);
}

// Sign bit and 10-bit code (speed + 1) of one velocity component.
void putVelocityComponent(FrameBits& bits, double knots) {
    // 250.4 knots gives code 251; 0 gives 1; a negative component sets the sign bit and codes its
    // magnitude.
    bits.put(knots < 0 ? 1 : 0, 1).put(roundedCode(std::fabs(knots) + 1, 1, maxSpeedCode), 10);
}

}  // namespace

CprCode encodeCpr(double lat, double lon, bool odd, bool surface) {
    const double span = surface ? 90 : 360;
    const int i = odd ? 1 : 0;
    // Zone sizes: airborne 6° even and 360/59° odd; surface 1.5° and 90/59°.
    const double dlat = span / (60 - i);
    // yz can reach 131072 for a latitude just below a zone's top; the final 17-bit mask turns it
    // into 0, which is the next zone's start.
    const double yz = std::floor(cprScale * positiveModulo(lat, dlat) / dlat + 0.5);
    // The latitude the half decodes to: its zone count is the one the decoder will use.
    const double rlat = dlat * (yz / cprScale + std::floor(lat / dlat));
    // When cprNL gives 1 for the odd half, cprNL - i is 0; the max keeps one zone of the full
    // span.
    const double dlon = span / std::max(cprNL(rlat) - i, 1);
    const double xz = std::floor(cprScale * positiveModulo(lon, dlon) / dlon + 0.5);
    return {static_cast<uint32_t>(yz) & 0x1FFFF, static_cast<uint32_t>(xz) & 0x1FFFF};
}

uint64_t identificationCharacters(std::string_view text) {
    uint64_t characters = 0;
    for (size_t i = 0; i < 8; ++i) {
        // The first character ends up in the top 6 bits: "AB" gives 1, 2, then six blanks of 32.
        characters = (characters << 6) | identificationCharacter(i < text.size() ? text[i] : ' ');
    }
    return characters;
}

uint32_t altitudeSteps(double feet) {
    // -1000 feet gives 0, 35000 gives 1440, and the 2047 cap is 50175 feet.
    return roundedCode((feet + 1000) / 25, 0, maxAltitudeSteps);
}

uint32_t altitudeCode12(double feet) {
    const uint32_t n = altitudeSteps(feet);
    // The Q bit (1) goes in at bit 4 and steps 4 and up move one place left: n = 1440 (0x5A0)
    // gives 0xB50.
    return ((n & 0x7F0) << 1) | 0x10 | (n & 0xF);
}

uint32_t altitudeCode13(double feet) {
    const uint32_t n = altitudeSteps(feet);
    // Bits 12 to 7 hold steps 10 to 5, bit 6 is M = 0, bit 5 holds step 4, bit 4 is Q and bits 3
    // to 0 hold the low steps: 1440 gives 0x1690.
    return ((n & 0x7E0) << 2) | ((n & 0x10) << 1) | 0x10 | (n & 0xF);
}

uint32_t identityCode(uint32_t squawk) {
    // Each digit is masked to 3 bits: 0x7700 gives a = 7, b = 7, c = 0, d = 0. Bit 6 of the code
    // is never set.
    const uint32_t a = (squawk >> 12) & 7;
    const uint32_t b = (squawk >> 8) & 7;
    const uint32_t c = (squawk >> 4) & 7;
    const uint32_t d = squawk & 7;
    uint32_t code = 0;
    for (int bit = 0; bit < 3; ++bit) {
        code |= ((c >> bit) & 1) << (12 - 2 * bit);
        code |= ((a >> bit) & 1) << (11 - 2 * bit);
        code |= ((b >> bit) & 1) << (5 - 2 * bit);
        code |= ((d >> bit) & 1) << (4 - 2 * bit);
    }
    return code;
}

uint32_t surfaceMovementCode(double speed) {
    const auto step = [](double value, double cap) {
        return static_cast<uint32_t>(std::min(std::floor(value), cap));
    };
    // Each band is linear and capped below the next band's first code: 10 knots gives (10 - 2) * 2
    // + 13 = 29, 0.1 gives 2, and 0 or less gives 1.
    if (speed >= 175) {
        return 124;
    }
    if (speed > 100) {
        return step((speed - 100) / 5 + 109, 123);
    }
    if (speed > 70) {
        return step((speed - 70) / 2 + 94, 108);
    }
    if (speed > 15) {
        return step(speed - 15 + 39, 93);
    }
    if (speed > 2) {
        return step((speed - 2) * 2 + 13, 38);
    }
    if (speed > 1) {
        return step((speed - 1) * 4 + 9, 12);
    }
    if (speed > 0.125) {
        return step((speed - 0.125) / 0.1458 + 3, 8);
    }
    return speed > 0 ? 2 : 1;
}

uint64_t messageBits(std::initializer_list<MessageField> fields) {
    uint64_t message = 0;
    for (const MessageField& field : fields) {
        // Field 1 to 5 has width 5 and shift 51, so it fills the top of the 56 bits; a value wider
        // than its field is masked.
        const int width = field.last - field.first + 1;
        const uint64_t mask = (uint64_t{1} << width) - 1;
        message |= (field.value & mask) << (56 - field.last);
    }
    return message;
}

size_t buildSquitter(uint8_t* out, SquitterHeader header, uint64_t message) {
    FrameBits bits(out, longFrame);
    bits.put(header.firstByte, 8).put(header.address, 24).put(message, 56);
    return bits.finish(0);
}

size_t buildIdentificationSquitter(uint8_t* out, SquitterHeader header, std::string_view callsign) {
    FrameBits bits = squitter(out, header, identificationType);
    // The 3-bit emitter category 0 sits between the type code and the eight characters.
    bits.put(0, 3).put(identificationCharacters(callsign), 48);
    return bits.finish(0);
}

size_t buildAirbornePositionSquitter(uint8_t* out, SquitterHeader header, uint8_t typeCode,
                                     uint8_t surveillanceStatus, double altitude, double lat, double lon,
                                     bool odd) {
    FrameBits bits = squitter(out, header, typeCode);
    // Surveillance status, a single 0 bit, then the 12-bit altitude, ahead of the CPR tail.
    bits.put(surveillanceStatus, 2).put(0, 1).put(altitudeCode12(altitude), 12);
    putCpr(bits, lat, lon, odd, false);
    return bits.finish(0);
}

size_t buildAltitudeOnlySquitter(uint8_t* out, SquitterHeader header, uint8_t surveillanceStatus,
                                 std::optional<double> altitude) {
    FrameBits bits = squitter(out, header, 0);
    // An altitude field of 0 says no altitude information.
    bits.put(surveillanceStatus, 2).put(0, 1).put(altitude ? altitudeCode12(*altitude) : 0, 12);
    return bits.finish(0);
}

size_t buildSurfacePositionSquitter(uint8_t* out, SquitterHeader header, std::optional<double> groundSpeed,
                                    std::optional<double> track, double lat, double lon, bool odd) {
    FrameBits bits = squitter(out, header, surfacePositionType);
    // Movement code 0 says no information; a known speed always codes 1 or more.
    bits.put(groundSpeed ? surfaceMovementCode(*groundSpeed) : 0, 7);
    if (track) {
        // 128 steps to the circle; a negative track wraps like any angle.
        const auto steps = static_cast<int64_t>(std::floor(std::fmod(*track, 360) * 128 / 360 + 0.5));
        bits.put(1, 1).put(static_cast<uint64_t>(steps) & 0x7F, 7);
    } else {
        bits.put(0, 8);
    }
    putCpr(bits, lat, lon, odd, true);
    return bits.finish(0);
}

size_t buildVelocitySquitter(uint8_t* out, SquitterHeader header, double groundSpeed, double track,
                             double verticalRate) {
    FrameBits bits = squitter(out, header, velocityType);
    bits.put(1, 3);  // subtype 1: ground speed, subsonic
    bits.put(0, 5);  // no intent change, no IFR capability, navigation uncertainty 0
    const double radians = track * radiansPerDegree;
    // Track 90° at 100 knots gives east 100 (code 101) and north about 0 (code 1).
    putVelocityComponent(bits, std::sin(radians) * groundSpeed);  // east-west, west negative
    putVelocityComponent(bits, std::cos(radians) * groundSpeed);  // north-south, south negative
    bits.put(1, 1);                                               // barometric source
    bits.put(verticalRate < 0 ? 1 : 0, 1)
        .put(roundedCode(std::fabs(verticalRate) / 64 + 1, 1, maxRateCode), 9);
    return bits.finish(0);  // no difference from barometric altitude
}

size_t buildSurveillanceReply(uint8_t* out, uint8_t downlinkFormat, uint8_t flightStatus, uint32_t code13,
                              uint32_t address) {
    FrameBits bits(out, shortFrame);
    // The 11 zero bits are the downlink request (5) and utility message (6) fields.
    bits.put(downlinkFormat, 5).put(flightStatus, 3).put(0, 11).put(code13, 13);
    return bits.finish(address);
}

size_t buildCommBReply(uint8_t* out, uint8_t downlinkFormat, uint8_t flightStatus, uint32_t code13,
                       uint64_t message, uint32_t address) {
    FrameBits bits(out, longFrame);
    bits.put(downlinkFormat, 5).put(flightStatus, 3).put(0, 11).put(code13, 13).put(message, 56);
    return bits.finish(address);
}

size_t buildLongAltitudeReply(uint8_t* out, bool onGround, uint32_t code13, uint32_t address) {
    FrameBits bits(out, longFrame);
    // DF 16, the vertical status bit, then seven zero bits.
    bits.put(16, 5).put(onGround ? 1 : 0, 1).put(0, 7);
    bits.put(8, 4).put(0, 2).put(code13, 13);  // reply information 8, then the altitude
    return bits.finish(address);
}

size_t buildAllCallReply(uint8_t* out, uint8_t capability, uint32_t address) {
    FrameBits bits(out, shortFrame);
    // The overlay 0 leaves the parity as the plain CRC, which is interrogator code 0.
    bits.put(11, 5).put(capability, 3).put(address, 24);
    return bits.finish(0);
}

}  // namespace vantrel

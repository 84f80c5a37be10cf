// Mode S frame builders: the frames that are made from values here rather than received, and the
// field codes they carry (CPR positions, identification characters, altitude and identity
// codes...). Used by the frames synthesized from BaseStation lines and by the stream generator of
// the tools and tests. (The wire encoders, which write a received frame out in an output format,
// are ModesMessage's.) Pure functions; any thread.
//
// Each frame builder writes one complete frame at out, parity field included, and returns its size
// (7 or 14 bytes). Squitters and all-call replies carry the plain CRC-24; the other replies the
// CRC-24 exclusive-or the address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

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

// Eight 6-bit identification characters (48 bits) of the first eight characters of a text,
// padded with blanks: "@" 0, letters (either case) 1 to 26, digits as themselves, anything else
// a blank.
uint64_t identificationCharacters(std::string_view text);

// Altitude in 25-foot steps above -1000 feet, rounded half up and kept within the 11 bits.
uint32_t altitudeSteps(double feet);
// The 12-bit altitude of an airborne position (Q = 1).
uint32_t altitudeCode12(double feet);
// The 13-bit altitude field of DF 0, 4, 16 and 20 (M = 0, Q = 1).
uint32_t altitudeCode13(double feet);
// The 13-bit identity field (C1 A1 C2 A2 C4 A4 0 B1 D1 B2 D2 B4 D4) of a squawk written as four
// hexadecimal nibbles (7700 is 0x7700).
uint32_t identityCode(uint32_t squawk);
// The surface movement code of a ground speed in knots (1 stopped, 124 at 175 knots or more).
uint32_t surfaceMovementCode(double knots);

// One field of a 56-bit message (the ME field of a squitter, the MB field of a Comm-B reply): its
// bits first to last, numbered from 1 (the message's first bit), and its value.
struct MessageField {
    int first;
    int last;
    uint64_t value;
};
// The message made of the fields; bits that no field covers are 0.
uint64_t messageBits(std::initializer_list<MessageField> fields);

// Who sends an extended squitter: the first byte (DF 17 with its capability, or DF 18 with its
// control field) and the address.
struct SquitterHeader {
    uint8_t firstByte = 0;
    uint32_t address = 0;
};

// Any extended squitter: the 56-bit message, its type code in the first five bits.
size_t buildSquitter(uint8_t* out, SquitterHeader header, uint64_t message);
// Identification, type code 4, emitter category 0.
size_t buildIdentificationSquitter(uint8_t* out, SquitterHeader header, std::string_view callsign);
// Airborne position of the given type code (9 to 18) with its surveillance status.
size_t buildAirbornePositionSquitter(uint8_t* out, SquitterHeader header, uint8_t typeCode,
                                     uint8_t surveillanceStatus, double altitude, double lat, double lon,
                                     bool odd);
// Type code 0: no position, the altitude when known.
size_t buildAltitudeOnlySquitter(uint8_t* out, SquitterHeader header, uint8_t surveillanceStatus,
                                 std::optional<double> altitude);
// Surface position, type code 7; movement and track "no information" when unknown.
size_t buildSurfacePositionSquitter(uint8_t* out, SquitterHeader header, std::optional<double> groundSpeed,
                                    std::optional<double> track, double lat, double lon, bool odd);
// Airborne velocity over ground, subtype 1: ground speed (knots), track (degrees) and barometric
// vertical rate (feet per minute), each kept within its field.
size_t buildVelocitySquitter(uint8_t* out, SquitterHeader header, double groundSpeed, double track,
                             double verticalRate);

// DF 4 or DF 5 (short) and DF 20 or DF 21 (with a Comm-B message): flight status, no downlink
// request or utility message, then the 13-bit altitude or identity field.
size_t buildSurveillanceReply(uint8_t* out, uint8_t downlinkFormat, uint8_t flightStatus, uint32_t code13,
                              uint32_t address);
size_t buildCommBReply(uint8_t* out, uint8_t downlinkFormat, uint8_t flightStatus, uint32_t code13,
                       uint64_t message, uint32_t address);
// DF 16 with reply information 8 and the altitude field; the vertical status says on the ground.
size_t buildLongAltitudeReply(uint8_t* out, bool onGround, uint32_t code13, uint32_t address);
// DF 11 with its capability, interrogator code 0.
size_t buildAllCallReply(uint8_t* out, uint8_t capability, uint32_t address);

}  // namespace vantrel

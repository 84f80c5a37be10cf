/*
 * Turns one raw Mode S frame into a ModesData record and reports whether the frame was decoded.
 * decode clears the record, checks the byte count against the downlink format and dispatches on it
 * to helpers, each of which fills fields and sets their flags. DF 17, 18 and 19 continue into
 * decodeExtendedSquitter, which dispatches again on the type code. Position squitters pass through
 * decodePosition to decodeCprPosition, where cprStates keeps one CPR state per address and the
 * first frame of an address only seeds that state. Comm-B replies (DF 20, 21) try BDS 4,4, 4,0,
 * 5,0 and 6,0 in that order, then BDS 2,0.
 */
#include "pipeline/ModesDecoder.h"

#include "core/Crc.h"
#include "core/Geo.h"
#include "core/Logger.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"

#include <cmath>
#include <initializer_list>
#include <numbers>

namespace vantrel {

namespace {

using F = ModesFlag;

// Byte counts: 7 bytes is a 56-bit short frame and 14 bytes a 112-bit long frame.
constexpr uint32_t shortLength = 7;
constexpr uint32_t longLength = 14;

// Bit 0 is the least significant bit here; MbField numbers its bits the other way, from the top.
constexpr uint32_t bit(uint32_t value, int n) {
    return (value >> n) & 1;
}

// The 24-bit address is bytes 1 to 3, most significant first: 0x48, 0x40, 0xD6 give 0x4840D6.
uint32_t address(const uint8_t* b) {
    return (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// The 13-bit AC or ID field of a surveillance reply (bytes 2 and 3).
uint32_t field13(const uint8_t* b) {
    // Only the low 13 bits are kept because the top three bits of byte 2 belong to the field
    // before it.
    return ((uint32_t{b[2]} << 8) | b[3]) & 0x1FFF;
}

// Each XOR with a shifted copy folds in the higher bits, which converts Gray code to binary for
// inputs up to 16 bits: 0b110 becomes 0b111 and then 0b100, which is 4.
uint32_t grayToBinary(uint32_t g) {
    g ^= g >> 8;
    g ^= g >> 4;
    g ^= g >> 2;
    g ^= g >> 1;
    return g;
}

// Gillham (Mode C) code of a 13-bit altitude field, bits from 12 down: C1 A1 C2 A2 C4 A4 M B1 Q
// B2 D2 B4 D4. False when the 100-foot code is not a valid one.
bool gillhamAltitude(uint32_t ac, int32_t& feet) {
    // The 500-foot Gray count is assembled from D2 D4 A1 A2 A4 B1 B2 B4, most significant first;
    // the 100-foot count is taken from C1 C2 C4.
    const uint32_t fiveHundredsGray = (bit(ac, 2) << 7) | (bit(ac, 0) << 6) | (bit(ac, 11) << 5) |
                                      (bit(ac, 9) << 4) | (bit(ac, 7) << 3) | (bit(ac, 5) << 2) |
                                      (bit(ac, 3) << 1) | bit(ac, 1);
    const uint32_t hundredsGray = (bit(ac, 12) << 2) | (bit(ac, 10) << 1) | bit(ac, 8);
    const uint32_t fiveHundreds = grayToBinary(fiveHundredsGray);
    uint32_t hundreds = grayToBinary(hundredsGray);
    // 0, 5 and 6 never occur as a 100-foot count, and 7 stands for 5.
    if (hundreds == 0 || hundreds == 5 || hundreds == 6) {
        return false;
    }
    if (hundreds == 7) {
        hundreds = 5;
    }
    // The 100-foot count runs backwards when the 500-foot count is odd, so it is reflected as 6 -
    // hundreds.
    if (fiveHundreds & 1) {
        hundreds = 6 - hundreds;
    }
    // For example, fiveHundreds 2 with hundreds Gray 010 (binary 3) gives 1000 + 300 - 1300 = 0
    // feet.
    feet = static_cast<int32_t>(500 * fiveHundreds + 100 * hundreds) - 1300;
    return true;
}

// ALTITUDE from a 13-bit altitude code. An all-zero code means "altitude not available".
void decodeAltitudeCode(uint32_t ac, ModesData& d) {
    // The caller has already set MBIT and QBIT, so those two flags stay set even when ALTITUDE is
    // left unset.
    if (ac == 0) {
        return;
    }
    int32_t feet = 0;
    if (bit(ac, 4)) {  // Q: 25-foot steps
        // M (bit 6) and Q (bit 4) are squeezed out to form an 11-bit count: bits 12 to 7 shift
        // down by 2, bit 5 shifts down by 1 and bits 3 to 0 stay. For example, n = 1560 gives 25 *
        // 1560 - 1000 = 38000 feet.
        const int32_t n = static_cast<int32_t>(((ac & 0x1F80) >> 2) | ((ac & 0x20) >> 1) | (ac & 0xF));
        feet = 25 * n - 1000;
        if (bit(ac, 6)) {  // M: the same steps read as 10-metre steps
            // This treats n as metres, (10n - 300), and converts to whole feet with rounding: n =
            // 100 gives 700 * 3.281 = 2296.7, which rounds to 2297.
            feet = static_cast<int32_t>(std::floor((10 * n - 300) * 3.281 + 0.5));
        }
    } else if (!gillhamAltitude(ac, feet)) {
        return;
    }
    d.altitude = feet;
    d.set(F::ALTITUDE);
}

void decodeAltitude13(const uint8_t* b, ModesData& d) {
    const uint32_t ac = field13(b);
    // M and Q are recorded for every 13-bit code, including an all-zero code and an invalid
    // Gillham code.
    d.mbit = static_cast<int32_t>(bit(ac, 6));
    d.qbit = static_cast<int32_t>(bit(ac, 4));
    d.set(F::MBIT);
    d.set(F::QBIT);
    decodeAltitudeCode(ac, d);
}

// The 12-bit altitude of a position squitter: the 13-bit layout without M.
void decodeAltitude12(const uint8_t* b, ModesData& d) {
    // The 12 bits are all of byte 5 plus the high nibble of byte 6, so Q sits in bit 0 of byte 5.
    const uint32_t ac12 = (uint32_t{b[5]} << 4) | (b[6] >> 4);
    d.qbit = static_cast<int32_t>(bit(b[5], 0));
    d.set(F::QBIT);
    // A zero M bit is inserted at position 6: bits 11 to 6 move up to 12 to 7 and bits 5 to 0
    // stay, so Q keeps bit 4.
    decodeAltitudeCode(((ac12 & 0xFC0) << 1) | (ac12 & 0x3F), d);
}

// 13-bit identity, bits from 12 down: C1 A1 C2 A2 C4 A4 X B1 D1 B2 D2 B4 D4.
void decodeSquawk(uint32_t id, ModesData& d) {
    // Each octal digit gets its own nibble: A goes to bits 12 to 14, B to 8 to 10, C to 4 to 6 and
    // D to 0 to 2, so the printed hex reads as the squawk.
    const uint32_t squawk = (bit(id, 11) << 12) | (bit(id, 9) << 13) | (bit(id, 7) << 14) |  // A
                            (bit(id, 5) << 8) | (bit(id, 3) << 9) | (bit(id, 1) << 10) |     // B
                            (bit(id, 12) << 4) | (bit(id, 10) << 5) | (bit(id, 8) << 6) |    // C
                            bit(id, 4) | (bit(id, 2) << 1) | (bit(id, 0) << 2);              // D
    d.squawk = squawk;
    // PA is flagged even when it is false, so readers can tell "no emergency code" from "no
    // identity decoded".
    d.pa = squawk == 0x7500 || squawk == 0x7600 || squawk == 0x7700;
    d.set(F::SQUAWK);
    d.set(F::PA);
}

void setGround(ModesData& d, bool onGround) {
    d.gr = onGround;
    d.set(F::GR);
}

void decodeFlightStatus(const uint8_t* b, ModesData& d) {
    const int32_t fs = b[0] & 7;
    d.fs = fs;
    d.set(F::FS);
    // FS 0 to 3 are the airborne or ground states (odd values mean ground), and 2 and 3 also carry
    // the alert.
    if (fs <= 3) {
        setGround(d, fs == 1 || fs == 3);
        d.spi = false;
        d.acas = fs >= 2;
    } else if (fs <= 5) {
        // FS 4 and 5 report SPI and leave the ground state unknown; only FS 4 carries the alert.
        d.spi = true;
        d.acas = fs == 4;
    } else {
        // FS 6 and 7 set only FS, leaving GR, SPI and ACAS unflagged.
        return;
    }
    d.set(F::SPI);
    d.set(F::ACAS);
}

// FS, DR and UM of DF 4, 5, 20, 21.
void decodeSurveillanceHeader(const uint8_t* b, ModesData& d) {
    decodeFlightStatus(b, d);
    // DR is the top five bits of byte 1. UM is six bits made from the low three bits of byte 1 and
    // the top three bits of byte 2.
    d.dr = b[1] >> 3;
    d.um = ((b[1] & 7) << 3) | (b[2] >> 5);
    d.set(F::DR);
    d.set(F::UM);
}

// VS, SL and RI of DF 0 and 16.
void decodeAirAirHeader(const uint8_t* b, ModesData& d) {
    // The VS bit (bit 2 of byte 0) gives the ground state of an air-air reply.
    setGround(d, bit(b[0], 2));
    d.sl = b[1] >> 5;
    // SL is the top three bits of byte 1. RI is four bits made from the low three bits of byte 1
    // and the top bit of byte 2.
    d.ri = ((b[1] & 7) << 1) | (b[2] >> 7);
    d.set(F::SL);
    d.set(F::RI);
}

void decodeCapability(const uint8_t* b, ModesData& d) {
    d.ca = b[0] & 7;
    d.set(F::CA);
    // Only CA 4 (ground) and CA 5 (airborne) say where the aircraft is; other values leave GR
    // untouched.
    if (d.ca == 4 || d.ca == 5) {
        setGround(d, d.ca == 4);
    }
}

void decodeIdentification(const uint8_t* b, ModesData& d) {
    // The table has 64 entries indexed by 6-bit codes: 0 is '@', 1 to 26 are the letters, 48 to 57
    // are the digits and every other index, including 32, is a blank.
    static constexpr char charset[] =
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
        "                     "
        "0123456789"
        "      ";
    static_assert(sizeof charset == 65);
    uint64_t bits = 0;
    // Bytes 5 to 10 are 48 bits, or eight 6-bit characters. When all of them are zero, CALLSIGN
    // stays unset.
    for (int i = 5; i <= 10; ++i) {
        bits = (bits << 8) | b[i];
    }
    if (bits == 0) {
        return;
    }
    char text[ModesData::maxCallsign];
    for (int i = 0; i < 8; ++i) {
        // Character i takes bits 47 - 6i down to 42 - 6i, so character 0 comes from the top six
        // bits.
        text[i] = charset[(bits >> (42 - 6 * i)) & 63];
    }
    // Only blanks are trimmed; '@' (code 0) stays in the text. An all-blank callsign is still
    // stored with length 0.
    int first = 0;
    int last = 8;
    while (first < last && text[first] == ' ') {
        ++first;
    }
    while (last > first && text[last - 1] == ' ') {
        --last;
    }
    d.setCallsign({text + first, static_cast<size_t>(last - first)});
}

// Navigation integrity category of each position type code; -1 for type codes without one.
constexpr int8_t nicOfTypeCode[32] = {-1, -1, -1, -1, -1, 11, 10, 8,  0,  11, 10, 8,  7,  6,  5,  4,
                                      2,  1,  0,  -1, 11, 10, 0,  -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Ground speed in knots of the surface movement code; false for "no information" and reserved.
bool surfaceSpeed(uint32_t m, double& knots) {
    // Codes 0 and above 124 return false and leave knots as it was. Otherwise each range is linear
    // and meets the next one: 9 gives 1 kt, 13 gives 2, 39 gives 15, 94 gives 70, 109 gives 100
    // and 124 gives 175.
    if (m == 0 || m > 124) {
        return false;
    }
    if (m == 124) {
        knots = 175;
    } else if (m >= 109) {
        knots = (m - 89) * 5.0;
    } else if (m >= 94) {
        knots = 2.0 * m - 118;
    } else if (m >= 39) {
        knots = m - 24.0;
    } else if (m >= 13) {
        knots = (m - 13) * 0.5 + 2;
    } else if (m >= 9) {
        knots = (m - 9) * 0.25 + 1;
    } else if (m >= 3) {
        knots = (m - 3) * 0.1458 + 0.125;
    } else {
        // Code 1 (stopped) gives 0 knots and code 2 gives 0.125 knots.
        knots = m == 2 ? 0.125 : 0;
    }
    return true;
}

constexpr double degreesPerRadian = 180 / std::numbers::pi;

// Track over ground from east-west and north-south speeds (magnitudes and directions).
double trackAngle(double east, double north, bool west, bool south) {
    // A zero east component would divide by zero, so the track is taken as due north or due south.
    if (east == 0) {
        return south ? 180 : 0;
    }
    // The angle is measured from the east-west axis, and the west and south flags pick the
    // quadrant: east 100 and north 100 give 90 - 45 = 45, and the same speeds flown west give 270
    // + 45 = 315.
    const double angle = std::atan(north / east) * degreesPerRadian;
    if (!west) {
        return south ? 90 + angle : 90 - angle;
    }
    return south ? 270 - angle : 270 + angle;
}

bool decodeVelocity(const uint8_t* b, ModesData& d) {
    // Subtypes 1 and 2 carry ground speed and subtypes 3 and 4 carry airspeed. The even subtypes
    // are supersonic, and their speeds are multiplied by 4.
    const int subtype = b[4] & 7;
    if (subtype < 1 || subtype > 4) {
        return false;
    }
    d.ssc = subtype == 2 || subtype == 4;
    d.ic = static_cast<int32_t>(bit(b[5], 7));
    d.ifr = static_cast<int32_t>(bit(b[5], 6));
    d.nucr = (b[5] >> 3) & 7;
    d.vsrc = static_cast<int32_t>(bit(b[8], 4));
    for (F f : {F::SSC, F::IC, F::IFR, F::NUCR, F::VSRC}) {
        d.set(f);
    }
    // The vertical rate is 9 bits where 0 means unknown; otherwise it is (v - 1) * 64 with a sign
    // bit, so v = 11 with the sign set gives -640 ft/min.
    const int32_t v = ((b[8] & 7) << 6) | (b[9] >> 2);
    if (v != 0) {
        d.vr = (v - 1) * 64 * (bit(b[8], 3) ? -1 : 1);
        d.set(F::VR);
    }
    const int factor = d.ssc ? 4 : 1;
    if (subtype <= 2) {
        if ((b[10] & 0x7F) != 0) {
            // The GNSS-minus-baro difference is 7 bits in 25-foot steps after subtracting 1, so 5
            // gives 100 feet; 0 leaves GNSS unset.
            d.gnss = ((b[10] & 0x7F) - 1) * 25 * (bit(b[10], 7) ? -1 : 1);
            d.set(F::GNSS);
        }
        const int e = ((b[5] & 3) << 8) | b[6];
        const int n = ((b[7] & 0x7F) << 3) | (b[8] >> 5);
        // If either component is missing, neither GS nor TT is set, but the common flags above are
        // already set and the frame still counts as decoded.
        if (e == 0 || n == 0) {
            return true;
        }
        const double east = (e - 1) * factor;
        const double north = (n - 1) * factor;
        // East 301 and north 401 (300 and 400 kt after subtracting 1) give a ground speed of 500
        // kt and a track of 90 - 53.13 = 36.87 degrees.
        d.gs = std::sqrt(east * east + north * north);
        d.tt = trackAngle(east, north, bit(b[5], 2), bit(b[7], 7));
        d.set(F::GS);
        d.set(F::TT);
        return true;
    }
    d.ast = static_cast<int32_t>(bit(b[7], 7));
    d.set(F::AST);
    // The heading is present only when its status bit is set. It is 10 bits in 360/1024-degree
    // steps, so 256 gives 90 degrees.
    if (bit(b[5], 2)) {
        d.hdg = (((b[5] & 3) << 8) | b[6]) * 360.0 / 1024;
        d.hab = true;
        d.set(F::HDG);
        d.set(F::HAB);
    }
    const int airspeed = ((b[7] & 0x7F) << 3) | (b[8] >> 5);
    if (airspeed != 0) {
        const int32_t knots = (airspeed - 1) * factor;
        // The airspeed is also copied into gs with the GS flag, so readers of GS receive an
        // airspeed for these subtypes.
        d.gs = knots;
        d.set(F::GS);
        if (d.ast) {
            d.tas = knots;
            d.set(F::TAS);
        } else {
            d.ias = knots;
            d.set(F::IAS);
        }
    }
    return true;
}

// Target state and status, version 1 (type code 29, subtype 0).
void decodeTargetState0(const uint8_t* b, ModesData& d) {
    // The altitude source is two bits split across bytes 4 and 5; 0 means no selected altitude is
    // read.
    d.mcps = ((b[4] & 1) << 1) | (b[5] >> 7);
    d.tat = static_cast<int32_t>(bit(b[5], 6));
    d.vmi = (b[5] >> 1) & 3;
    d.set(F::MCPS);
    d.set(F::TAT);
    d.set(F::VMI);
    if (d.mcps != 0) {
        const int32_t target = ((b[5] & 1) << 9) | (b[6] << 1) | (b[7] >> 7);
        // Targets of 1011 and up are dropped. Source 1 fills MCP and source 3 fills FMS, while
        // source 2 decodes no altitude. For example, 360 stores 350.
        if (target < 1011) {
            if (d.mcps == 1) {
                d.mcp = target - 10;
                d.set(F::MCP);
            } else if (d.mcps == 3) {
                d.fms = target - 10;
                d.set(F::FMS);
            }
        }
    }
    d.hda = (b[7] >> 5) & 3;
    d.set(F::HDA);
    // The angle is 9 bits. Only values below 360 are kept, and bit 3 of byte 8 decides whether the
    // angle is a track or a heading.
    if (d.hda != 0) {
        const int32_t angle = ((b[7] & 0x1F) << 4) | (b[8] >> 4);
        if (angle < 360) {
            if (bit(b[8], 3)) {
                d.ttrk = angle;
                d.set(F::TTRK);
            } else {
                d.thdg = angle;
                d.set(F::THDG);
            }
        }
    }
    d.hmi = (b[8] >> 1) & 3;
    // The bit is inverted here, so TCAS holds 1 when the bit is clear.
    d.tcas = 1 - static_cast<int32_t>(bit(b[10], 4));
    d.tcasrun = bit(b[10], 3);
    d.set(F::HMI);
    d.set(F::TCAS);
    d.set(F::TCASRUN);
}

// Target state and status, version 2 (type code 29, subtype 1).
void decodeTargetState1(const uint8_t* b, ModesData& d) {
    const int32_t selected = ((b[5] & 0x7F) << 4) | (b[6] >> 4);
    if (selected != 0) {
        // The selected altitude is 11 bits in 32-foot steps after subtracting 1, truncated to
        // hundreds: 1094 gives 1093 * 32 = 34976 feet, stored as 349.
        const int32_t hundreds = ((selected << 5) - 32) / 100;
        if (bit(b[5], 7)) {
            d.fms = hundreds;
            d.set(F::FMS);
        } else {
            d.mcp = hundreds;
            d.set(F::MCP);
        }
    }
    const int32_t setting = ((b[6] & 0xF) << 5) | (b[7] >> 3);
    if (setting != 0) {
        // The pressure setting is 9 bits in 0.8 mb steps from 800 after subtracting 1: 267 gives
        // 1012.8, stored as 1013.
        d.qnh = static_cast<int32_t>(roundHalfUp((setting - 1) * 0.8 + 800));
        d.set(F::QNH);
    }
    if (bit(b[7], 2)) {
        // A 9-bit angle in 180/256-degree steps: its top bit means 180 degrees or more.
        const uint32_t angle = (bit(b[7], 1) << 8) | ((b[7] & 1) << 7) | (b[8] >> 1);
        // For example, angle 256 gives 180 degrees.
        d.thdg = static_cast<int32_t>(roundHalfUp(angle * 180.0 / 256)) % 360;
        d.set(F::THDG);
    }
    // The four mode bits are read only when their status bit is set; otherwise their flags stay
    // clear.
    if (bit(b[9], 1)) {
        d.ap = bit(b[9], 0);
        d.vnav = bit(b[10], 7);
        d.ahold = bit(b[10], 6);
        d.appr = bit(b[10], 4);
        for (F f : {F::AP, F::VNAV, F::AHOLD, F::APPR}) {
            d.set(f);
        }
    }
    // TCAS is flagged for every version 2 message, with no status bit in front of it.
    d.tcas = static_cast<int32_t>(bit(b[10], 3));
    d.set(F::TCAS);
}

// The 56 bits of a Comm-B MB field, numbered 1 (the first byte's top bit) to 56.
class MbField {
  public:
    explicit MbField(const uint8_t* mb) {
        for (int i = 0; i < 7; ++i) {
            // The first byte ends up in the top bits, so bit 1 of the field is the top bit of
            // mb[0].
            bits = (bits << 8) | mb[i];
        }
    }
    uint32_t get(int first, int last) const {
        // The field is shifted right so that bit `last` lands at bit 0, then masked to last -
        // first + 1 bits; get(1, 4) returns the top four bits.
        return static_cast<uint32_t>((bits >> (56 - last)) & ((uint64_t{1} << (last - first + 1)) - 1));
    }
    bool bit(int n) const { return get(n, n) != 0; }
    // A two's complement value: sign bit, then the magnitude bits first..last.
    int32_t signedValue(int sign, int first, int last) const {
        const auto value = static_cast<int32_t>(get(first, last));
        // When the sign bit is set, 2^width is subtracted: 10 magnitude bits holding 1000 with the
        // sign set give 1000 - 1024 = -24.
        return bit(sign) ? value - (int32_t{1} << (last - first + 1)) : value;
    }

  private:
    uint64_t bits = 0;
};

// A status bit and the field (first..last bits, sign included) it vouches for.
struct StatusField {
    int status;
    int first;
    int last;
};

// A register fits when every field whose status is clear is all zero and it carries something:
// a status bit set, or content that no status bit vouches for (otherContent).
bool fitsRegister(const MbField& mb, std::initializer_list<StatusField> fields, bool otherContent = false) {
    // Any field with a clear status bit and nonzero content rejects the register. With no status
    // bit set and no otherContent, the register also fails, so an all-zero MB fits nothing.
    bool content = otherContent;
    for (const auto& field : fields) {
        if (mb.bit(field.status)) {
            content = true;
        } else if (mb.get(field.first, field.last) != 0) {
            return false;
        }
    }
    return content;
}

// Meteorological routine report. No status bit vouches for the temperature: its range decides,
// and an in-range temperature is content of its own (a report may carry nothing else).
bool decodeBds44(const MbField& mb, ModesData& d) {
    const uint32_t source = mb.get(1, 4);
    // The temperature is a 10-bit signed value in 0.25 °C steps, so the accepted range of -320 to
    // 240 is -80 to 60 °C.
    const int32_t temperature = mb.signedValue(24, 25, 34);
    if (source < 1 || source > 4 || temperature < -320 || temperature > 240 ||
        !fitsRegister(mb, {{5, 6, 23}, {35, 36, 46}, {47, 48, 49}, {50, 51, 56}}, true)) {
        return false;
    }
    if (mb.bit(5)) {
        d.wspd = static_cast<int32_t>(mb.get(6, 14));
        // The wind direction is 9 bits in 180/256-degree steps, truncated: 128 gives 90 degrees.
        d.wdir = static_cast<int32_t>((mb.get(15, 23) * 180) >> 8);
        d.set(F::WSPD);
        d.set(F::WDIR);
    }
    d.temp = temperature * 0.25;
    d.set(F::TEMP);
    d.set(F::BDS44);
    return true;
}

// Selected vertical intention.
bool decodeBds40(const MbField& mb, ModesData& d) {
    // Bits 40 to 47 and 52 to 53 must be zero for BDS 4,0 to fit.
    if (mb.get(40, 47) != 0 || mb.get(52, 53) != 0 ||
        !fitsRegister(mb, {{1, 2, 13}, {14, 15, 26}, {27, 28, 39}, {48, 49, 51}, {54, 55, 56}})) {
        return false;
    }
    auto selectedAltitude = [&](int status, int first, int32_t& out, F flag) {
        // The altitude is 12 bits in 16-foot steps. Only 101 to 49999 feet are accepted, and they
        // are stored truncated to hundreds: 2188 gives 35008 feet, stored as 350.
        const uint32_t feet = mb.get(first, first + 11) * 16;
        if (mb.bit(status) && feet >= 101 && feet <= 49999) {
            out = static_cast<int32_t>(feet / 100);
            d.set(flag);
        }
    };
    selectedAltitude(1, 2, d.mcp, F::MCP);
    selectedAltitude(14, 15, d.fms, F::FMS);
    if (mb.bit(27)) {
        // The setting is 0.1 mb steps from 800. It is kept only when strictly between 950 and
        // 1100, and the decimals are dropped.
        const double setting = mb.get(28, 39) * 0.1 + 800;
        if (setting > 950 && setting < 1100) {
            d.qnh = static_cast<int32_t>(setting);
            d.set(F::QNH);
        }
    }
    if (mb.bit(48)) {
        d.fcu = static_cast<int32_t>(mb.get(49, 51));
        d.set(F::FCU);
    }
    if (mb.bit(54)) {
        d.mcps = static_cast<int32_t>(mb.get(55, 56));
        d.set(F::MCPS);
    }
    d.set(F::BDS40);
    return true;
}

// An angle of a 10-bit signed field in 90/512-degree steps, whole degrees in [0, 360).
double wholeDegrees(const MbField& mb, int sign, int first, int last) {
    // The integer division truncates toward zero before negatives wrap: -100 gives -9000 / 512 =
    // -17, stored as 343.
    const int32_t degrees = mb.signedValue(sign, first, last) * 90 / 512;
    return degrees < 0 ? degrees + 360 : degrees;
}

// Track and turn report.
bool decodeBds50(const MbField& mb, ModesData& d) {
    if (!fitsRegister(mb, {{1, 2, 11}, {12, 13, 23}, {24, 25, 34}, {35, 36, 45}, {46, 47, 56}})) {
        return false;
    }
    if (mb.bit(1)) {
        // The roll is in 45/256-degree steps. Values of 30 degrees or more either way are dropped
        // while BDS50 still fits.
        const double roll = mb.signedValue(2, 3, 11) * 45.0 / 256;
        if (roll > -30 && roll < 30) {
            d.ra = roll;
            d.set(F::RA);
        }
    }
    if (mb.bit(12)) {
        d.tt = wholeDegrees(mb, 13, 14, 23);
        d.set(F::TT);
    }
    if (mb.bit(35)) {
        // The track rate is in 8/256-degree-per-second steps.
        d.tr = mb.signedValue(36, 37, 45) * 8.0 / 256;
        d.set(F::TR);
    }
    if (mb.bit(46)) {
        // True airspeed is in 2-knot steps and is kept only from 41 to 599.
        const auto tas = static_cast<int32_t>(mb.get(47, 56) * 2);
        if (tas >= 41 && tas <= 599) {
            d.tas = tas;
            d.set(F::TAS);
        }
    }
    d.set(F::BDS50);
    return true;
}

// Heading and speed report.
bool decodeBds60(const MbField& mb, ModesData& d) {
    if (!fitsRegister(mb, {{1, 2, 12}, {13, 14, 23}, {24, 25, 34}, {35, 36, 45}, {46, 47, 56}})) {
        return false;
    }
    if (mb.bit(1)) {
        d.hdg = wholeDegrees(mb, 2, 3, 12);
        d.hab = false;
        d.set(F::HDG);
        d.set(F::HAB);
    }
    if (mb.bit(13)) {
        const auto ias = static_cast<int32_t>(mb.get(14, 23));
        if (ias >= 41 && ias <= 599) {
            d.ias = ias;
            d.set(F::IAS);
        }
    }
    if (mb.bit(24)) {
        // Mach is in steps of 0.004 and stored times 1000, so 200 gives 800 (Mach 0.8); values of
        // 1000 and up are dropped.
        const auto mach = static_cast<int32_t>(mb.get(25, 34) * 4);
        if (mach < 1000) {
            d.mach = mach;
            d.set(F::MACH);
        }
    }
    d.set(F::BDS60);
    return true;
}

void decodeCommB(const uint8_t* b, ModesData& d) {
    const MbField mb(b + 4);
    // A decoder that rejects returns before writing anything, so a failed try leaves d unchanged.
    // The first register that fits wins, and later ones are not tried.
    if (decodeBds44(mb, d) || decodeBds40(mb, d) || decodeBds50(mb, d) || decodeBds60(mb, d)) {
        return;
    }
    // BDS 2,0 is recognised only by a first MB byte of 0x20, and only when none of the registers
    // above fit.
    if (b[4] == 0x20) {
        decodeIdentification(b, d);
        d.set(F::BDS20);
    }
}

}  // namespace

bool ModesDecoder::decode(const Message& message, ModesData& d) {
    // Clearing first means that every path, including a rejected frame, returns a record without
    // stale flags.
    d.clear();
    const uint8_t* b = message.data;
    const uint32_t length = message.length;
    if (b == nullptr || length < shortLength) {
        return false;
    }
    // df and receiveTime are written once seven bytes are present, so a frame rejected later still
    // carries them.
    d.receiveTime = message.receiveTime;
    d.df = b[0] >> 3;
    // DF 16 and higher need 14 bytes, so a 7-byte DF 17 is rejected.
    const uint32_t wanted = d.df < 16 ? shortLength : longLength;
    if (length != wanted) {
        return false;
    }
    switch (d.df) {
        case 0:
            // For these formats the address is overlaid on the parity, so icao receives the
            // residue rather than an announced address.
            d.icao = modesParityResidue(b, length);
            decodeAltitude13(b, d);
            decodeAirAirHeader(b, d);
            d.cc = bit(b[0], 1);
            d.set(F::CC);
            return true;
        case 4:
        case 20:
            d.icao = modesParityResidue(b, length);
            decodeSurveillanceHeader(b, d);
            decodeAltitude13(b, d);
            if (d.df == 20) {
                decodeCommB(b, d);
            }
            return true;
        case 5:
        case 21:
            d.icao = modesParityResidue(b, length);
            decodeSurveillanceHeader(b, d);
            decodeSquawk(field13(b), d);
            if (d.df == 21) {
                decodeCommB(b, d);
            }
            return true;
        case 11: {
            const uint32_t residue = modesParityResidue(b, length);
            // The DF 11 residue carries CL and IC. IC alone gives II, and CL 1 to 4 gives SI
            // stored as ic + 16 * cl, which must exceed 16: CL 1 with IC 5 gives 21.
            const uint32_t cl = (residue >> 4) & 7;
            const uint32_t ic = residue & 15;
            if (cl == 0 && ic != 0) {
                d.iisi = static_cast<int32_t>(ic);
                d.set(F::IISI);
            } else if (cl >= 1 && cl <= 4 && ic + 16 * cl > 16) {
                d.iisi = static_cast<int32_t>(ic + 16 * cl);
                d.set(F::IISI);
            }
            d.icao = address(b);
            decodeCapability(b, d);
            return true;
        }
        case 16:
            d.icao = modesParityResidue(b, length);
            decodeAirAirHeader(b, d);
            decodeAltitude13(b, d);
            return true;
        case 17:
            decodeCapability(b, d);
            return decodeExtendedSquitter(message, d);
        case 18:
            d.cf = b[0] & 7;
            d.set(F::CF);
            return decodeExtendedSquitter(message, d);
        case 19:
            decodeCapability(b, d);
            // DF 19 is decoded only when its AF field (stored in ca) is 0; any other AF value
            // returns false.
            return d.ca == 0 && decodeExtendedSquitter(message, d);
        default:
            return false;
    }
}

bool ModesDecoder::decodeExtendedSquitter(const Message& message, ModesData& d) {
    const uint8_t* b = message.data;
    d.icao = address(b);
    d.type = b[4] >> 3;
    const uint32_t type = d.type;

    if (d.df == 18) {
        bool hasImf = true;
        // The IMF bit sits in a different place per type code, and other type codes leave IMF
        // unset.
        if (type >= 5 && type <= 8) {
            d.imf = bit(b[6], 3);
        } else if (type == 19) {
            d.imf = bit(b[5], 7);
        } else if (type >= 9 && type <= 22) {
            d.imf = bit(b[4], 0);
        } else {
            hasImf = false;
        }
        if (hasImf) {
            d.set(F::IMF);
            if ((d.cf == 2 || d.cf == 3) && d.imf == 1) {
                // With CF 2 or 3 and IMF 1, the 12 bits from byte 1 and the top of byte 2 are read
                // as an identity code.
                decodeSquawk((uint32_t{b[1]} << 4) | (b[2] >> 4), d);  // a Mode A code in the address
            }
        }
    }
    // The type code is five bits, so it always indexes inside the 32-entry table.
    if (const int32_t nic = nicOfTypeCode[type]; nic >= 0) {
        d.nic = nic;
        d.set(F::NIC);
    }

    switch (type) {
        case 0:
            setGround(d, false);
            // Type 0 always means airborne, but the altitude is decoded only when its 12 bits are
            // nonzero.
            if (((b[5] << 4) | (b[6] >> 4)) != 0) {
                decodeAltitude12(b, d);
            }
            return true;
        case 1:
        case 2:
        case 3:
        case 4:
            decodeIdentification(b, d);
            // cat holds the type code (1 to 4) and cat2 the low three bits of byte 4.
            d.cat = static_cast<int32_t>(type);
            d.cat2 = b[4] & 7;
            d.set(F::CAT);
            d.set(F::CAT2);
            return true;
        case 5:
        case 6:
        case 7:
        case 8:
            return decodeSurfacePosition(message, d);
        case 19:
            return decodeVelocity(b, d);
        case 23:
            // Only subtype 7 carries an identity, and an identity of 0 is ignored.
            if ((b[4] & 7) == 7) {
                if (const uint32_t id = ((uint32_t{b[5]} << 5) | (b[6] >> 3)) & 0x1FFF; id != 0) {
                    decodeSquawk(id, d);
                }
            }
            return true;
        case 24:
        case 25:
        case 26:
        case 27:
            // These type codes report failure, but flags already set above (IMF and any squawk)
            // stay in the record.
            return false;
        case 28:
            // Subtype 1 carries the emergency state in three bits and a 13-bit identity. BDS61 is
            // flagged for every subtype.
            if ((b[4] & 7) == 1) {
                d.ps = b[5] >> 5;
                d.set(F::PS);
                if (const uint32_t id = ((b[5] & 0x1F) << 8) | b[6]; id != 0) {
                    decodeSquawk(id, d);
                }
            }
            d.set(F::BDS61);
            return true;
        case 29:
            // Subtypes 2 and 3 decode nothing yet still count as decoded.
            switch ((b[4] >> 1) & 3) {
                case 0:
                    decodeTargetState0(b, d);
                    break;
                case 1:
                    decodeTargetState1(b, d);
                    break;
                default:
                    break;
            }
            return true;
        case 30:
            d.set(F::FMT30);
            return true;
        case 31:
            d.set(F::BDS65);
            // Subtype 0 is airborne and subtype 1 is surface; other subtypes leave GR untouched.
            if ((b[4] & 7) <= 1) {
                setGround(d, (b[4] & 7) == 1);
            }
            d.hrd = bit(b[10], 2);
            d.set(F::HRD);
            return true;
        // This branch catches exactly type codes 9 to 18 and 20 to 22.
        default:  // 9 to 18 and 20 to 22: airborne position
            return decodeAirbornePosition(message, d);
    }
}

bool ModesDecoder::decodeSurfacePosition(const Message& message, ModesData& d) {
    const uint8_t* b = message.data;
    setGround(d, true);
    d.ts = bit(b[6], 3);
    d.set(F::TS);
    decodePosition(message, true, d);
    // surfaceSpeed writes d.gs directly. When it fails, gs keeps the 0 from clear and GS stays
    // unset.
    if (surfaceSpeed(((b[4] & 7) << 4) | (b[5] >> 4), d.gs)) {
        d.set(F::GS);
    }
    if (bit(b[5], 3)) {
        // The track is 7 bits in 360/128-degree steps, truncated: 32 gives 90 degrees.
        d.tt = ((((b[5] & 7) << 4) | (b[6] >> 4)) * 45) >> 4;
        d.set(F::TT);
    }
    return true;
}

bool ModesDecoder::decodeAirbornePosition(const Message& message, ModesData& d) {
    const uint8_t* b = message.data;
    setGround(d, false);
    if (d.type >= 20) {
        // Type codes 20 to 22 carry GNSS height as a raw 11-bit value (seven bits from byte 5,
        // four from byte 6), which is stored without conversion instead of ALTITUDE.
        d.hae = static_cast<int32_t>(((b[5] & 0xFE) << 3) | (b[6] >> 4));
        d.set(F::HAE);
    } else {
        decodeAltitude12(b, d);
    }
    decodePosition(message, false, d);
    // The two status bits: 1 sets PA, 2 sets ALRT and 3 sets SPI, and 0 sets nothing.
    switch ((b[4] >> 1) & 3) {
        case 1:
            d.pa = true;
            d.set(F::PA);
            break;
        case 2:
            d.alrt = true;
            d.set(F::ALRT);
            break;
        case 3:
            d.spi = true;
            d.set(F::SPI);
            break;
        default:
            break;
    }
    d.ts = bit(b[6], 3);
    d.set(F::TS);
    return true;
}

void ModesDecoder::decodePosition(const Message& message, bool surface, ModesData& d) {
    const uint8_t* b = message.data;
    CprFrame frame;
    frame.odd = bit(b[6], 2);
    // Latitude and longitude are 17-bit CPR values taken from bytes 6 to 10.
    frame.lat = ((b[6] & 3u) << 15) | (uint32_t{b[7]} << 7) | (b[8] >> 1);
    frame.lon = ((b[8] & 1u) << 16) | (uint32_t{b[9]} << 8) | b[10];
    frame.time = message.receiveTime;
    frame.surface = surface;
    d.cpr = frame.odd;
    d.set(F::CPR);

    GeoPosition reference;
    // A reference is used only when a receiver location exists and reports one; otherwise null is
    // passed.
    const bool haveReference =
        message.receiverLocation != nullptr && message.receiverLocation->get(reference.lat, reference.lon);
    GeoPosition position;
    // Failure leaves LAT and LON unset, but CPR is already flagged.
    if (!decodeCprPosition(d.icao, frame, haveReference ? &reference : nullptr, position)) {
        return;
    }
    d.lat = position.lat;
    d.lon = position.lon;
    d.set(F::LAT);
    d.set(F::LON);
    // Each decoded position is passed to addPosition, whether or not a reference was available.
    if (message.receiverLocation != nullptr) {
        message.receiverLocation->addPosition(position.lat, position.lon);
    }
}

bool ModesDecoder::decodeCprPosition(uint32_t icao, const CprFrame& frame, const GeoPosition* reference,
                                     GeoPosition& out) {
    // Any change of second purges, so a clock stepped backwards does not stop purging; ages are
    // distances in time either way, so a state from "the future" ages as well.
    const uint32_t time = frame.time;
    cprStates.expireOnNewSecond(time, [time](const CprEntry& entry) {
        // secondsBetween measures the gap either way, and entries idle longer than cprIdleLimit
        // are dropped.
        return secondsBetween(time, entry.state.lastTime) > cprIdleLimit;
    });
    const auto [entry, added] = cprStates.findOrAdd(icao);
    // A newly added address is seeded with this frame and yields no position until a later frame
    // updates that state.
    if (added) {
        pressureLog.note(cprStates);
        entry->state = CprState(icao, frame);
        return false;
    }
    // update combines the frame with the stored state (and the reference, under
    // checkReferenceDistance) and writes out on success.
    return entry->state.update(frame, reference, checkReferenceDistance, out);
}

void ModesDecoder::clearCprStates() {
    // After clearing, the next frame of every address seeds a new state and decodes no position.
    cprStates.clear();
}

}  // namespace vantrel

// ModesData: the decoded form of one Mode S, ADS-B or Comm-B frame. Two 64-bit presence-flag
// words say which fields hold a value; every field except the flag words, df, type, icao and
// receiveTime is meaningful only while its flag is set. A plain value type without heap members:
// the dispatcher reuses one record per frame (clear, fill, decode) and whatever keeps decoded
// data copies the record or the fields it needs. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// Presence flags. Values 0 to 63 are bits of the first flag word; values 64 and up are bits of the
// second word (value - 64). Each is named by the label the record prints for its field.
enum class ModesFlag : uint8_t {
    CALLSIGN = 0,
    CAT = 1,
    CAT2 = 2,
    FS = 3,
    CA = 4,
    CF = 5,
    DR = 6,
    UM = 7,
    SQUAWK = 8,
    LAT = 9,
    LON = 10,
    NIC = 11,
    NUCR = 12,
    ALTITUDE = 13,
    MBIT = 14,
    QBIT = 15,
    GNSS = 16,
    VSRC = 17,
    VR = 18,
    TT = 19,
    AST = 20,
    IAS = 21,
    TAS = 22,
    GS = 23,
    PA = 24,
    ACAS = 25,
    ALRT = 26,
    SPI = 27,
    GR = 28,
    IC = 29,
    IISI = 30,  // printed as II (value below 16) or SI (value - 16)
    SSC = 31,
    IFR = 32,
    TS = 33,
    RI = 34,
    CC = 35,
    CPR = 36,
    PS = 37,
    WDIR = 38,
    WSPD = 39,
    TEMP = 40,
    PRESSURE = 41,
    MCP = 42,
    MCPS = 43,
    FMS = 44,
    QNH = 45,
    FCU = 46,
    RA = 47,
    TR = 48,
    HAE = 49,
    HAB = 50,
    MACH = 51,
    HDG = 52,
    BDS20 = 53,  // flag-only bits: the kind of message that was decoded
    BDS40 = 54,
    BDS44 = 55,
    BDS50 = 56,
    BDS60 = 57,
    BDS61 = 58,  // aircraft status, type code 28
    BDS65 = 59,  // operational status, type code 31
    FMT30 = 60,  // type code 30
    HRD = 61,
    THDG = 62,
    TTRK = 63,
    AP = 64,
    VNAV = 65,
    AHOLD = 66,
    APPR = 67,
    TCAS = 68,
    TAT = 69,
    VMI = 70,
    HDA = 71,
    HMI = 72,
    TCASRUN = 73,
    SL = 74,
    IMF = 75,
    ANNOUNCED = 76,  // icao is the announced address and parity holds the frame's residue
};

// A flag's bit in the two flag words (flags, flags2) of a decoded frame or of a copy of its fields.
inline bool hasModesFlag(uint64_t flags, uint64_t flags2, ModesFlag flag) {
    const auto bit = static_cast<unsigned>(flag);
    return bit < 64 ? (flags >> bit) & 1 : (flags2 >> (bit - 64)) & 1;
}
inline void setModesFlag(uint64_t& flags, uint64_t& flags2, ModesFlag flag) {
    const auto bit = static_cast<unsigned>(flag);
    if (bit < 64) {
        flags |= uint64_t{1} << bit;
    } else {
        flags2 |= uint64_t{1} << (bit - 64);
    }
}

struct ModesData {
    static constexpr size_t maxCallsign = 8;

    uint64_t flags = 0;   // first flag word
    uint64_t flags2 = 0;  // second flag word
    uint32_t df = 0;      // downlink format, first byte >> 3
    uint32_t type = 0;    // ADS-B type code (DF 17, 18, 19)
    uint32_t icao = 0;    // announced address (DF 11, 17, 18, 19), else the parity residue

    std::array<char, maxCallsign + 1> callsign{};  // NUL-terminated, blanks trimmed
    uint8_t callsignLength = 0;

    int32_t cat = 0;           // identification type code 1 to 4 (emitter category set)
    int32_t cat2 = 0;          // emitter category within the set, 0 to 7
    int32_t fs = 0;            // flight status 0 to 7
    int32_t ca = 0;            // capability 0 to 7 (the AF field for DF 19)
    int32_t cf = 0;            // control field of DF 18
    int32_t dr = 0;            // downlink request
    int32_t um = 0;            // utility message
    uint32_t squawk = 0;       // four octal digits as four hexadecimal nibbles (7700 is 0x7700)
    double lat = 0;            // degrees, north positive
    double lon = 0;            // degrees, east positive, -180 to 180
    int32_t nic = 0;           // navigation integrity category from the position type code
    int32_t nucr = 0;          // velocity accuracy category
    int32_t altitude = 0;      // barometric altitude, feet
    int32_t mbit = 0;          // M bit of a 13-bit altitude code
    int32_t qbit = 0;          // Q bit of an altitude code
    int32_t gnss = 0;          // GNSS height minus barometric altitude, feet
    int32_t vsrc = 0;          // vertical rate source: 0 GNSS, 1 barometric
    int32_t vr = 0;            // vertical rate, feet per minute
    double tt = 0;             // track angle, degrees
    int32_t ast = 0;           // airspeed type: 0 indicated, 1 true
    int32_t ias = 0;           // indicated airspeed, knots
    int32_t tas = 0;           // true airspeed, knots
    double gs = 0;             // ground speed, knots
    bool pa = false;           // emergency squawk or permanent alert
    bool acas = false;         // alert bit of the flight status
    bool alrt = false;         // temporary alert of an airborne position
    bool spi = false;          // special position identification
    bool gr = false;           // on the ground
    int32_t ic = 0;            // intent change flag
    int32_t iisi = 0;          // DF 11 interrogator code: II below 16, SI + 16 from 16
    bool ssc = false;          // supersonic velocity subtype
    int32_t ifr = 0;           // IFR capability flag
    bool ts = false;           // time-synchronised position
    int32_t ri = 0;            // reply information (DF 0, 16)
    bool cc = false;           // cross-link capability (DF 0)
    bool cpr = false;          // CPR format: false even, true odd
    int32_t ps = 0;            // emergency/priority status
    int32_t wdir = 0;          // wind direction, whole degrees
    int32_t wspd = 0;          // wind speed, knots
    double temp = 0;           // static air temperature, degrees Celsius
    int32_t pressure = 0;      // static pressure
    int32_t mcp = 0;           // MCP/FCU selected altitude, hundreds of feet
    int32_t mcps = 0;          // target altitude source / vertical data source
    int32_t fms = 0;           // FMS selected altitude, hundreds of feet
    int32_t qnh = 0;           // barometric pressure setting, whole millibars
    int32_t fcu = 0;           // MCP/FCU mode bits (VNAV, altitude hold, APPR)
    double ra = 0;             // roll angle, degrees, negative = left wing down
    double tr = 0;             // track angle rate, degrees per second
    int32_t hae = 0;           // raw 11-bit altitude of a GNSS-height position
    bool hab = false;          // heading from an ADS-B airspeed message (true) or BDS 6,0
    int32_t mach = 0;          // Mach number times 1000
    double hdg = 0;            // heading, degrees
    bool hrd = false;          // horizontal reference direction of operational status
    int32_t thdg = 0;          // selected heading, degrees
    int32_t ttrk = 0;          // selected track, degrees
    bool ap = false;           // autopilot engaged
    bool vnav = false;         // VNAV mode
    bool ahold = false;        // altitude hold mode
    bool appr = false;         // approach mode
    int32_t tcas = 0;          // TCAS/ACAS operational
    int32_t tat = 0;           // target altitude type
    int32_t vmi = 0;           // vertical mode indicator
    int32_t hda = 0;           // horizontal data available/source
    int32_t hmi = 0;           // horizontal mode indicator
    bool tcasrun = false;      // resolution advisory active
    int32_t sl = 0;            // sensitivity level (DF 0, 16)
    uint32_t imf = 0;          // DF 18 address qualifier
    uint32_t parity = 0;       // residue of a DF 11, 17, 18, 19 frame, 0 when clean (ANNOUNCED flag)
    uint32_t receiveTime = 0;  // seconds since 1970; 0 marks a frame that was not decoded

    bool has(ModesFlag flag) const { return hasModesFlag(flags, flags2, flag); }
    void set(ModesFlag flag) { setModesFlag(flags, flags2, flag); }

    std::string_view callsignText() const { return {callsign.data(), callsignLength}; }
    // Stores up to maxCallsign characters and sets the CALLSIGN flag.
    void setCallsign(std::string_view text);

    // Zeroes the flag words, df, type, icao, receiveTime and every value field; keeps parity
    // (read only under the ANNOUNCED flag).
    void clear();

    // One line of debug text: "DF17 Type 4 ICAO: 4840D6 CALLSIGN KLM1023 ... RECEIVE TIME 0".
    std::string describe() const;
};

}  // namespace vantrel

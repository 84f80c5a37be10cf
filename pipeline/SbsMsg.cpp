#include "pipeline/SbsMsg.h"

#include "app/Logger.h"
#include "pipeline/Crc.h"
#include "pipeline/ModesFrameEncoder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vantrel {

namespace {

constexpr size_t shortFrame = 7;
constexpr size_t longFrame = 14;
constexpr double radiansPerDegree = 0.017453292519943295;

// First bytes: DF 17 with capability 4 (on the ground), 5 (airborne), 6 (either); DF 18 with
// control field 2 (a position found by multilateration).
constexpr uint8_t df17Ground = 0x8C;
constexpr uint8_t df17Airborne = 0x8D;
constexpr uint8_t df17Either = 0x8E;
constexpr uint8_t df18Mlat = 0x92;

constexpr uint8_t airbornePositionType = 11;
constexpr uint8_t mlatPositionType = 18;

// Largest values of the fields: 11 bits of 25-foot altitude steps, 10 bits of speed and 9 bits of
// vertical rate, each counted from 1 (0 says "no information").
constexpr double maxAltitudeSteps = 2047;
constexpr double maxSpeedCode = 1023;
constexpr double maxRateCode = 511;

bool refuse(const char* what, std::string_view field) {
    if (Logger::enabled(LOG_DEBUG)) {
        std::string text(what);
        text.append(field);
        Logger::log(LOG_DEBUG, text);
    }
    return false;
}

// Leading blanks and one "+" are skipped, as the standard number conversions skip them.
std::string_view numberText(std::string_view field) {
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    field.remove_prefix(first);
    if (field.size() > 1 && field[0] == '+' && field[1] != '-') {
        field.remove_prefix(1);
    }
    return field;
}

// The leading decimal integer of the field (the rest is ignored); false without digits or when
// it does not fit.
bool readInteger(std::string_view field, int64_t& value) {
    const std::string_view text = numberText(field);
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{};
}

// The leading hexadecimal number of the field; false without digits or beyond 32 bits.
bool readHex(std::string_view field, uint32_t& value) {
    const std::string_view text = numberText(field);
    return std::from_chars(text.data(), text.data() + text.size(), value, 16).ec == std::errc{};
}

// The leading decimal number of the field, with or without a fractional part ("12", "12.5"; an
// exponent is not read, so "1e3" reads 1); false without digits and for "nan" or "inf".
bool readNumber(std::string_view field, double& value) {
    const std::string_view text = numberText(field);
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    return result.ec == std::errc{} && std::isfinite(value);
}

// The value rounded half up, within [lowest, highest]: a field never wraps into its neighbours.
uint32_t roundedCode(double value, double lowest, double highest) {
    return static_cast<uint32_t>(std::clamp(std::floor(value + 0.5), lowest, highest));
}

// The parity field: CRC-24 of the bytes before it, exclusive-or the overlay (the address of an
// address/parity reply, 0 for a squitter or an all-call reply).
void writeParity(uint8_t* frame, size_t length, uint32_t overlay) {
    const uint32_t parity = modesCrc24(frame, static_cast<uint32_t>(length - 3)) ^ overlay;
    frame[length - 3] = static_cast<uint8_t>(parity >> 16);
    frame[length - 2] = static_cast<uint8_t>(parity >> 8);
    frame[length - 1] = static_cast<uint8_t>(parity);
}

// Altitude in 25-foot steps above -1000 feet, as the Q = 1 altitude fields carry it.
uint32_t altitudeSteps(double altitude) {
    return roundedCode((altitude + 1000) / 25, 0, maxAltitudeSteps);
}

// The 6-bit identification character set: "@" 0, "A" to "Z" 1 to 26, digits as themselves,
// anything else a blank.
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
        return static_cast<uint8_t>(c);
    }
    return 32;
}

// Surface movement code of a ground speed in knots (1 stopped, 124 at 175 knots or more).
uint32_t movementCode(double speed) {
    const auto step = [](double value, double cap) {
        return static_cast<uint32_t>(std::min(std::floor(value), cap));
    };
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

void logNoData(int transmissionType) {
    if (Logger::enabled(LOG_DEBUG)) {
        Logger::log(LOG_DEBUG, "SbsMsg::toAvr() MSG" + std::to_string(transmissionType) + " no data");
    }
}

// The decimal fields 11 to 16 of a line: where each goes and the values it may hold.
struct DecimalField {
    size_t index;
    SbsMsg::Field bit;
    double SbsMsg::*target;
    const char* refusal;
    double lowest;
    double highest;
};

constexpr double unbounded = std::numeric_limits<double>::max();

const DecimalField decimalFields[] = {
    {11, SbsMsg::Altitude, &SbsMsg::altitude, "SbsMsg() invalid Altitude ", -unbounded, unbounded},
    {12, SbsMsg::GroundSpeed, &SbsMsg::groundSpeed, "SbsMsg() invalid Ground Speed ", -unbounded, unbounded},
    {13, SbsMsg::Track, &SbsMsg::track, "SbsMsg() invalid track ", -unbounded, 360},
    {14, SbsMsg::Latitude, &SbsMsg::latitude, "SbsMsg() invalid Latitude ", -90, 90},
    {15, SbsMsg::Longitude, &SbsMsg::longitude, "SbsMsg() invalid Longitude ", -180, 180},
    {16, SbsMsg::VerticalRate, &SbsMsg::verticalRate, "SbsMsg() invalid Vertical Rate ", -unbounded,
     unbounded},
};

constexpr size_t callsignField = 10;
constexpr size_t squawkField = 17;

// The flag fields 18 to 21: true unless the text is "0".
struct FlagField {
    size_t index;
    SbsMsg::Field bit;
    bool SbsMsg::*target;
};

const FlagField flagFields[] = {
    {18, SbsMsg::Alert, &SbsMsg::alert},
    {19, SbsMsg::Emergency, &SbsMsg::emergency},
    {20, SbsMsg::Spi, &SbsMsg::spi},
    {21, SbsMsg::OnGround, &SbsMsg::onGround},
};

}  // namespace

bool SbsMsg::parse(const char* text, size_t length) {
    *this = SbsMsg{};
    const std::string_view line(text, length);
    std::array<std::string_view, fieldCount> fields{};
    size_t count = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        const size_t end = comma == std::string_view::npos ? line.size() : comma;
        if (count < fieldCount) {
            fields[count] = line.substr(start, end - start);
        }
        ++count;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }

    if (fields[0] != "MSG" && fields[0] != "MLAT") {
        return refuse("SbsMsg() raw message ", fields[0]);
    }
    isMlat = fields[0] == "MLAT";
    if (isMlat ? count < fieldCount : count != fieldCount) {
        return refuse("SbsMsg() invalid format ", line);
    }
    if (!parseFields(fields)) {
        *this = SbsMsg{};
        return false;
    }
    return true;
}

bool SbsMsg::parseFields(const std::array<std::string_view, fieldCount>& fields) {
    int64_t type = 0;
    if (!readInteger(fields[1], type) || type < 1 || type > 8) {
        return refuse("SbsMsg() invalid Transmission Type ", fields[1]);
    }
    transmissionType = static_cast<int>(type);
    if (!readHex(fields[4], hexIdent) || hexIdent == 0 || hexIdent > 0xFFFFFF) {
        return refuse("SbsMsg() invalid HexIdent ", fields[4]);
    }

    if (const std::string_view text = fields[callsignField]; !text.empty()) {
        callsignLength = static_cast<uint8_t>(std::min(text.size(), maxCallsign));
        std::copy_n(text.data(), callsignLength, callsign.begin());
        present |= Callsign;
    }
    for (const DecimalField& field : decimalFields) {
        const std::string_view text = fields[field.index];
        if (text.empty()) {
            continue;
        }
        double value = 0;
        if (!readNumber(text, value) || value < field.lowest || value > field.highest) {
            return refuse(field.refusal, text);
        }
        this->*field.target = value;
        present |= field.bit;
    }
    if (const std::string_view text = fields[squawkField]; !text.empty()) {
        if (!readHex(text, squawk)) {
            return refuse("SbsMsg() invalid Squawk ", text);
        }
        present |= Squawk;
    }
    for (const FlagField& field : flagFields) {
        const std::string_view text = fields[field.index];
        if (!text.empty()) {
            this->*field.target = text != "0";
            present |= field.bit;
        }
    }
    return true;
}

size_t SbsMsg::toAvr(FrameBytes& out) const {
    return isMlat ? toAvrMlat(out.data()) : toAvrMsg(out.data());
}

size_t SbsMsg::toAvrMsg(uint8_t* out) const {
    const bool hasPosition = has(Latitude) && has(Longitude);
    size_t written = 0;
    switch (transmissionType) {
        case 1:
            if (has(Callsign)) {
                written = encodeIdentification(out);
            }
            break;
        case 2:
            if (hasPosition) {
                written = encodeSurfacePosition(out, false);
                written += encodeSurfacePosition(out + written, true);
            }
            break;
        case 3:
            if (hasPosition && has(Altitude)) {
                written = encodeAirbornePosition(out, false);
                written += encodeAirbornePosition(out + written, true);
            } else if (!has(Latitude) && !has(Longitude)) {
                written = encodeAltitudeOnlyPosition(out);
            }
            break;
        case 4:
            if (has(GroundSpeed) && has(Track) && has(VerticalRate)) {
                written = encodeVelocity(out);
            }
            break;
        case 5:
            if (has(Altitude)) {
                written = encodeAltitudeReply(out);
            }
            break;
        case 6:
            if (has(Squawk)) {
                written = encodeIdentityReply(out);
            }
            break;
        case 7:
            if (has(Altitude) && has(OnGround)) {
                written = encodeLongAltitudeReply(out);
            }
            break;
        case 8:
            return encodeAllCallReply(out);
        default:
            return 0;
    }
    if (written == 0) {
        logNoData(transmissionType);
    }
    return written;
}

size_t SbsMsg::toAvrMlat(uint8_t* out) const {
    const bool hasPosition = has(Latitude) && has(Longitude);
    if (has(OnGround) && onGround && hasPosition) {
        const size_t even = encodeMlatSurfacePosition(out, false);
        return even + encodeMlatSurfacePosition(out + even, true);
    }
    size_t written = 0;
    if (has(Altitude) && hasPosition) {
        written = encodeMlatAirbornePosition(out, false);
        written += encodeMlatAirbornePosition(out + written, true);
    }
    if (has(GroundSpeed) && has(Track) && has(VerticalRate)) {
        written += encodeMlatVelocity(out + written);
    }
    return written;
}

size_t SbsMsg::encodeIdentification(uint8_t* out) const {
    std::memset(out, 0, longFrame);
    out[0] = has(OnGround) ? (onGround ? df17Ground : df17Airborne) : df17Either;
    encodeAddress(out);
    out[4] = 0x20;  // type code 4, emitter category 0
    uint64_t characters = 0;
    for (size_t i = 0; i < maxCallsign; ++i) {
        const char c = i < callsignLength ? callsign[i] : ' ';
        characters = (characters << 6) | identificationCharacter(c);
    }
    for (int i = 0; i < 6; ++i) {
        out[5 + i] = static_cast<uint8_t>(characters >> (40 - 8 * i));
    }
    writeParity(out, longFrame, 0);
    return longFrame;
}

size_t SbsMsg::encodeSurfacePosition(uint8_t* out, bool odd) const {
    return encodeSurfaceSquitter(out, df17Ground, odd);
}

size_t SbsMsg::encodeAirbornePosition(uint8_t* out, bool odd) const {
    return encodeAirborneSquitter(out, df17Airborne, airbornePositionType, odd);
}

size_t SbsMsg::encodeVelocity(uint8_t* out) const {
    return encodeVelocitySquitter(out, df17Either);
}

size_t SbsMsg::encodeMlatSurfacePosition(uint8_t* out, bool odd) const {
    return encodeSurfaceSquitter(out, df18Mlat, odd);
}

size_t SbsMsg::encodeMlatAirbornePosition(uint8_t* out, bool odd) const {
    return encodeAirborneSquitter(out, df18Mlat, mlatPositionType, odd);
}

size_t SbsMsg::encodeMlatVelocity(uint8_t* out) const {
    return encodeVelocitySquitter(out, df18Mlat);
}

size_t SbsMsg::encodeSurfaceSquitter(uint8_t* out, uint8_t firstByte, bool odd) const {
    std::memset(out, 0, longFrame);
    out[0] = firstByte;
    encodeAddress(out);
    out[4] = 0x38;  // type code 7
    encodeGroundMovement(out);
    encodeSurfaceTrack(out);
    encodeCpr(out, true, odd);
    writeParity(out, longFrame, 0);
    return longFrame;
}

size_t SbsMsg::encodeAirborneSquitter(uint8_t* out, uint8_t firstByte, uint8_t typeCode, bool odd) const {
    std::memset(out, 0, longFrame);
    out[0] = firstByte;
    encodeAddress(out);
    out[4] = static_cast<uint8_t>((typeCode << 3) | (surveillanceStatus() << 1));
    encodeAltitude(out);
    encodeCpr(out, false, odd);
    writeParity(out, longFrame, 0);
    return longFrame;
}

size_t SbsMsg::encodeAltitudeOnlyPosition(uint8_t* out) const {
    std::memset(out, 0, longFrame);
    out[0] = df17Airborne;
    encodeAddress(out);
    out[4] = static_cast<uint8_t>(surveillanceStatus() << 1);  // type code 0: no position
    if (has(Altitude)) {
        encodeAltitude(out);
    }
    writeParity(out, longFrame, 0);
    return longFrame;
}

size_t SbsMsg::encodeVelocitySquitter(uint8_t* out, uint8_t firstByte) const {
    std::memset(out, 0, longFrame);
    out[0] = firstByte;
    encodeAddress(out);
    out[4] = 0x99;  // type code 19, subtype 1 (ground speed)
    encodeVelocityFields(out);
    encodeVerticalRate(out);
    writeParity(out, longFrame, 0);
    return longFrame;
}

size_t SbsMsg::encodeAltitudeReply(uint8_t* out) const {
    std::memset(out, 0, shortFrame);
    out[0] = 0x20;  // DF 4
    encodeFlightStatus(out);
    encodeAltitudeCode(out);
    writeParity(out, shortFrame, hexIdent);
    return shortFrame;
}

size_t SbsMsg::encodeIdentityReply(uint8_t* out) const {
    std::memset(out, 0, shortFrame);
    out[0] = 0x28;  // DF 5
    encodeFlightStatus(out);
    // The Mode A code in the reply's bit order C1 A1 C2 A2 C4 A4 0 B1 D1 B2 D2 B4 D4.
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
    out[2] = static_cast<uint8_t>(code >> 8);
    out[3] = static_cast<uint8_t>(code);
    writeParity(out, shortFrame, hexIdent);
    return shortFrame;
}

size_t SbsMsg::encodeLongAltitudeReply(uint8_t* out) const {
    std::memset(out, 0, longFrame);
    out[0] = onGround ? 0x84 : 0x80;  // DF 16 with the vertical status bit
    out[1] = 0x04;                    // reply information 8
    encodeAltitudeCode(out);
    writeParity(out, longFrame, hexIdent);
    return longFrame;
}

size_t SbsMsg::encodeAllCallReply(uint8_t* out) const {
    std::memset(out, 0, shortFrame);
    out[0] = has(OnGround) ? (onGround ? 0x5C : 0x5D) : 0x5E;  // DF 11 with capability 4, 5 or 6
    encodeAddress(out);
    writeParity(out, shortFrame, 0);
    return shortFrame;
}

void SbsMsg::encodeAddress(uint8_t* frame) const {
    frame[1] = static_cast<uint8_t>(hexIdent >> 16);
    frame[2] = static_cast<uint8_t>(hexIdent >> 8);
    frame[3] = static_cast<uint8_t>(hexIdent);
}

void SbsMsg::encodeAltitude(uint8_t* frame) const {
    const uint32_t n = altitudeSteps(altitude);
    frame[5] = static_cast<uint8_t>(((n >> 3) & ~1u) | 1u);  // seven high bits, then Q = 1
    frame[6] = static_cast<uint8_t>((n & 0xF) << 4);
}

void SbsMsg::encodeAltitudeCode(uint8_t* frame) const {
    const uint32_t n = altitudeSteps(altitude);
    // M = 0 and Q = 1 between the 25-foot step bits.
    const uint32_t code = (n & 0xF) | 0x10 | ((n & 0x10) << 1) | ((n & 0x7E0) << 2);
    frame[2] = static_cast<uint8_t>(frame[2] | (code >> 8));
    frame[3] = static_cast<uint8_t>(code);
}

void SbsMsg::encodeCpr(uint8_t* frame, bool surface, bool odd) const {
    const CprCode code = vantrel::encodeCpr(latitude, longitude, odd, surface);
    frame[6] = static_cast<uint8_t>(frame[6] | (odd ? 0x04 : 0) | (code.lat >> 15));
    frame[7] = static_cast<uint8_t>(code.lat >> 7);
    frame[8] = static_cast<uint8_t>((code.lat << 1) | (code.lon >> 16));
    frame[9] = static_cast<uint8_t>(code.lon >> 8);
    frame[10] = static_cast<uint8_t>(code.lon);
}

void SbsMsg::encodeVelocityFields(uint8_t* frame) const {
    double angle = 0;  // degrees from the east-west axis towards the north-south one
    bool west = false;
    bool south = false;
    if (track >= 0 && track <= 90) {
        angle = 90 - track;
    } else if (track > 90 && track <= 180) {
        angle = track - 90;
        south = true;
    } else if (track > 180 && track <= 270) {
        angle = 270 - track;
        west = south = true;
    } else {
        angle = track - 270;
        west = true;
    }
    const double radians = angle * radiansPerDegree;
    const uint32_t northSouth = roundedCode(std::sin(radians) * groundSpeed + 1, 1, maxSpeedCode);
    const uint32_t eastWest = roundedCode(std::cos(radians) * groundSpeed + 1, 1, maxSpeedCode);
    frame[5] = static_cast<uint8_t>(frame[5] | (west ? 0x04 : 0) | (eastWest >> 8));
    frame[6] = static_cast<uint8_t>(eastWest);
    frame[7] = static_cast<uint8_t>((south ? 0x80 : 0) | (northSouth >> 3));
    frame[8] = static_cast<uint8_t>((northSouth & 7) << 5);
}

void SbsMsg::encodeVerticalRate(uint8_t* frame) const {
    frame[8] |= 0x10;  // barometric source
    double rate = verticalRate;
    if (rate < 0) {
        frame[8] |= 0x08;  // down
        rate = -rate;
    }
    const uint32_t code = roundedCode(rate / 64 + 1, 1, maxRateCode);
    frame[8] = static_cast<uint8_t>(frame[8] | (code >> 6));
    frame[9] = static_cast<uint8_t>(code << 2);
    frame[10] = 0;
}

void SbsMsg::encodeGroundMovement(uint8_t* frame) const {
    const uint32_t code = has(GroundSpeed) ? movementCode(groundSpeed) : 0;
    frame[4] = static_cast<uint8_t>(frame[4] | (code >> 4));
    frame[5] = static_cast<uint8_t>(frame[5] | ((code & 0xF) << 4));
}

void SbsMsg::encodeSurfaceTrack(uint8_t* frame) const {
    if (!has(Track)) {
        return;
    }
    // 128 steps to the circle; a negative track wraps like any angle.
    const auto steps = static_cast<int64_t>(std::floor(std::fmod(track, 360) * 128 / 360 + 0.5));
    const uint32_t t = static_cast<uint32_t>(steps) & 0x7F;
    frame[5] = static_cast<uint8_t>(frame[5] | 0x08 | (t >> 4));
    frame[6] = static_cast<uint8_t>((t & 0xF) << 4);
}

void SbsMsg::encodeFlightStatus(uint8_t* frame) const {
    const bool alerting = has(Alert) && alert;
    uint8_t status = 0;
    if (has(Spi) && spi) {
        status = alerting ? 4 : 5;
    } else if (has(OnGround)) {
        status = onGround ? (alerting ? 3 : 1) : (alerting ? 2 : 0);
    }
    frame[0] |= status;
}

uint8_t SbsMsg::surveillanceStatus() const {
    if (has(Emergency) && emergency) {
        return 1;
    }
    if (has(Alert) && alert) {
        return 2;
    }
    return has(Spi) && spi ? 3 : 0;
}

}  // namespace vantrel

/*
 * Reads one BaseStation text line into the fields of SbsMsg and turns those fields back into Mode
 * S frame bytes. parse splits the line on commas and checks the leading tag and the field count.
 * parseFields then checks each field whole and sets one bit in `present` for each optional field
 * it fills; any failure resets the whole object. toAvr picks the frames from the line kind and
 * transmission type, and asks the frame builder for each one, writing them back to back into the
 * caller's buffer. The decimal and flag fields are described by tables with member pointers, so
 * one loop serves each group.
 */
#include "pipeline/SbsMsg.h"

#include "core/Logger.h"
#include "pipeline/ModesFrameBuilder.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vantrel {

namespace {

// First bytes: DF 17 with capability 4 (on the ground), 5 (airborne), 6 (either); DF 18 with
// control field 2 (a position found by multilateration).
constexpr uint8_t df17Ground = 0x8C;
constexpr uint8_t df17Airborne = 0x8D;
constexpr uint8_t df17Either = 0x8E;
constexpr uint8_t df18Mlat = 0x92;

constexpr uint8_t airbornePositionType = 11;
constexpr uint8_t mlatPositionType = 18;

// Builds the message only when DEBUG is enabled, so refused lines cost no string work otherwise.
// It always returns false, so callers can write `return refuse(...)`.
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
    // A field of only blanks gives an empty view, which the conversion then rejects. Trailing
    // blanks are not skipped, so "12 " fails the whole-field check in readWhole.
    const size_t first = field.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    field.remove_prefix(first);
    // The plus is dropped only when something other than a minus follows it. "+-5" keeps its plus
    // and fails, and a lone "+" is kept and fails, since the conversion accepts no leading plus.
    if (field.size() > 1 && field[0] == '+' && field[1] != '-') {
        field.remove_prefix(1);
    }
    return field;
}

// Reads the whole number text: false when the conversion fails or leaves characters over.
template <typename Number, typename... Format>
bool readWhole(std::string_view field, Number& value, Format... format) {
    const std::string_view text = numberText(field);
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, format...);
    // The ptr check rejects leftovers such as "12abc". An out-of-range value fails through ec.
    return result.ec == std::errc{} && result.ptr == end;
}

// A decimal integer, the whole field.
bool readInteger(std::string_view field, int64_t& value) {
    return readWhole(field, value);
}

// A hexadecimal number of at most 32 bits, the whole field.
bool readHex(std::string_view field, uint32_t& value) {
    // A "0x" prefix is not accepted: "0x1A" converts only the "0" and fails on the leftover "x1A".
    // Values above 32 bits fail as out of range, and the caller applies the 24-bit limit.
    return readWhole(field, value, 16);
}

// A finite decimal number in the general notation ("12", "12.5", "1.25e1"), the whole field.
bool readNumber(std::string_view field, double& value) {
    // The conversion accepts "inf" and "nan", and isfinite is what refuses them.
    return readWhole(field, value, std::chars_format::general) && std::isfinite(value);
}

// A squawk: exactly four octal digits, kept as four nibbles ("7700" is 0x7700).
bool readSquawk(std::string_view field, uint32_t& value) {
    // This does not go through numberText, so blanks or a sign make the length or digit check
    // fail. value is left untouched on failure.
    if (field.size() != 4) {
        return false;
    }
    uint32_t nibbles = 0;
    for (const char c : field) {
        if (c < '0' || c > '7') {
            return false;
        }
        // Each digit becomes one nibble. For "1234": 0x1, then 0x12, then 0x123, then 0x1234. A
        // digit 8 or 9 is refused above.
        nibbles = (nibbles << 4) | static_cast<uint32_t>(c - '0');
    }
    value = nibbles;
    return true;
}

void logNoData(int transmissionType) {
    if (Logger::enabled(LOG_DEBUG)) {
        Logger::log(LOG_DEBUG, "SbsMsg::toAvr() MSG" + std::to_string(transmissionType) + " no data");
    }
}

// The decimal fields 11 to 16 of a line: where each goes and the values it may hold, those a
// Mode S frame can carry: altitudes of the 13-bit code (-1200 to 126750 feet), ground speeds
// within what a supersonic velocity report reaches (about 5800 knots), vertical rates of the
// 9-bit rate in 64-foot steps (at most 32640 feet a minute either way).
struct DecimalField {
    size_t index;
    SbsMsg::Field bit;
    // A member pointer, so the loop in parseFields writes any of the six doubles through
    // `this->*target`.
    double SbsMsg::*target;
    const char* refusal;
    // lowest and highest are inclusive: a track of 360 passes, and 360.5 is refused.
    double lowest;
    double highest;
};

// The fields are checked in table order, and the first one that fails decides which refusal is
// logged.
const DecimalField decimalFields[] = {
    {11, SbsMsg::Altitude, &SbsMsg::altitude, "SbsMsg() invalid Altitude ", -1200, 126750},
    {12, SbsMsg::GroundSpeed, &SbsMsg::groundSpeed, "SbsMsg() invalid Ground Speed ", 0, 6000},
    {13, SbsMsg::Track, &SbsMsg::track, "SbsMsg() invalid track ", 0, 360},
    {14, SbsMsg::Latitude, &SbsMsg::latitude, "SbsMsg() invalid Latitude ", -90, 90},
    {15, SbsMsg::Longitude, &SbsMsg::longitude, "SbsMsg() invalid Longitude ", -180, 180},
    {16, SbsMsg::VerticalRate, &SbsMsg::verticalRate, "SbsMsg() invalid Vertical Rate ", -32768, 32768},
};

constexpr size_t callsignField = 10;
constexpr size_t squawkField = 17;

// The flag fields 18 to 21: "-1" (as the writer puts it) or "1" set, "0" clear.
struct FlagField {
    size_t index;
    SbsMsg::Field bit;
    bool SbsMsg::*target;
    const char* refusal;
};

const FlagField flagFields[] = {
    {18, SbsMsg::Alert, &SbsMsg::alert, "SbsMsg() invalid Alert "},
    {19, SbsMsg::Emergency, &SbsMsg::emergency, "SbsMsg() invalid Emergency "},
    {20, SbsMsg::Spi, &SbsMsg::spi, "SbsMsg() invalid SPI "},
    {21, SbsMsg::OnGround, &SbsMsg::onGround, "SbsMsg() invalid IsOnGround "},
};

}  // namespace

// The object is reset first, so values from a line read earlier into the same object never leak
// into this one.
bool SbsMsg::parse(const char* text, size_t length) {
    *this = SbsMsg{};
    const std::string_view line(text, length);
    std::array<std::string_view, fieldCount> fields{};
    size_t count = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = line.find(',', start);
        const size_t end = comma == std::string_view::npos ? line.size() : comma;
        // Fields beyond fieldCount are only counted. For example, "MSG,1" gives count 2 and 20
        // empty views.
        if (count < fieldCount) {
            fields[count] = line.substr(start, end - start);
        }
        ++count;
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }

    // The comparison is exact and case-sensitive. An empty line yields one empty field and is
    // refused here.
    if (fields[0] != "MSG" && fields[0] != "MLAT") {
        return refuse("SbsMsg() raw message ", fields[0]);
    }
    isMlat = fields[0] == "MLAT";
    // An "MSG" line needs exactly 22 fields. An "MLAT" line needs at least 22, and anything after
    // the 22nd is ignored.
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
    // Fields 2, 3 and 5 to 9 are never read, so any text there passes.
    if (!readInteger(fields[1], type) || type < 1 || type > 8) {
        return refuse("SbsMsg() invalid Transmission Type ", fields[1]);
    }
    transmissionType = static_cast<int>(type);
    // The address must be 1 to 0xFFFFFF; a zero address is refused.
    if (!readHex(fields[4], hexIdent) || hexIdent == 0 || hexIdent > 0xFFFFFF) {
        return refuse("SbsMsg() invalid HexIdent ", fields[4]);
    }

    // An empty callsign leaves the Callsign bit clear. A non-empty one is copied as written,
    // spaces included.
    if (const std::string_view text = fields[callsignField]; !text.empty()) {
        if (text.size() > maxCallsign) {
            return refuse("SbsMsg() invalid Callsign ", text);
        }
        callsignLength = static_cast<uint8_t>(text.size());
        std::copy_n(text.data(), callsignLength, callsign.begin());
        present |= Callsign;
    }
    for (const DecimalField& field : decimalFields) {
        const std::string_view text = fields[field.index];
        // An empty field is skipped: its bit stays clear and its value stays 0.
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
        if (!readSquawk(text, squawk)) {
            return refuse("SbsMsg() invalid Squawk ", text);
        }
        present |= Squawk;
    }
    for (const FlagField& field : flagFields) {
        const std::string_view text = fields[field.index];
        if (text.empty()) {
            continue;
        }
        // Only these three exact texts are accepted. For example, " 1" or "true" is refused.
        if (text != "0" && text != "-1" && text != "1") {
            return refuse(field.refusal, text);
        }
        this->*field.target = text != "0";
        present |= field.bit;
    }
    return true;
}

size_t SbsMsg::toAvr(FrameBytes& out) const {
    // Both paths write into the fixed 42-byte buffer, which holds three long frames at most.
    return isMlat ? toAvrMlat(out.data()) : toAvrMsg(out.data());
}

size_t SbsMsg::toAvrMsg(uint8_t* out) const {
    const bool hasPosition = has(Latitude) && has(Longitude);
    size_t written = 0;
    switch (transmissionType) {
        case 1:
            if (has(Callsign)) {
                // The first byte is chosen by the same on-ground test that case 8 uses for its
                // capability.
                const uint8_t firstByte = has(OnGround) ? (onGround ? df17Ground : df17Airborne) : df17Either;
                written = buildIdentificationSquitter(out, {firstByte, hexIdent}, callsignText());
            }
            break;
        case 2:
            if (hasPosition) {
                written = encodeSurfacePositions(out, df17Ground);
            }
            break;
        case 3:
            if (hasPosition && has(Altitude)) {
                written = encodeAirbornePositions(out, df17Airborne, airbornePositionType);
            } else if (!has(Latitude) && !has(Longitude)) {
                written = buildAltitudeOnlySquitter(out, {df17Airborne, hexIdent}, surveillanceStatus(),
                                                    valueOf(Altitude, altitude));
            }
            break;
        case 4:
            // A velocity frame needs all three values; none of them is optional.
            if (has(GroundSpeed) && has(Track) && has(VerticalRate)) {
                written =
                    buildVelocitySquitter(out, {df17Either, hexIdent}, groundSpeed, track, verticalRate);
            }
            break;
        case 5:
            if (has(Altitude)) {
                written = buildSurveillanceReply(out, 4, flightStatus(), altitudeCode13(altitude), hexIdent);
            }
            break;
        case 6:
            if (has(Squawk)) {
                written = buildSurveillanceReply(out, 5, flightStatus(), identityCode(squawk), hexIdent);
            }
            break;
        case 7:
            if (has(Altitude) && has(OnGround)) {
                written = buildLongAltitudeReply(out, onGround, altitudeCode13(altitude), hexIdent);
            }
            break;
        case 8:
            // An all-call reply needs only the address, so this case returns directly and never
            // logs "no data".
            return buildAllCallReply(out, has(OnGround) ? (onGround ? 4 : 5) : 6, hexIdent);
        default:
            // This is reached only by an object whose type was never set by a successful parse.
            return 0;
    }
    // A single log point covers every case whose required fields were missing.
    if (written == 0) {
        logNoData(transmissionType);
    }
    return written;
}

size_t SbsMsg::toAvrMlat(uint8_t* out) const {
    const bool hasPosition = has(Latitude) && has(Longitude);
    // A ground position gives only the surface pair, so the velocity frame is skipped for such
    // lines.
    if (has(OnGround) && onGround && hasPosition) {
        return encodeSurfacePositions(out, df18Mlat);
    }
    size_t written = 0;
    if (has(Altitude) && hasPosition) {
        written = encodeAirbornePositions(out, df18Mlat, mlatPositionType);
    }
    if (has(GroundSpeed) && has(Track) && has(VerticalRate)) {
        // The velocity frame goes after any position pair. Position plus velocity gives 14 + 14 +
        // 14 = 42 bytes; velocity alone gives 14 at offset 0. When neither applies, 0 is returned
        // without a log line.
        written +=
            buildVelocitySquitter(out + written, {df18Mlat, hexIdent}, groundSpeed, track, verticalRate);
    }
    return written;
}

size_t SbsMsg::encodeSurfacePositions(uint8_t* out, uint8_t firstByte) const {
    size_t written = 0;
    // Each half is written at the offset after the previous one. Ground speed and track are
    // optional here and pass through valueOf.
    for (const bool odd : {false, true}) {
        written += buildSurfacePositionSquitter(out + written, {firstByte, hexIdent},
                                                valueOf(GroundSpeed, groundSpeed), valueOf(Track, track),
                                                latitude, longitude, odd);
    }
    return written;
}

size_t SbsMsg::encodeAirbornePositions(uint8_t* out, uint8_t firstByte, uint8_t typeCode) const {
    size_t written = 0;
    // altitude is passed as is: the callers reach this only after has(Altitude).
    for (const bool odd : {false, true}) {
        written += buildAirbornePositionSquitter(out + written, {firstByte, hexIdent}, typeCode,
                                                 surveillanceStatus(), altitude, latitude, longitude, odd);
    }
    return written;
}

// SPI takes precedence over the ground state: with SPI set the result is 4 when alerting,
// otherwise 5. With neither SPI nor OnGround present, the result is 0 even when alerting. On the
// ground without an alert, the result is 1.
uint8_t SbsMsg::flightStatus() const {
    const bool alerting = has(Alert) && alert;
    if (has(Spi) && spi) {
        return alerting ? 4 : 5;
    }
    if (has(OnGround)) {
        return onGround ? (alerting ? 3 : 1) : (alerting ? 2 : 0);
    }
    return 0;
}

// The order of the checks sets precedence: emergency, then alert, then SPI. A line with both alert
// and SPI set gives 2.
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

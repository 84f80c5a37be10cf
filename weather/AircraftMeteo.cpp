#include "weather/AircraftMeteo.h"

#include "core/Logger.h"
#include "core/SecondsClock.h"
#include "core/TextAppend.h"
#include "tracking/MagneticDeclination.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <variant>

namespace vantrel {

namespace {

using F = ModesFlag;

constexpr double radiansPerDegree = 0.017453292519943295;

constexpr uint64_t bit(F flag) {
    const auto n = static_cast<unsigned>(flag);
    return n < 64 ? uint64_t{1} << n : uint64_t{1} << (n - 64);
}

// The bits of flags of the first flag word.
consteval uint64_t bitsOf(std::initializer_list<F> flags) {
    uint64_t bits = 0;
    for (const F flag : flags) {
        const auto n = static_cast<unsigned>(flag);
        if (n >= 64) {
            throw "a flag of the second word";
        }
        bits |= uint64_t{1} << n;
    }
    return bits;
}

// A frame that brings one of the inputs (and holds them all after the merge) works out the
// temperature or the wind, unless it reports that value itself.
constexpr uint64_t temperatureInputs = bitsOf({F::TAS, F::MACH});
constexpr uint64_t temperatureReported = bitsOf({F::TEMP});
constexpr uint64_t windInputs = bitsOf({F::TAS, F::HDG, F::GS, F::TT});
constexpr uint64_t windReported = bitsOf({F::WDIR, F::WSPD});
// What any derived value is worked out from.
constexpr uint64_t derivedInputs = bitsOf({F::HDG}) | temperatureInputs | windInputs;

constexpr uint8_t noSlot = AircraftMeteo::seenSlotCount;

// The slot of a frame of each downlink format that has one of its own; ADS-B and Comm-B frames
// are told apart further.
constexpr auto slotOfFormat = [] {
    std::array<uint8_t, 32> slots{};
    slots.fill(noSlot);
    slots[0] = AircraftMeteo::seenDf0;
    slots[4] = AircraftMeteo::seenDf4;
    slots[5] = AircraftMeteo::seenDf5;
    slots[11] = AircraftMeteo::seenDf11;
    slots[16] = AircraftMeteo::seenDf16;
    return slots;
}();

// The slot of an ADS-B frame by type code and CPR format (0 none, 1 even, 2 odd): identification
// and velocity whatever the format, surface and airborne positions only with one.
constexpr auto slotOfAdsbType = [] {
    std::array<std::array<uint8_t, 3>, 32> slots{};
    for (unsigned type = 0; type < 32; ++type) {
        auto& s = slots[type];
        s = {noSlot, noSlot, noSlot};
        if (type >= 1 && type <= 4) {
            s = {AircraftMeteo::seenIdentification, AircraftMeteo::seenIdentification,
                 AircraftMeteo::seenIdentification};
        } else if (type >= 5 && type <= 8) {
            s = {noSlot, AircraftMeteo::seenSurfaceEven, AircraftMeteo::seenSurfaceOdd};
        } else if (type == 19) {
            s = {AircraftMeteo::seenVelocity, AircraftMeteo::seenVelocity, AircraftMeteo::seenVelocity};
        } else if (type >= 9 && type <= 22) {
            s = {noSlot, AircraftMeteo::seenAirborneEven, AircraftMeteo::seenAirborneOdd};
        }
    }
    return slots;
}();

// Fields a frame brings that the merge leaves alone: the track and the true airspeed live in
// their filters, the heading is corrected first, the flag-only bits say what kind of frame it was,
// and no row or estimate reads the others.
constexpr uint64_t notMerged = bit(F::TT) | bit(F::TAS) | bit(F::HDG) | bit(F::BDS20) | bit(F::BDS40) |
                               bit(F::BDS44) | bit(F::BDS50) | bit(F::BDS60) | bit(F::BDS61) | bit(F::BDS65) |
                               bit(F::FMT30) | bit(F::PRESSURE) | bit(F::CF) | bit(F::IISI) | bit(F::CPR) |
                               bit(F::THDG) | bit(F::TTRK);
constexpr uint64_t notMerged2 = bit(F::AP) | bit(F::VNAV) | bit(F::AHOLD) | bit(F::APPR) | bit(F::TCAS) |
                                bit(F::TAT) | bit(F::VMI) | bit(F::HDA) | bit(F::HMI) | bit(F::TCASRUN) |
                                bit(F::IMF) | bit(F::ANNOUNCED);

using D = ModesData;
using P = AircraftMeteo::Picture;
using Callsign = decltype(D::callsign);

// A field the merge copies: its place in a frame and in the picture, of one type.
template <typename T>
struct Places {
    T D::*from = nullptr;
    T P::*to = nullptr;
};

// Every field the merge copies, by the flag that says a frame brought it (the callsign is two
// places under one flag).
struct MergedField {
    F flag;
    std::variant<Places<bool>, Places<uint8_t>, Places<int32_t>, Places<uint32_t>, Places<double>,
                 Places<Callsign>>
        places;
};

template <typename T>
constexpr MergedField merged(F flag, T D::*from, T P::*to) {
    return {flag, Places<T>{from, to}};
}

constexpr MergedField mergedFields[] = {
    merged(F::CALLSIGN, &D::callsign, &P::callsign),
    merged(F::CALLSIGN, &D::callsignLength, &P::callsignLength),
    merged(F::CAT, &D::cat, &P::cat),
    merged(F::CAT2, &D::cat2, &P::cat2),
    merged(F::FS, &D::fs, &P::fs),
    merged(F::CA, &D::ca, &P::ca),
    merged(F::DR, &D::dr, &P::dr),
    merged(F::UM, &D::um, &P::um),
    merged(F::SQUAWK, &D::squawk, &P::squawk),
    merged(F::LAT, &D::lat, &P::lat),
    merged(F::LON, &D::lon, &P::lon),
    merged(F::NIC, &D::nic, &P::nic),
    merged(F::NUCR, &D::nucr, &P::nucr),
    merged(F::ALTITUDE, &D::altitude, &P::altitude),
    merged(F::MBIT, &D::mbit, &P::mbit),
    merged(F::QBIT, &D::qbit, &P::qbit),
    merged(F::GNSS, &D::gnss, &P::gnss),
    merged(F::VSRC, &D::vsrc, &P::vsrc),
    merged(F::VR, &D::vr, &P::vr),
    merged(F::AST, &D::ast, &P::ast),
    merged(F::IAS, &D::ias, &P::ias),
    merged(F::GS, &D::gs, &P::gs),
    merged(F::PA, &D::pa, &P::pa),
    merged(F::ACAS, &D::acas, &P::acas),
    merged(F::ALRT, &D::alrt, &P::alrt),
    merged(F::SPI, &D::spi, &P::spi),
    merged(F::GR, &D::gr, &P::gr),
    merged(F::IC, &D::ic, &P::ic),
    merged(F::SSC, &D::ssc, &P::ssc),
    merged(F::IFR, &D::ifr, &P::ifr),
    merged(F::TS, &D::ts, &P::ts),
    merged(F::RI, &D::ri, &P::ri),
    merged(F::CC, &D::cc, &P::cc),
    merged(F::PS, &D::ps, &P::ps),
    merged(F::WDIR, &D::wdir, &P::wdir),
    merged(F::WSPD, &D::wspd, &P::wspd),
    merged(F::TEMP, &D::temp, &P::temp),
    merged(F::MCP, &D::mcp, &P::mcp),
    merged(F::MCPS, &D::mcps, &P::mcps),
    merged(F::FMS, &D::fms, &P::fms),
    merged(F::QNH, &D::qnh, &P::qnh),
    merged(F::FCU, &D::fcu, &P::fcu),
    merged(F::RA, &D::ra, &P::ra),
    merged(F::TR, &D::tr, &P::tr),
    merged(F::HAE, &D::hae, &P::hae),
    merged(F::HAB, &D::hab, &P::hab),
    merged(F::MACH, &D::mach, &P::mach),
    merged(F::HRD, &D::hrd, &P::hrd),
    merged(F::SL, &D::sl, &P::sl),
};

constexpr unsigned flagCount = static_cast<unsigned>(F::ANNOUNCED) + 1;

// The places of the merged fields of one type, by flag, and the bits of those flags in each
// flag word: a frame's fields are copied by a look-up each, not a jump.
template <typename T>
struct FieldPlaces {
    uint64_t bits[2] = {0, 0};
    std::array<T D::*, flagCount> from{};
    std::array<T P::*, flagCount> to{};
};

template <typename T>
constexpr FieldPlaces<T> placesOf() {
    FieldPlaces<T> places;
    for (const MergedField& field : mergedFields) {
        if (const auto* place = std::get_if<Places<T>>(&field.places)) {
            const auto n = static_cast<unsigned>(field.flag);
            places.from[n] = place->from;
            places.to[n] = place->to;
            places.bits[n / 64] |= bit(field.flag);
        }
    }
    return places;
}

// Every flag is either merged or left alone.
constexpr bool everyFlagMergedOrLeftAlone() {
    uint64_t merged[2] = {0, 0};
    for (const MergedField& field : mergedFields) {
        merged[static_cast<unsigned>(field.flag) / 64] |= bit(field.flag);
    }
    constexpr uint64_t secondWord = (uint64_t{1} << (flagCount - 64)) - 1;
    return (merged[0] & notMerged) == 0 && (merged[1] & notMerged2) == 0 &&
           (merged[0] | notMerged) == ~uint64_t{0} && (merged[1] | notMerged2) == secondWord;
}
static_assert(everyFlagMergedOrLeftAlone());

// Copies the fields of type T whose flags are bits of the flag word (0 or 1) given.
template <typename T, unsigned word>
void copyFieldsOf(uint64_t bits, const ModesData& from, P& to) {
    static constexpr FieldPlaces<T> places = placesOf<T>();
    for (bits &= places.bits[word]; bits != 0; bits &= bits - 1) {
        const unsigned n = 64 * word + static_cast<unsigned>(std::countr_zero(bits));
        to.*places.to[n] = from.*places.from[n];
    }
}

template <unsigned word>
void copyWordFields(uint64_t bits, const ModesData& from, P& to) {
    copyFieldsOf<bool, word>(bits, from, to);
    copyFieldsOf<uint8_t, word>(bits, from, to);
    copyFieldsOf<int32_t, word>(bits, from, to);
    copyFieldsOf<uint32_t, word>(bits, from, to);
    copyFieldsOf<double, word>(bits, from, to);
    copyFieldsOf<Callsign, word>(bits, from, to);
}

// The row's writer: every field followed by ":".
class RowText {
  public:
    explicit RowText(std::string& out) : out(out) {}

    void end() { out.push_back(':'); }
    void text(std::string_view s) {
        out.append(s);
        end();
    }
    void decimal(bool present, int64_t value) {
        if (present) {
            appendDecimal(out, value);
        }
        end();
    }
    void unsignedDecimal(bool present, uint64_t value) {
        if (present) {
            appendUnsigned(out, value);
        }
        end();
    }
    void fixed(bool present, double value, int decimals) {
        if (present) {
            appendFixed(out, value, decimals);
        }
        end();
    }
    void yesNo(bool present, bool value) { text(present ? (value ? "1" : "0") : ""); }

    std::string& out;
};

// "D", "C", "B" or "A" for the emitter category sets 1 to 4, then the category in the set (1 to
// 7) or "-"; nothing for another set.
void writeCategory(const P& d, RowText& row) {
    if (d.has(F::CAT) && d.cat >= 1 && d.cat <= 4) {
        row.out.push_back("DCBA"[d.cat - 1]);
        if (d.has(F::CAT2) && d.cat2 >= 1 && d.cat2 <= 7) {
            appendDecimal(row.out, d.cat2);
        } else {
            row.out.push_back('-');
        }
    }
    row.end();
}

// "G" on the ground, else "F" (at or above 5000 feet) or "A", and the altitude in hundreds of
// feet, at least three digits; at or below sea level "A000".
void writeAltitudeClass(const P& d, RowText& row) {
    if (d.has(F::GR) && d.gr) {
        row.out.push_back('G');
    } else if (d.has(F::ALTITUDE)) {
        row.out.push_back(d.altitude >= 5000 ? 'F' : 'A');
        const int32_t hundreds = std::max(d.altitude / 100, 0);
        if (hundreds < 100) {
            row.out.append(hundreds < 10 ? "00" : "0");
        }
        appendDecimal(row.out, hundreds);
    }
    row.end();
}

// The vertical rate in hundreds of feet per minute with its sign: "+12", "-3", "0".
void writeVerticalRateHundreds(const P& d, RowText& row) {
    if (d.has(F::VR)) {
        const int32_t hundreds = d.vr / 100;
        if (hundreds > 0) {
            row.out.push_back('+');
        }
        appendDecimal(row.out, hundreds);
    }
    row.end();
}

}  // namespace

void AircraftMeteo::update(const ModesData& frame) {
    if (picture.receiveTime == 0) {
        picture.address = frame.icao;
    }
    picture.receiveTime = frame.receiveTime;
    noteFrameKind(frame);
    merge(frame);
    // Most frames bring nothing the derived values are made from: one test lets them go.
    if ((frame.flags & derivedInputs) == 0) {
        return;
    }
    if (frame.has(F::HDG)) {
        updateHeading(frame);
    }
    if (takesTemperature(frame)) {
        updateTemperature();
    }
    if (takesWind(frame)) {
        updateWind();
    }
}

void AircraftMeteo::noteFrameKind(const ModesData& frame) {
    const uint32_t t = frame.receiveTime;
    const uint32_t df = frame.df;
    uint8_t slot = noSlot;
    if (df >= 17 && df <= 19) {
        picture.lastAdsbDf = static_cast<uint8_t>(df);
        const unsigned cprFormat = frame.has(F::CPR) ? 1 + frame.cpr : 0;
        slot = frame.type < 32 ? slotOfAdsbType[frame.type][cprFormat] : noSlot;
    } else if (df == 20 || df == 21) {
        // The Comm-B kind of the reply: the first that holds.
        const int offset = df == 20 ? 0 : seenDf21Bds20 - seenDf20Bds20;
        if (frame.has(F::BDS20)) {
            slot = seenDf20Bds20 + offset;
        } else if (frame.has(F::BDS40)) {
            slot = seenDf20Bds40 + offset;
            picture.seenBds40 = true;
        } else if (frame.has(F::BDS50)) {
            slot = seenDf20Bds50 + offset;
            picture.seenBds50 = true;
        } else if (frame.has(F::BDS60)) {
            slot = seenDf20Bds60 + offset;
            picture.seenBds60 = true;
        }
    } else if (df < 32) {
        slot = slotOfFormat[df];
    }
    if (slot != noSlot) {
        picture.seenTimes[slot] = t;
    }
    if ((frame.flags & bitsOf({F::BDS61, F::BDS65, F::FMT30})) == 0) {
        return;
    }
    if (frame.has(F::BDS61)) {
        picture.seenTimes[seenAircraftStatus] = t;
        picture.seenBds61 = true;
    }
    if (frame.has(F::BDS65)) {
        picture.seenTimes[seenOperationalStatus] = t;
        picture.seenBds65 = true;
    }
    if (frame.has(F::FMT30)) {
        picture.seenTimes[seenTypeCode30] = t;
        picture.seenFmt30 = true;
    }
}

void AircraftMeteo::merge(const ModesData& frame) {
    const uint64_t merged = frame.flags & ~notMerged;
    const uint64_t merged2 = frame.flags2 & ~notMerged2;
    copyWordFields<0>(merged, frame, picture);
    picture.flags |= merged;
    // Few frames have a field of the second word, which lies apart from the first.
    if (merged2 != 0) {
        copyWordFields<1>(merged2, frame, picture);
        picture.flags2 |= merged2;
    }
    // The filters hold the current values; the flags say they were delivered. The result of a
    // filter is not looked at: a rejected value leaves the last accepted one.
    if (frame.has(F::TT)) {
        trackFilter.accept(frame.tt);
        picture.set(F::TT);
    }
    if (frame.has(F::TAS)) {
        tasFilter.accept(frame.tas);
        picture.set(F::TAS);
    }
}

void AircraftMeteo::updateHeading(const ModesData& frame) {
    double heading = frame.hdg;
    // With a position, a heading is magnetic unless the aircraft says it reports true headings;
    // the declination there is logged for either kind.
    if (picture.has(F::LAT) && picture.has(F::LON)) {
        const double declination = magneticDeclinationAt(picture.lat, picture.lon);
        if (!(picture.has(F::HRD) && !picture.hrd)) {
            heading += declination;
            if (heading > 360) {
                heading -= 360;
            } else if (heading < 0) {
                heading += 360;
            }
        }
        if (Logger::enabled(LOG_DEBUG)) {
            std::string line = debugPrefix();
            line.append(" HDG ");
            appendGeneral(line, frame.hdg, 6);
            line.append(" MagneticDeclination ");
            appendGeneral(line, declination * radiansPerDegree, 6);
            Logger::log(LOG_DEBUG, line);
        }
    }
    headingFilter.accept(heading);
    picture.set(F::HDG);
}

bool AircraftMeteo::takesTemperature(const ModesData& frame) const {
    // A frame that reports the temperature itself is taken as it came.
    return (frame.flags & temperatureReported) == 0 && (frame.flags & temperatureInputs) != 0 &&
           (picture.flags & temperatureInputs) == temperatureInputs && picture.mach != 0;
}

void AircraftMeteo::updateTemperature() {
    // The speed of sound in knots is 38.975 times the square root of the temperature in kelvin.
    const double ratio = tasFilter.lastAccepted() * 1000.0 / (picture.mach * 38.975);
    const double celsius = ratio * ratio - 273.15;
    if (!(celsius > -80.0 && celsius < -10.0)) {
        return;
    }
    picture.temp = celsius;
    picture.set(F::TEMP);
    if (Logger::enabled(LOG_DEBUG)) {
        std::string line = debugPrefix();
        line.append(" TAS ");
        appendDecimal(line, tasFilter.lastAccepted());
        line.append(" MACH ");
        appendDecimal(line, picture.mach);
        line.append(" TEMPC ");
        appendGeneral(line, celsius, 6);
        Logger::log(LOG_DEBUG, line);
    }
}

bool AircraftMeteo::takesWind(const ModesData& frame) const {
    // A frame that reports the wind itself is taken as it came.
    return (frame.flags & windReported) == 0 && (frame.flags & windInputs) != 0 &&
           (picture.flags & windInputs) == windInputs;
}

void AircraftMeteo::updateWind() {
    // The wind is the difference of the air vector (true airspeed along the heading) and the
    // ground vector (ground speed along the track).
    const double air = tasFilter.lastAccepted();
    const double ground = picture.gs;
    const double heading = headingFilter.lastAccepted();
    const double track = trackFilter.lastAccepted();
    const double angle = (heading - track) * radiansPerDegree;
    const double halfSine = std::sin(angle / 2);
    const double squared = 4 * air * ground * halfSine * halfSine + (air - ground) * (air - ground);
    const bool debug = Logger::enabled(LOG_DEBUG);
    auto debugLine = [&](const char* label, double value) {
        std::string line = debugPrefix();
        line.append(" GS ");
        appendGeneral(line, ground, 6);
        line.append(" TAS ");
        appendDecimal(line, tasFilter.lastAccepted());
        line.append(" TT ");
        appendGeneral(line, track, 6);
        line.append(" HDG ");
        appendGeneral(line, heading, 6);
        line.append(label);
        appendGeneral(line, value, 6);
        Logger::log(LOG_DEBUG, line);
    };
    if (squared >= 0) {
        const double speed = std::sqrt(squared);
        if (speed > 0 && speed < 180) {
            picture.wspd = static_cast<int32_t>(speed);
            picture.set(F::WSPD);
            if (debug) {
                debugLine(" WSPD ", speed);
            }
        }
    }
    // The direction follows the present vectors once a wind speed is held.
    if (!picture.has(F::WSPD)) {
        return;
    }
    double direction =
        std::atan2(air * std::sin(angle), air * std::cos(angle) - ground) + track * radiansPerDegree;
    if (direction < 0) {
        direction += 2 * std::numbers::pi;
    }
    if (direction > 2 * std::numbers::pi) {
        direction -= 2 * std::numbers::pi;
    }
    picture.wdir = static_cast<int32_t>(direction / radiansPerDegree);
    picture.set(F::WDIR);
    if (debug) {
        debugLine(" WDIR ", picture.wdir);
    }
}

std::string AircraftMeteo::debugPrefix() const {
    std::string line = "ICAO ";
    appendHex(line, picture.address, 6);
    line.push_back(':');
    return line;
}

void AircraftMeteo::writeTableRow(uint32_t now, std::string_view stationId, std::string& out) const {
    const P& d = picture;
    RowText row(out);
    appendHex(out, d.address, 6);
    row.end();
    writeCategory(d, row);
    row.text(d.has(F::CALLSIGN) ? d.callsignText() : std::string_view());
    row.decimal(d.has(F::FS), d.fs);
    row.decimal(d.has(F::CA), d.ca);
    row.decimal(d.has(F::DR), d.dr);
    row.decimal(d.has(F::UM), d.um);
    if (d.has(F::SQUAWK)) {
        appendHex(out, d.squawk, 4);
    }
    row.end();
    row.fixed(d.has(F::LAT), d.lat, 6);
    row.fixed(d.has(F::LON), d.lon, 6);
    row.decimal(d.has(F::NIC), d.nic);
    row.decimal(d.has(F::NUCR), d.nucr);
    writeAltitudeClass(d, row);
    row.decimal(d.has(F::ALTITUDE), d.altitude);
    row.decimal(d.has(F::MBIT), d.mbit);
    row.text(d.has(F::QBIT) ? (d.qbit == 0 ? "1" : "0") : "");  // written inverted
    row.decimal(d.has(F::GNSS), d.gnss);
    row.decimal(d.has(F::HAE), d.hae);
    row.decimal(d.has(F::VSRC), d.vsrc);
    row.decimal(d.has(F::VR), d.vr);
    writeVerticalRateHundreds(d, row);
    row.yesNo(d.has(F::HAB), d.hab);
    row.fixed(d.has(F::TT), trackFilter.lastAccepted(), 0);
    row.fixed(d.has(F::HDG), headingFilter.lastAccepted(), 0);
    row.decimal(d.has(F::AST), d.ast);
    row.decimal(d.has(F::IAS), d.ias);
    row.decimal(d.has(F::TAS), tasFilter.lastAccepted());
    row.fixed(d.has(F::GS), d.gs, 0);
    row.decimal(d.has(F::MACH), d.mach);
    row.decimal(d.has(F::MCPS), d.mcps);
    row.fixed(d.has(F::RA), d.ra, 0);
    row.fixed(d.has(F::TR), d.tr, 0);
    row.decimal(d.has(F::MCP), d.mcp);
    row.decimal(d.has(F::FMS), d.fms);
    row.decimal(d.has(F::QNH), d.qnh);
    row.decimal(d.has(F::FCU), d.fcu);
    row.yesNo(d.has(F::PA), d.pa);
    row.yesNo(d.has(F::PS), d.ps != 0);
    row.yesNo(d.has(F::ACAS), d.acas);
    row.yesNo(d.has(F::ALRT), d.alrt);
    row.yesNo(d.has(F::SPI), d.spi);
    row.yesNo(d.has(F::GR), d.gr);
    row.decimal(d.has(F::IC), d.ic);
    row.yesNo(d.has(F::SSC), d.ssc);
    row.decimal(d.has(F::IFR), d.ifr);
    row.yesNo(d.has(F::TS), d.ts);
    row.decimal(d.has(F::RI), d.ri);
    row.yesNo(d.has(F::CC), d.cc);
    row.decimal(d.has(F::SL), d.sl);
    row.unsignedDecimal(d.lastAdsbDf != 0, d.lastAdsbDf);
    for (const bool seen : {d.seenBds40, d.seenBds50, d.seenBds60, d.seenBds65, d.seenFmt30, d.seenBds61}) {
        row.yesNo(true, seen);
    }
    row.decimal(d.has(F::WDIR), d.wdir);
    row.decimal(d.has(F::WSPD), d.wspd);
    row.fixed(d.has(F::TEMP), d.temp, 0);
    for (const uint32_t seen : d.seenTimes) {
        row.unsignedDecimal(seen != 0, ageInSeconds(seen, now));
    }
    row.unsignedDecimal(true, d.receiveTime);
    row.unsignedDecimal(true, expireSeconds - std::min(ageInSeconds(d.receiveTime, now), expireSeconds));
    out.append(stationId);
    out.append("\r\n");
}

}  // namespace vantrel

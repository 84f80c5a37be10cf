#include "weather/AircraftMeteo.h"

#include "core/Logger.h"
#include "core/SecondsClock.h"
#include "core/TextAppend.h"
#include "tracking/MagneticDeclination.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace vantrel {

namespace {

using F = ModesFlag;

constexpr double radiansPerDegree = 0.017453292519943295;

constexpr uint64_t bit(F flag) {
    const auto n = static_cast<unsigned>(flag);
    return n < 64 ? uint64_t{1} << n : uint64_t{1} << (n - 64);
}

// Fields a frame brings that the merge leaves alone: the track and the true airspeed live in
// their filters, the heading is corrected first, the static pressure is not kept, and the
// flag-only bits say what kind of frame it was.
constexpr uint64_t notMerged = bit(F::TT) | bit(F::TAS) | bit(F::HDG) | bit(F::PRESSURE) | bit(F::BDS20) |
                               bit(F::BDS40) | bit(F::BDS44) | bit(F::BDS50) | bit(F::BDS60) | bit(F::BDS61) |
                               bit(F::BDS65) | bit(F::FMT30);
constexpr uint64_t notMerged2 = bit(F::IMF) | bit(F::ANNOUNCED);

// Copies the value of one field.
void copyField(F flag, const ModesData& from, ModesData& to) {
    switch (flag) {
        case F::CALLSIGN:
            to.callsign = from.callsign;
            to.callsignLength = from.callsignLength;
            break;
        case F::CAT:
            to.cat = from.cat;
            break;
        case F::CAT2:
            to.cat2 = from.cat2;
            break;
        case F::FS:
            to.fs = from.fs;
            break;
        case F::CA:
            to.ca = from.ca;
            break;
        case F::CF:
            to.cf = from.cf;
            break;
        case F::DR:
            to.dr = from.dr;
            break;
        case F::UM:
            to.um = from.um;
            break;
        case F::SQUAWK:
            to.squawk = from.squawk;
            break;
        case F::LAT:
            to.lat = from.lat;
            break;
        case F::LON:
            to.lon = from.lon;
            break;
        case F::NIC:
            to.nic = from.nic;
            break;
        case F::NUCR:
            to.nucr = from.nucr;
            break;
        case F::ALTITUDE:
            to.altitude = from.altitude;
            break;
        case F::MBIT:
            to.mbit = from.mbit;
            break;
        case F::QBIT:
            to.qbit = from.qbit;
            break;
        case F::GNSS:
            to.gnss = from.gnss;
            break;
        case F::VSRC:
            to.vsrc = from.vsrc;
            break;
        case F::VR:
            to.vr = from.vr;
            break;
        case F::AST:
            to.ast = from.ast;
            break;
        case F::IAS:
            to.ias = from.ias;
            break;
        case F::GS:
            to.gs = from.gs;
            break;
        case F::PA:
            to.pa = from.pa;
            break;
        case F::ACAS:
            to.acas = from.acas;
            break;
        case F::ALRT:
            to.alrt = from.alrt;
            break;
        case F::SPI:
            to.spi = from.spi;
            break;
        case F::GR:
            to.gr = from.gr;
            break;
        case F::IC:
            to.ic = from.ic;
            break;
        case F::IISI:
            to.iisi = from.iisi;
            break;
        case F::SSC:
            to.ssc = from.ssc;
            break;
        case F::IFR:
            to.ifr = from.ifr;
            break;
        case F::TS:
            to.ts = from.ts;
            break;
        case F::RI:
            to.ri = from.ri;
            break;
        case F::CC:
            to.cc = from.cc;
            break;
        case F::CPR:
            to.cpr = from.cpr;
            break;
        case F::PS:
            to.ps = from.ps;
            break;
        case F::WDIR:
            to.wdir = from.wdir;
            break;
        case F::WSPD:
            to.wspd = from.wspd;
            break;
        case F::TEMP:
            to.temp = from.temp;
            break;
        case F::MCP:
            to.mcp = from.mcp;
            break;
        case F::MCPS:
            to.mcps = from.mcps;
            break;
        case F::FMS:
            to.fms = from.fms;
            break;
        case F::QNH:
            to.qnh = from.qnh;
            break;
        case F::FCU:
            to.fcu = from.fcu;
            break;
        case F::RA:
            to.ra = from.ra;
            break;
        case F::TR:
            to.tr = from.tr;
            break;
        case F::HAE:
            to.hae = from.hae;
            break;
        case F::HAB:
            to.hab = from.hab;
            break;
        case F::MACH:
            to.mach = from.mach;
            break;
        case F::HRD:
            to.hrd = from.hrd;
            break;
        case F::THDG:
            to.thdg = from.thdg;
            break;
        case F::TTRK:
            to.ttrk = from.ttrk;
            break;
        case F::AP:
            to.ap = from.ap;
            break;
        case F::VNAV:
            to.vnav = from.vnav;
            break;
        case F::AHOLD:
            to.ahold = from.ahold;
            break;
        case F::APPR:
            to.appr = from.appr;
            break;
        case F::TCAS:
            to.tcas = from.tcas;
            break;
        case F::TAT:
            to.tat = from.tat;
            break;
        case F::VMI:
            to.vmi = from.vmi;
            break;
        case F::HDA:
            to.hda = from.hda;
            break;
        case F::HMI:
            to.hmi = from.hmi;
            break;
        case F::TCASRUN:
            to.tcasrun = from.tcasrun;
            break;
        case F::SL:
            to.sl = from.sl;
            break;
        default:
            break;
    }
}

// Copies every field of one flag word whose bit is in bits; first is the flag of bit 0.
void copyFields(uint64_t bits, unsigned first, const ModesData& from, ModesData& to) {
    while (bits != 0) {
        copyField(static_cast<F>(first + static_cast<unsigned>(std::countr_zero(bits))), from, to);
        bits &= bits - 1;
    }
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
void writeCategory(const ModesData& d, RowText& row) {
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
void writeAltitudeClass(const ModesData& d, RowText& row) {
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
void writeVerticalRateHundreds(const ModesData& d, RowText& row) {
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
    data_.receiveTime = frame.receiveTime;
    noteFrameKind(frame);
    data_.icao = frame.icao;
    merge(frame);
    updateHeading(frame);
    updateTemperature(frame);
    updateWind(frame);
}

void AircraftMeteo::noteFrameKind(const ModesData& frame) {
    const uint32_t t = frame.receiveTime;
    const bool odd = frame.has(F::CPR) && frame.cpr;
    const bool even = frame.has(F::CPR) && !frame.cpr;
    switch (frame.df) {
        case 0:
            seenTimes[seenDf0] = t;
            break;
        case 4:
            seenTimes[seenDf4] = t;
            break;
        case 5:
            seenTimes[seenDf5] = t;
            break;
        case 11:
            seenTimes[seenDf11] = t;
            break;
        case 16:
            seenTimes[seenDf16] = t;
            break;
        case 17:
        case 18:
        case 19:
            lastAdsbDf = frame.df;
            if (frame.type >= 1 && frame.type <= 4) {
                seenTimes[seenIdentification] = t;
            } else if (frame.type >= 5 && frame.type <= 8) {
                if (odd) {
                    seenTimes[seenSurfaceOdd] = t;
                } else if (even) {
                    seenTimes[seenSurfaceEven] = t;
                }
            } else if (frame.type == 19) {
                seenTimes[seenVelocity] = t;
            } else if (frame.type >= 9 && frame.type <= 22) {
                if (odd) {
                    seenTimes[seenAirborneOdd] = t;
                } else if (even) {
                    seenTimes[seenAirborneEven] = t;
                }
            }
            break;
        case 20:
        case 21: {
            // The Comm-B kind of the reply: the first that holds.
            const int offset = frame.df == 20 ? 0 : seenDf21Bds20 - seenDf20Bds20;
            if (frame.has(F::BDS20)) {
                seenTimes[seenDf20Bds20 + offset] = t;
            } else if (frame.has(F::BDS40)) {
                seenTimes[seenDf20Bds40 + offset] = t;
                seenBds40 = true;
            } else if (frame.has(F::BDS50)) {
                seenTimes[seenDf20Bds50 + offset] = t;
                seenBds50 = true;
            } else if (frame.has(F::BDS60)) {
                seenTimes[seenDf20Bds60 + offset] = t;
                seenBds60 = true;
            }
            break;
        }
        default:
            break;
    }
    if (frame.has(F::BDS61)) {
        seenTimes[seenAircraftStatus] = t;
        seenBds61 = true;
    }
    if (frame.has(F::BDS65)) {
        seenTimes[seenOperationalStatus] = t;
        seenBds65 = true;
    }
    if (frame.has(F::FMT30)) {
        seenTimes[seenTypeCode30] = t;
        seenFmt30 = true;
    }
}

void AircraftMeteo::merge(const ModesData& frame) {
    const uint64_t merged = frame.flags & ~notMerged;
    const uint64_t merged2 = frame.flags2 & ~notMerged2;
    copyFields(merged, 0, frame, data_);
    copyFields(merged2, 64, frame, data_);
    data_.flags |= merged;
    data_.flags2 |= merged2;
    // The filters hold the current values; the flags say they were delivered. The result of a
    // filter is not looked at: a rejected value leaves the last accepted one.
    if (frame.has(F::TT)) {
        trackFilter.accept(frame.tt);
        data_.set(F::TT);
    }
    if (frame.has(F::TAS)) {
        tasFilter.accept(frame.tas);
        data_.set(F::TAS);
    }
}

void AircraftMeteo::updateHeading(const ModesData& frame) {
    if (!frame.has(F::HDG)) {
        return;
    }
    double heading = frame.hdg;
    // With a position, a heading is magnetic unless the aircraft says it reports true headings;
    // the declination there is logged for either kind.
    if (data_.has(F::LAT) && data_.has(F::LON)) {
        const double declination = magneticDeclinationAt(data_.lat, data_.lon);
        if (!(data_.has(F::HRD) && !data_.hrd)) {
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
    data_.set(F::HDG);
}

void AircraftMeteo::updateTemperature(const ModesData& frame) {
    if (frame.has(F::TEMP) || !(frame.has(F::TAS) || frame.has(F::MACH)) || !data_.has(F::TAS) ||
        !data_.has(F::MACH) || data_.mach == 0) {
        return;
    }
    // The speed of sound in knots is 38.975 times the square root of the temperature in kelvin.
    const double ratio = tasFilter.lastAccepted() * 1000.0 / (data_.mach * 38.975);
    const double celsius = ratio * ratio - 273.15;
    if (!(celsius > -80.0 && celsius < -10.0)) {
        return;
    }
    data_.temp = celsius;
    data_.set(F::TEMP);
    if (Logger::enabled(LOG_DEBUG)) {
        std::string line = debugPrefix();
        line.append(" TAS ");
        appendDecimal(line, tasFilter.lastAccepted());
        line.append(" MACH ");
        appendDecimal(line, data_.mach);
        line.append(" TEMPC ");
        appendGeneral(line, celsius, 6);
        Logger::log(LOG_DEBUG, line);
    }
}

void AircraftMeteo::updateWind(const ModesData& frame) {
    // A frame that reports the wind itself is taken as it came.
    if (frame.has(F::WDIR) || frame.has(F::WSPD) ||
        !(frame.has(F::TAS) || frame.has(F::HDG) || frame.has(F::GS) || frame.has(F::TT)) ||
        !(data_.has(F::TAS) && data_.has(F::HDG) && data_.has(F::GS) && data_.has(F::TT))) {
        return;
    }
    // The wind is the difference of the air vector (true airspeed along the heading) and the
    // ground vector (ground speed along the track).
    const double air = tasFilter.lastAccepted();
    const double ground = data_.gs;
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
            data_.wspd = static_cast<int32_t>(speed);
            data_.set(F::WSPD);
            if (debug) {
                debugLine(" WSPD ", speed);
            }
        }
    }
    // The direction follows the present vectors once a wind speed is held.
    if (!data_.has(F::WSPD)) {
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
    data_.wdir = static_cast<int32_t>(direction / radiansPerDegree);
    data_.set(F::WDIR);
    if (debug) {
        debugLine(" WDIR ", data_.wdir);
    }
}

std::string AircraftMeteo::debugPrefix() const {
    std::string line = "ICAO ";
    appendHex(line, data_.icao, 6);
    line.push_back(':');
    return line;
}

void AircraftMeteo::writeTableRow(uint32_t now, std::string_view stationId, std::string& out) const {
    const ModesData& d = data_;
    RowText row(out);
    appendHex(out, d.icao, 6);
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
    row.unsignedDecimal(lastAdsbDf != 0, lastAdsbDf);
    for (const bool seen : {seenBds40, seenBds50, seenBds60, seenBds65, seenFmt30, seenBds61}) {
        row.yesNo(true, seen);
    }
    row.decimal(d.has(F::WDIR), d.wdir);
    row.decimal(d.has(F::WSPD), d.wspd);
    row.fixed(d.has(F::TEMP), d.temp, 0);
    for (const uint32_t seen : seenTimes) {
        row.unsignedDecimal(seen != 0, ageInSeconds(seen, now));
    }
    row.unsignedDecimal(true, d.receiveTime);
    row.unsignedDecimal(true, expireSeconds - std::min(ageInSeconds(d.receiveTime, now), expireSeconds));
    out.append(stationId);
    out.append("\r\n");
}

}  // namespace vantrel

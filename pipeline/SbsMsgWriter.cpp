/*
 * Builds BaseStation text lines from decoded frames. writeMessage maps the downlink format and
 * type code to a transmission type. Most frames then give an "MSG" line written from the frame
 * alone. Multilateration frames are first merged by findState and mergeState into a per-address
 * record, and the "MLAT" line is written from that record. Both line kinds share the cached date
 * and time fields of appendDateTimes and the four trailing flag fields of FlagFields. The injected
 * clock drives both the date fields and the expiry of records.
 */
#include "pipeline/SbsMsgWriter.h"

#include "core/SecondsClock.h"
#include "core/TextAppend.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vantrel {

namespace {

using F = ModesFlag;

void appendFlag(std::string& out, bool value) {
    // A set flag is written "-1", which SbsMsg::parse also accepts.
    out.append(value ? "-1" : "0");
}

// The four flag fields (alert, emergency, SPI, on the ground) of both line kinds, with the comma
// before each; a field is written only while present.
struct FlagFields {
    bool hasAlert, alert, hasEmergency, emergency, hasSpi, spi, hasOnGround, onGround;

    void append(std::string& out) const {
        const std::pair<bool, bool> fields[] = {
            {hasAlert, alert}, {hasEmergency, emergency}, {hasSpi, spi}, {hasOnGround, onGround}};
        for (const auto& [present, value] : fields) {
            // The comma is written even when the field is absent, so every line keeps the same
            // number of columns.
            out.push_back(',');
            if (present) {
                appendFlag(out, value);
            }
        }
    }
};

}  // namespace

std::array<char, 23> formatSbsDateTime(std::chrono::system_clock::time_point instant, bool localTime) {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(instant.time_since_epoch());
    // floor, unlike a plain cast, keeps the millisecond part non-negative for instants before the
    // epoch. For example, 1.2345 s gives seconds 1 and millis 234.
    const auto seconds = floor<std::chrono::seconds>(micros);
    const auto millis = (micros - seconds).count() / 1000;
    const std::time_t time = static_cast<std::time_t>(seconds.count());
    std::tm parts{};
    if (localTime) {
        localtime_r(&time, &parts);
    } else {
        gmtime_r(&time, &parts);
    }
    // The buffer is wider than the 23-character pattern. Only the first 23 characters are copied,
    // without the terminating NUL.
    char text[64];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d,%02d:%02d:%02d.%03d", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    std::array<char, 23> out{};
    std::copy_n(text, out.size(), out.begin());
    return out;
}

SbsMsgWriter::SbsMsgWriter(Clock clock) : clock(std::move(clock)) {}

int SbsMsgWriter::transmissionType(const ModesData& data) {
    switch (data.df) {
        case 0:
        case 16:
            return 7;
        case 4:
        case 20:
            return 5;
        case 5:
        case 21:
            return 6;
        case 11:
            return 8;
        case 17:
        case 18:
        case 19:
            // Type codes 1 to 4 give 1, 5 to 8 give 2, 19 gives 4, and the other codes up to 22
            // (such as 0, 11 or 20) give 3. Code 28 gives 6, and anything else gives no line.
            if (data.type >= 1 && data.type <= 4) {
                return 1;
            }
            if (data.type >= 5 && data.type <= 8) {
                return 2;
            }
            if (data.type == 19) {
                return 4;
            }
            if (data.type <= 22) {
                return 3;
            }
            if (data.type == 28) {
                return 6;
            }
            return 0;
        default:
            return 0;
    }
}

bool SbsMsgWriter::writeMessage(std::string& out, const ModesData& data) {
    const int type = transmissionType(data);
    // Returning before any write leaves out unchanged for frames that have no line.
    if (type == 0) {
        return false;
    }
    // Only DF 18 with a control field of exactly 2 is merged. Other DF 18 frames get an ordinary
    // "MSG" line.
    if (data.df == 18 && data.has(F::CF) && data.cf == 2) {
        MlatState& state = findState(data.icao);
        mergeState(state, data);
        writeMlatLine(state, out);
    } else {
        writeMsgLine(out, data, type);
    }
    return true;
}

void SbsMsgWriter::writeMsgLine(std::string& out, const ModesData& data, int type) {
    // clear keeps the string's capacity, so a reused out does not reallocate for each line.
    out.clear();
    out.append("MSG,");
    appendDecimal(out, type);
    out.append(",0,0,");
    appendHex(out, data.icao, 6);
    out.append(",0,");
    appendDateTimes(out);

    out.push_back(',');  // 10: callsign
    if (type == 1 && data.has(F::CALLSIGN)) {
        out.append(data.callsignText());
    }
    out.push_back(',');  // 11: altitude
    if (data.has(F::ALTITUDE)) {
        appendDecimal(out, data.altitude);
    } else if (type == 2) {
        out.push_back('0');
    }
    out.push_back(',');  // 12: ground speed
    if (data.has(F::GS)) {
        appendFixed(out, data.gs, 1);
    }
    out.push_back(',');  // 13: track
    // Track is written only on types 2 and 4, even when other frames supply it.
    if ((type == 2 || type == 4) && data.has(F::TT)) {
        appendFixed(out, data.tt, 1);
    }
    out.push_back(',');  // 14: latitude
    if (data.has(F::LAT)) {
        appendFixed(out, data.lat, 6);
    }
    out.push_back(',');  // 15: longitude
    if (data.has(F::LON)) {
        appendFixed(out, data.lon, 6);
    }
    out.push_back(',');  // 16: vertical rate
    if (data.has(F::VR)) {
        appendDecimal(out, data.vr);
    }
    out.push_back(',');  // 17: squawk
    if (data.has(F::SQUAWK)) {
        // The squawk is stored as one nibble per octal digit, so four hex digits print the squawk
        // itself. This is the same form that SbsMsg's squawk reader produces.
        appendHex(out, data.squawk, 4);
    }
    FlagFields{data.has(F::ALRT), data.alrt, data.has(F::PA), data.pa,
               data.has(F::SPI),  data.spi,  data.has(F::GR), data.gr}
        .append(out);
    out.append("\r\n");
}

void SbsMsgWriter::writeMlatLine(const MlatState& state, std::string& out) {
    using S = MlatState;
    out.clear();
    // The fixed values fill fields 1 to 3, and ",1," fills field 5.
    out.append("MLAT,3,1,1,");
    appendHex(out, state.icao, 6);
    out.append(",1,");
    appendDateTimes(out);

    out.push_back(',');
    if (state.has(S::Callsign)) {
        out.append(state.callsign.data(), state.callsignLength);
    }
    out.push_back(',');
    if (state.has(S::Altitude)) {
        appendDecimal(out, state.altitude);
    }
    out.push_back(',');
    if (state.has(S::GroundSpeed)) {
        // "MLAT" lines round speed and track to whole units and positions to 4 decimals, coarser
        // than the "MSG" line's 1 and 6.
        appendFixed(out, state.groundSpeed, 0);
    }
    out.push_back(',');
    if (state.has(S::Track)) {
        appendFixed(out, state.track, 0);
    }
    out.push_back(',');
    if (state.has(S::Latitude)) {
        appendFixed(out, state.latitude, 4);
    }
    out.push_back(',');
    if (state.has(S::Longitude)) {
        appendFixed(out, state.longitude, 4);
    }
    out.push_back(',');
    if (state.has(S::VerticalRate)) {
        appendDecimal(out, state.verticalRate);
    }
    out.push_back(',');
    if (state.has(S::Squawk)) {
        appendHex(out, state.squawk, 4);
    }
    FlagFields{state.has(S::Alert), state.alert, state.has(S::Emergency), state.emergency,
               state.has(S::Spi),   state.spi,   state.has(S::OnGround),  state.onGround}
        .append(out);
    // The three extra empty fields bring the line to 25 fields, against 22 for "MSG".
    out.append(",,,\r\n");
}

SbsMsgWriter::MlatState& SbsMsgWriter::findState(uint32_t icao) {
    const auto now = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(clock().time_since_epoch()).count());
    mlatStates.expireOnNewSecond(
        now, [now](const MlatState& state) { return ageInSeconds(state.lastSeen, now) > mlatMaxAge; });
    MlatState& state = *mlatStates.findOrAdd(icao).first;
    // The table is noted after the insert, so a full table is reported through pressureLog.
    pressureLog.note(mlatStates);
    return state;
}

void SbsMsgWriter::mergeState(MlatState& state, const ModesData& data) {
    using S = MlatState;
    state.icao = data.icao;
    // lastSeen is taken from the frame's receive time, not from the writer's clock.
    state.lastSeen = data.receiveTime;
    if (data.has(F::CALLSIGN)) {
        const auto text = data.callsignText();
        // The callsign is clipped to the record's array size.
        state.callsignLength = static_cast<uint8_t>(std::min(text.size(), state.callsign.size()));
        std::copy_n(text.data(), state.callsignLength, state.callsign.begin());
        state.present |= S::Callsign;
    }
    // Only flags the frame carries overwrite a value. Absent ones keep the last known value, and
    // no presence bit is ever cleared.
    const auto copy = [&state, &data](ModesFlag flag, S::Field field, auto& target, auto value) {
        if (data.has(flag)) {
            target = value;
            state.present |= field;
        }
    };
    copy(F::ALTITUDE, S::Altitude, state.altitude, data.altitude);
    copy(F::GS, S::GroundSpeed, state.groundSpeed, data.gs);
    copy(F::TT, S::Track, state.track, data.tt);
    copy(F::LAT, S::Latitude, state.latitude, data.lat);
    copy(F::LON, S::Longitude, state.longitude, data.lon);
    copy(F::VR, S::VerticalRate, state.verticalRate, data.vr);
    copy(F::SQUAWK, S::Squawk, state.squawk, data.squawk);
    copy(F::ALRT, S::Alert, state.alert, data.alrt);
    copy(F::PA, S::Emergency, state.emergency, data.pa);
    copy(F::SPI, S::Spi, state.spi, data.spi);
    copy(F::GR, S::OnGround, state.onGround, data.gr);
}

void SbsMsgWriter::appendDateTimes(std::string& out) {
    const auto now = clock();
    const int64_t millis = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The text is formatted again only when the millisecond or the time zone setting changes. The
    // INT64_MIN start forces formatting on the first call.
    if (millis != cachedMillis || localTime != cachedLocalTime) {
        const auto text = formatSbsDateTime(now, localTime);
        auto next = std::copy(text.begin(), text.end(), cachedDateTimes.begin());
        *next++ = ',';
        std::copy(text.begin(), text.end(), next);
        cachedMillis = millis;
        cachedLocalTime = localTime;
    }
    out.append(cachedDateTimes.data(), cachedDateTimes.size());
}

}  // namespace vantrel

/*
 * Keeps one record per aircraft address from decoded frames and, on a self-rearming one-second
 * timer, writes a tab-separated key/value line for each record whose changes or elapsed frame time
 * make one due. update() and updateRecord() merge frames into the ordered `records` table;
 * handleTimer() calls writeAll(), which asks lineDue() about each record, then writeLine() moves
 * the record's baselines forward and composeLine() fills the single reused `line` buffer before
 * the sink gets it. Elapsed time is counted between receive times of frames (lastWrite to
 * lastUpdate), not by the tick clock, so a record that gets no frame after its line gets no second
 * one. Lines flow only between startTimer() and stopTimer().
 */
#include "pipeline/FatsvWriter.h"

#include "core/Logger.h"
#include "core/TextAppend.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace vantrel {

namespace {

using F = ModesFlag;

// Altitude from which the slow rate applies.
constexpr int32_t highAltitude = 10000;
constexpr uint32_t minInterval = 5;    // seconds of frames between two lines of any aircraft
constexpr uint32_t lowInterval = 10;   // ... of a low aircraft that did not change enough
constexpr uint32_t highInterval = 30;  // ... of a high aircraft or one without a position
constexpr int32_t altitudeStep = 50;   // feet of altitude change worth a line
constexpr double headingStep = 2.0;    // degrees of heading change worth a line

// The smaller angle between two headings in degrees, across north: from 350 to 10 the raw
// difference of 340 exceeds 180 and gives 20.
double headingChange(double from, double to) {
    double change = std::fabs(to - from);
    if (change > 180) {
        change = 360 - change;
    }
    return change;
}

}  // namespace

FatsvWriter::FatsvWriter(boost::asio::io_context& io, LineSink sink, SecondsClock clock)
    : timer(io), sink(std::move(sink)), clock(std::move(clock)), self(std::make_shared<FatsvWriter*>(this)) {}

// The timer's destruction cancels a pending wait; its completion then finds `self` expired.
FatsvWriter::~FatsvWriter() = default;

void FatsvWriter::update(const ModesData& data) {
    const uint32_t time = data.receiveTime;
    // Expiry runs before the lookup, so an aircraft whose last frame is expireAge seconds old or
    // more may be dropped here and then come back below as a new record with fresh baselines.
    records.expireOnNewSecond(
        time, [time](const Record& record) { return ageInSeconds(record.lastUpdate, time) >= expireAge; });
    const auto [record, added] = records.findOrAdd(data.icao);
    if (added) {
        pressureLog.note(records);
        record->icao = data.icao;
        // A new record starts with lastWrite at its first frame, so lineDue() gives its first line
        // only after at least minInterval seconds of frames.
        record->lastUpdate = data.receiveTime;
        record->lastWrite = data.receiveTime;
    } else if (ageInSeconds(time, record->lastWrite) > minInterval) [[unlikely]] {
        // Received well before the last line: the clock stepped back, the lines count from here.
        record->lastWrite = time;
    }
    updateRecord(data, *record);
}

void FatsvWriter::updateRecord(const ModesData& data, Record& record) {
    using R = Record;
    // The first altitude also becomes lastAltitude, so the first change check compares against a
    // received value rather than 0; the heading below does the same.
    if (data.has(F::ALTITUDE)) {
        if (!record.has(R::Altitude)) {
            record.lastAltitude = data.altitude;
        }
        record.altitude = data.altitude;
        record.present |= R::Altitude;
    }
    if (data.has(F::CALLSIGN)) {
        record.ident.assign(data.callsignText());
        record.present |= R::Ident;
    }
    if (data.has(F::SQUAWK)) {
        record.squawk = data.squawk;
        record.present |= R::Squawk;
    }
    if (data.has(F::GS)) {
        record.speed = data.gs;
        record.present |= R::Speed;
    }
    if (data.has(F::TT)) {
        if (!record.has(R::Heading)) {
            record.lastHeading = data.tt;
        }
        record.heading = data.tt;
        record.present |= R::Heading;
    }
    if (data.has(F::GR)) {
        record.onGround = data.gr;
        record.present |= R::OnGround;
    }
    // A position counts only when both coordinates came in the same frame.
    if (data.has(F::LAT) && data.has(F::LON)) {
        record.lat = data.lat;
        record.lon = data.lon;
        record.present |= R::Position;
    }
    record.lastUpdate = data.receiveTime;
}

void FatsvWriter::startTimer() {
    ticking = true;
    timer.expires_after(std::chrono::seconds(1));
    // The handler holds only a weak pointer to `self`; once the writer is destroyed the lock fails
    // and the completion touches nothing.
    timer.async_wait([alive = std::weak_ptr<FatsvWriter*>(self)](const boost::system::error_code& error) {
        if (const auto writer = alive.lock()) {
            (*writer)->handleTimer(error);
        }
    });
}

void FatsvWriter::stopTimer() {
    // Clearing `ticking` covers a completion already queued with a success code, which cancel()
    // cannot turn into operation_aborted.
    ticking = false;
    timer.cancel();
}

void FatsvWriter::handleTimer(const boost::system::error_code& error) {
    if (error == boost::asio::error::operation_aborted) {
        Logger::log(LOG_DEBUG, "FATSV Timer stop");
        return;
    }
    if (error) {
        logError("FATSV Timer fail " + error.message());
        return;
    }
    if (!ticking) {
        return;
    }
    writeAll();
    // The next tick is armed after the pass, so ticks are a second apart counted from the end of
    // each pass.
    startTimer();
}

void FatsvWriter::writeAll() {
    const uint32_t now = clock();
    for (auto& entry : records) {
        writeLine(entry.second, now);
    }
}

bool FatsvWriter::lineDue(const Record& record) {
    using R = Record;
    // lastWrite beyond lastUpdate means no frame has arrived since the last line (writeLine sets
    // lastWrite to at least lastUpdate), so there is nothing new to write.
    if (record.lastWrite > record.lastUpdate) {
        return false;
    }
    const uint32_t elapsed = record.lastUpdate - record.lastWrite;
    const bool hasAltitude = record.has(R::Altitude);
    // `recent` holds while the elapsed frame time is under the interval of the aircraft's class:
    // 30 s for one without altitude or at highAltitude and above, 10 s for a lower one; while it
    // holds, small changes alone make no line.
    const bool recent = (elapsed < highInterval && (!hasAltitude || record.altitude >= highAltitude)) ||
                        (elapsed < lowInterval && hasAltitude && record.altitude < highAltitude);
    if (elapsed < minInterval) {
        return false;
    }
    // An aircraft above highAltitude waits the full highInterval whatever changed, e.g. at 35000
    // ft one line per 30 s of frames; one without position below waits the same.
    if (hasAltitude && record.altitude > highAltitude && elapsed < highInterval) {
        return false;
    }
    if (!record.has(R::Position) && elapsed < highInterval) {
        return false;
    }
    // Example: a low aircraft at 5000 ft with 7 s elapsed and a 30 ft climb passes the checks
    // above but is held here, as 30 is under altitudeStep and 7 under lowInterval; at 10 s
    // `recent` turns false and the line is due.
    if (hasAltitude && std::abs(int64_t{record.altitude} - record.lastAltitude) < altitudeStep && recent) {
        return false;
    }
    if (record.has(R::Heading) && headingChange(record.lastHeading, record.heading) < headingStep && recent) {
        return false;
    }
    return true;
}

void FatsvWriter::writeLine(Record& record, uint32_t now) {
    if (!lineDue(record)) {
        return;
    }
    // A tick behind the last frame (the clock stepped back) leaves no time due for another line.
    record.lastWrite = std::max(now, record.lastUpdate);
    // The line's values become the baselines from which the next lineDue() measures altitude and
    // heading changes.
    if (record.has(Record::Heading)) {
        record.lastHeading = record.heading;
    }
    if (record.has(Record::Altitude)) {
        record.lastAltitude = record.altitude;
    }
    // `line` is overwritten by the next record's composeLine(), so the sink has to use or copy the
    // text before it returns.
    composeLine(record);
    sink(line);
}

void FatsvWriter::composeLine(const Record& record) {
    using R = Record;
    line.clear();
    line.append("clock\t");
    // The clock field is the receive time of the last frame merged, not the tick time.
    appendDecimal(line, record.lastUpdate);
    line.append("\thexid\t");
    appendHex(line, record.icao);
    // Optional fields appear only once known, always in this order: ident, squawk, alt, speed,
    // airGround, lat and lon, heading.
    if (record.has(R::Ident)) {
        line.append("\tident\t");
        line.append(record.ident);
    }
    if (record.has(R::Squawk)) {
        line.append("\tsquawk\t");
        appendHex(line, record.squawk);
    }
    if (record.has(R::Altitude)) {
        line.append("\talt\t");
        appendDecimal(line, record.altitude);
    }
    if (record.has(R::Speed)) {
        line.append("\tspeed\t");
        appendTruncated(line, record.speed);
    }
    if (record.has(R::OnGround)) {
        line.append(record.onGround ? "\tairGround\tG" : "\tairGround\tA");
    }
    if (record.has(R::Position)) {
        line.append("\tlat\t");
        appendFixed(line, record.lat, 5);
        line.append("\tlon\t");
        appendFixed(line, record.lon, 5);
    }
    if (record.has(R::Heading)) {
        line.append("\theading\t");
        appendTruncated(line, record.heading);
    }
    line.push_back('\n');
}

}  // namespace vantrel

/*
 * Keeps the BaseStation flight log through one SqliteConnection. open() checks the file with the
 * aircraft query, installs the busy handler and opens a Sessions row. lookupAircraft, openFlight,
 * deleteFlight and closeFlight then read and write Aircraft and Flights rows. Every statement goes
 * through prepare, step and finish, which log each failure and throw BaseStationDbException
 * carrying SQLite's code. locationId_, sessionId_ and sessionOpen_ link the session to the flights
 * opened in it. busySince_, busyTimeout_ and the atomic deadline_ bound each wait for a busy file.
 * Every public operation except close needs open() to have succeeded first, and requireOpen
 * enforces this.
 */
#include "store/BaseStationDb.h"

#include "core/CountryTable.h"
#include "core/Logger.h"
#include "core/TextAppend.h"
#include "store/AircraftImageLocator.h"

#include <sqlite3.h>

#include <algorithm>
#include <thread>
#include <type_traits>

namespace vantrel {

namespace {

// readAircraft reads column field + 1 for each AircraftInfoField value from 0 up to
// OperatorFlagCode. The columns after AircraftID must therefore keep the enum's order, or values
// land under the wrong fields.
constexpr std::string_view aircraftQuery =
    "SELECT AircraftID,ModeSCountry,Country,Registration,Manufacturer,ICAOTypeCode,Type,SerialNo,PopularName,"
    "GenericName,AircraftClass,Engines,OwnershipStatus,RegisteredOwners,MTOW,YearBuilt,UserNotes,UserTag,"
    "InfoUrl,"
    "OperatorFlagCode FROM Aircraft WHERE ModeS = ? LIMIT 1;";
// With OR IGNORE, an insert that hits an existing row does nothing instead of failing. addAircraft
// detects this as changes() below 1 and reads the row instead.
constexpr std::string_view newAircraftWithCountry =
    "INSERT OR IGNORE INTO Aircraft (ModeS, ModeSCountry, Country, FirstCreated, LastModified) VALUES (?, ?, "
    "?, "
    "datetime(), datetime());";
constexpr std::string_view newAircraft =
    "INSERT OR IGNORE INTO Aircraft (ModeS, FirstCreated, LastModified) VALUES (?, datetime(), datetime());";
constexpr std::string_view seenCountQuery = "SELECT COUNT(FlightID) FROM Flights WHERE AircraftID=?;";
// The highest LocationID is taken as the current location. An empty Locations table yields no row,
// and locationId then adds the Home row.
constexpr std::string_view newestLocationQuery =
    "SELECT LocationID FROM Locations ORDER BY LocationID DESC LIMIT 1;";
constexpr std::string_view homeLocation =
    "INSERT INTO Locations (LocationName,Latitude,Longitude,Altitude) VALUES ('Home',0.0,0.0,0.0);";
// The start time is in local time, and closeSessionStatement writes EndTime the same way.
constexpr std::string_view openSessionStatement =
    "INSERT INTO Sessions (LocationID,StartTime) VALUES(?,DATETIME('now', 'localtime'));";
constexpr std::string_view closeSessionStatement =
    "UPDATE Sessions SET EndTime=DATETIME('now', 'localtime') WHERE SessionID=?;";
constexpr std::string_view openFlightStatement =
    "INSERT INTO Flights (SessionID,AircraftID,StartTime) VALUES(?,?,DATETIME('now', 'localtime'));";
constexpr std::string_view deleteFlightStatement = "DELETE FROM Flights WHERE FlightID=?;";
// The statement has 33 parameters, which bindFlight fills by fixed index: 1 end time (Unix seconds
// turned into local time), 2–12 counters, 13–14 ground state, 15–18 positions, 19–28 first/last
// pairs, 29–31 flags, 32 callsign, 33 FlightID. Any change here must change those indexes with it.
constexpr std::string_view closeFlightStatement =
    "UPDATE Flights SET EndTime=DATETIME(DATETIME(?, "
    "'unixepoch'),'localtime'),NumPosMsgRec=?,NumADSBMsgRec=?,"
    "NumModeSMsgRec=?,NumIDMsgRec=?,NumSurPosMsgRec=?,NumAirPosMsgRec=?,NumAirVelMsgRec=?,NumSurAltMsgRec=?,"
    "NumSurIDMsgRec=?,NumAirToAirMsgRec=?,NumAirCallRepMsgRec=?,FirstIsOnGround=?,LastIsOnGround=?,FirstLat=?"
    ","
    "FirstLon=?,LastLat=?,LastLon=?,FirstGroundSpeed=?,LastGroundSpeed=?,FirstAltitude=?,LastAltitude=?,"
    "FirstVerticalRate=?,LastVerticalRate=?,FirstTrack=?,LastTrack=?,FirstSquawk=?,LastSquawk=?,HadAlert=?,"
    "HadEmergency=?,HadSpi=?,Callsign=? WHERE FlightID=?;";

// The first and last value of a pair at index and index + 1, NULL without a value.
template <typename T>
void bindPair(SqliteStatement& statement, int index, const FirstLast<T>& pair) {
    if (!pair.has) {
        statement.bindNull(index);
        statement.bindNull(index + 1);
    } else if constexpr (std::is_floating_point_v<T>) {
        statement.bindDouble(index, pair.first);
        statement.bindDouble(index + 1, pair.last);
    } else {
        statement.bindInt64(index, pair.first);
        statement.bindInt64(index + 1, pair.last);
    }
}

}  // namespace

bool BaseStationDbException::transient() const {
    // The mask keeps the primary result code in the low byte of an extended code, so for example
    // every SQLITE_IOERR_* variant counts as SQLITE_IOERR and is transient.
    switch (code_ & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_FULL:
        case SQLITE_IOERR:
            return true;
        default:
            return false;
    }
}

BaseStationDb::BaseStationDb(std::string fileName, bool readOnly, const AircraftImageLocator* images)
    : fileName_(std::move(fileName)), readOnly_(readOnly), images_(images) {}

BaseStationDb::~BaseStationDb() {
    close();
}

std::string BaseStationDb::formatModeS(uint32_t icao) {
    std::string text;
    // Only the low 24 bits form the address. For example 0x014B1A2C becomes "4B1A2C", the text the
    // ModeS column is matched against.
    appendHex(text, icao & 0xFFFFFF, 6);
    return text;
}

int64_t BaseStationDb::squawkColumn(uint32_t squawk) {
    int64_t value = 0;
    // Walks the four nibbles from the top. For example 0x1290: 1 → 1, 2 → 12, 9 is above 7 so 0 →
    // 120, 0 → 1200. 0x7700 answers 7700.
    for (int shift = 12; shift >= 0; shift -= 4) {
        const uint32_t digit = (squawk >> shift) & 0xF;
        value = value * 10 + (digit <= 7 ? digit : 0);
    }
    return value;
}

std::string BaseStationDb::errorText(std::string_view what) {
    std::string text(what);
    text += ' ';
    // Reads the connection's current message and code, so it must run before another statement
    // overwrites them.
    text += connection_.errorMessage();
    text += ' ';
    appendDecimal(text, connection_.errorCode());
    logError(text);
    return text;
}

SqliteStatement BaseStationDb::prepare(std::string_view sql) {
    SqliteStatement statement = connection_.prepare(sql);
    if (!statement.valid()) {
        std::string text = "sqlite3_prepare_v2() ";
        text += sql;
        text += ' ';
        text += connection_.errorMessage();
        logError(text);
        throw BaseStationDbException(text, statement.resultCode());
    }
    return statement;
}

bool BaseStationDb::waitWhileBusy(int attempt) {
    const Clock::time_point now = Clock::now();
    // Attempt 0 is the first call of the handler for a statement, so busySince_ marks the start of
    // this statement's wait.
    if (attempt == 0) {
        busySince_ = now;
    }
    // deadline_ holds only the tick count so that it can be atomic. setDeadline may store it from
    // another thread while the worker waits here.
    const Clock::time_point deadline{Clock::duration(deadline_.load())};
    // The wait ends at whichever comes first. With the default 5000 ms and no deadline set
    // (time_point::max), a statement waits up to 5 s in 10 ms steps. Answering false lets the step
    // fail with SQLITE_BUSY.
    const Clock::time_point until = std::min(busySince_ + busyTimeout_, deadline);
    if (now >= until) {
        return false;
    }
    // Short steps, so that a deadline set meanwhile ends the wait soon.
    std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(10)));
    return true;
}

int BaseStationDb::step(SqliteStatement& statement) {
    const int result = statement.step();
    if (result == SQLITE_ROW || result == SQLITE_DONE) {
        return result;
    }
    // The code is taken before errorText and finish touch the connection, so the exception carries
    // the step's own code, which transient() examines.
    const int code = connection_.errorCode();
    const std::string text = errorText("sqlite3_step()");
    finish(statement);  // repeats the step's failure in its own line
    throw BaseStationDbException(text, code);
}

void BaseStationDb::finish(SqliteStatement& statement) {
    if (statement.finalize() != SQLITE_OK) {
        errorText("sqlite3_finalize()");
    }
}

// Only for statements without parameters or result rows, such as BEGIN, COMMIT and ROLLBACK.
void BaseStationDb::exec(std::string_view sql) {
    SqliteStatement statement = prepare(sql);
    step(statement);
    finish(statement);
}

void BaseStationDb::requireOpen() const {
    if (!connection_.isOpen()) {
        throw BaseStationDbException("Database not open");
    }
}

int64_t BaseStationDb::insertedRowId() {
    // Without this check, lastInsertRowId would answer the rowid of some earlier insert after an
    // insert that made no row.
    if (connection_.changes() < 1) {
        const std::string text = "addTrackInternal() Can't get last_insert_rowid()";
        logError(text);
        throw BaseStationDbException(text);
    }
    return connection_.lastInsertRowId();
}

void BaseStationDb::rollback() {
    if (!connection_.inTransaction()) {
        return;  // nothing open (SQLite may have rolled back by itself already)
    }
    try {
        exec("ROLLBACK;");
    } catch (const BaseStationDbException&) {
        // Logged; the next batch rolls back again before it begins.
    }
}

void BaseStationDb::open() {
    if (fileName_.empty() || connection_.isOpen()) {
        return;
    }
    if (!connection_.open(fileName_, readOnly_)) {
        const int code = connection_.errorCode();
        throw BaseStationDbException(errorText("sqlite3_open " + fileName_), code);
    }
    // connection_ is a member and the object cannot be copied, so the captured this stays valid as
    // long as the handler can be called.
    connection_.setBusyHandler([this](int attempt) { return waitWhileBusy(attempt); });
    try {
        // SQLite reads the file only at the first statement: a file that is no database, or has
        // no Aircraft table, is found out here rather than at every look-up.
        SqliteStatement probe = prepare(aircraftQuery);
        // The probe is finalized at once. Only the compiled statement matters here, since it
        // proves the file is a database with that table.
        finish(probe);
        openSession();
    } catch (const BaseStationDbException&) {
        // Closing here keeps isOpen() false after a failed open, so a later open() tries the whole
        // sequence again.
        connection_.close();
        throw;
    }
}

void BaseStationDb::close() {
    if (!connection_.isOpen()) {
        return;
    }
    try {
        // Read-only, closeSession returns at once and nothing is written.
        closeSession();
    } catch (const BaseStationDbException&) {
        // The reason is logged; the file is closed all the same.
        logError("DB session " + std::to_string(sessionId_) + " left open");
    }
    if (!connection_.close()) {
        logError("sqlite3_close " + connection_.errorMessage());
    }
}

void BaseStationDb::openSession() {
    if (readOnly_) {
        return;
    }
    // A second call first ends the earlier session, so at most one Sessions row is left open by
    // this object.
    if (sessionOpen_) {
        closeSession();
    }
    locationId_ = locationId();
    if (Logger::enabled(LOG_DEBUG)) {
        Logger::log(LOG_DEBUG, "openSession locationId " + std::to_string(locationId_));
    }
    Logger::log(LOG_INFO, "Open DB session");
    SqliteStatement statement = prepare(openSessionStatement);
    statement.bindInt64(1, locationId_);
    step(statement);
    // Taken before finish, while changes() still reflects this insert.
    sessionId_ = insertedRowId();
    finish(statement);
    sessionOpen_ = true;
}

void BaseStationDb::closeSession() {
    if (readOnly_) {
        return;
    }
    requireOpen();
    Logger::log(LOG_INFO, "Close DB session");
    // Sent also without an open session: it then matches no row.
    SqliteStatement statement = prepare(closeSessionStatement);
    statement.bindInt64(1, sessionId_);
    // Cleared before the step, so a failed update still leaves the session counted as closed, and
    // openFlight then refuses new flights.
    sessionOpen_ = false;
    step(statement);
    finish(statement);
}

int64_t BaseStationDb::locationId() {
    requireOpen();
    SqliteStatement statement = prepare(newestLocationQuery);
    if (step(statement) == SQLITE_ROW) {
        const int64_t id = statement.columnInt64(0);
        finish(statement);
        return id;
    }
    finish(statement);
    return addHomeLocation();
}

int64_t BaseStationDb::addHomeLocation() {
    SqliteStatement statement = prepare(homeLocation);
    step(statement);
    const int64_t id = insertedRowId();
    finish(statement);
    return id;
}

std::optional<AircraftInfoMap> BaseStationDb::lookupAircraft(uint32_t icao, int64_t& aircraftId) {
    requireOpen();
    std::optional<AircraftInfoMap> found = readAircraft(icao, aircraftId);
    // Read-only, an address with no row answers nullopt and nothing is inserted.
    if (found || readOnly_) {
        return found;
    }
    return addAircraft(icao, aircraftId);
}

std::optional<AircraftInfoMap> BaseStationDb::readAircraft(uint32_t icao, int64_t& aircraftId) {
    SqliteStatement statement = prepare(aircraftQuery);
    statement.bindText(1, formatModeS(icao));
    if (step(statement) != SQLITE_ROW) {
        finish(statement);
        return std::nullopt;
    }
    AircraftInfoMap map;
    aircraftId = statement.columnInt64(0);
    constexpr int registration = static_cast<int>(AircraftInfoField::Registration);
    constexpr int typeCode = static_cast<int>(AircraftInfoField::ICAOTypeCode);
    // Fields whose column is NULL or empty get no entry in the map, so callers see only fields
    // that have a value.
    for (int field = 0; field <= static_cast<int>(AircraftInfoField::OperatorFlagCode); ++field) {
        const std::optional<std::string> text = statement.columnText(field + 1);
        // A missing registration still finds the picture named after the address.
        if (field == registration && images_ != nullptr) {
            std::string url = images_->pictureUrl(icao, text.value_or(std::string()));
            if (!url.empty()) {
                map[static_cast<int>(AircraftInfoField::AircraftPictureUrl)] = std::move(url);
            }
        }
        if (!text || text->empty()) {
            continue;
        }
        // The silhouette is looked up only for a non-empty type code, since the empty case has
        // already been skipped above.
        if (field == typeCode && images_ != nullptr) {
            std::string url = images_->silhouetteUrl(*text);
            if (!url.empty()) {
                map[static_cast<int>(AircraftInfoField::SilhouetteUrl)] = std::move(url);
            }
        }
        map[field] = *text;
    }
    finish(statement);
    try {
        // The number of Flights rows plus one. For example, two earlier flights answer "3". A
        // failing count leaves the other fields intact.
        map[static_cast<int>(AircraftInfoField::SeenCount)] = std::to_string(countFlights(aircraftId) + 1);
    } catch (const BaseStationDbException& error) {
        logError(error.what());  // the fields are answered without the count
    }
    return map;
}

std::optional<AircraftInfoMap> BaseStationDb::addAircraft(uint32_t icao, int64_t& aircraftId) {
    // An address outside every known block yields an empty country, and the row is then inserted
    // without the two country columns.
    const std::string country = countryOf(icao);
    SqliteStatement statement = prepare(country.empty() ? newAircraft : newAircraftWithCountry);
    statement.bindText(1, formatModeS(icao));
    if (!country.empty()) {
        statement.bindText(2, country);
        statement.bindText(3, country);
    }
    step(statement);
    statement.finalize();
    if (connection_.changes() < 1) {
        // Ignored: another program has added the row since it was looked for.
        std::optional<AircraftInfoMap> found = readAircraft(icao, aircraftId);
        if (!found) {
            const std::string text = "addAircraft() no Aircraft row for " + formatModeS(icao);
            logError(text);
            throw BaseStationDbException(text);
        }
        return found;
    }
    // Only reached when this insert made the row, so the rowid is the new AircraftID.
    aircraftId = connection_.lastInsertRowId();
    // A new row has no fields of its own beyond the country. Without a country the answer is an
    // empty map, not nullopt, because the row exists.
    if (country.empty()) {
        return AircraftInfoMap{};
    }
    return AircraftInfoMap{{static_cast<int>(AircraftInfoField::ModeSCountry), country},
                           {static_cast<int>(AircraftInfoField::Country), country},
                           {static_cast<int>(AircraftInfoField::SeenCount), std::string("1")}};
}

uint64_t BaseStationDb::countFlights(int64_t aircraftId) {
    SqliteStatement statement = prepare(seenCountQuery);
    statement.bindInt64(1, aircraftId);
    if (step(statement) != SQLITE_ROW) {
        throw BaseStationDbException("Error get seen number");
    }
    const int64_t count = statement.columnInt64(0);
    finish(statement);
    // COUNT never answers below zero, and the check keeps any other value from wrapping when cast
    // to unsigned.
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

int64_t BaseStationDb::openFlight(int64_t aircraftId) {
    requireOpen();
    // Read-only, openSession never sets sessionOpen_, so this always throws in that mode.
    if (!sessionOpen_) {
        throw BaseStationDbException("Session not open");
    }
    if (Logger::enabled(LOG_DEBUG)) {
        Logger::log(LOG_DEBUG, "openFlight aircraftId " + std::to_string(aircraftId));
    }
    SqliteStatement statement = prepare(openFlightStatement);
    statement.bindInt64(1, sessionId_);
    statement.bindInt64(2, aircraftId);
    step(statement);
    const int64_t id = insertedRowId();
    finish(statement);
    return id;
}

void BaseStationDb::deleteFlight(int64_t flightId) {
    requireOpen();
    SqliteStatement statement = prepare(deleteFlightStatement);
    statement.bindInt64(1, flightId);
    step(statement);
    finish(statement);
}

void BaseStationDb::bindFlight(SqliteStatement& statement, const FlightRecord& flight) {
    statement.bindInt64(1, flight.endTime);
    const uint32_t counters[] = {flight.NumPosMsgRec,      flight.NumADSBMsgRec,      flight.NumModeSMsgRec,
                                 flight.NumIDMsgRec,       flight.NumSurPosMsgRec,    flight.NumAirPosMsgRec,
                                 flight.NumAirVelMsgRec,   flight.NumSurAltMsgRec,    flight.NumSurIDMsgRec,
                                 flight.NumAirToAirMsgRec, flight.NumAirCallRepMsgRec};
    // SQLite parameters count from 1, and parameter 1 is the end time, so the eleven counters take
    // indexes 2 through 12.
    int index = 2;
    for (const uint32_t counter : counters) {
        statement.bindInt64(index++, counter);
    }
    // The ground state is 0 rather than NULL without a report.
    statement.bindInt64(13, flight.isOnGround.has && flight.isOnGround.first ? 1 : 0);
    statement.bindInt64(14, flight.isOnGround.has && flight.isOnGround.last ? 1 : 0);
    // The positions are the one place where the columns do not pair first and last of one
    // quantity: FirstLat, FirstLon, LastLat, LastLon.
    const auto bindValue = [&](int index, const FirstLast<float>& pair, bool first) {
        if (pair.has) {
            statement.bindDouble(index, first ? pair.first : pair.last);
        } else {
            statement.bindNull(index);
        }
    };
    bindValue(15, flight.latitude, true);
    bindValue(16, flight.longitude, true);
    bindValue(17, flight.latitude, false);
    bindValue(18, flight.longitude, false);
    bindPair(statement, 19, flight.groundSpeed);
    bindPair(statement, 21, flight.altitude);
    bindPair(statement, 23, flight.verticalRate);
    bindPair(statement, 25, flight.track);
    // The squawk is converted to its decimal-digit form before binding. Without a squawk, has is
    // false and both columns are bound NULL whatever the converted values are.
    FirstLast<int64_t> squawk;
    squawk.has = flight.squawk.has;
    squawk.first = squawkColumn(flight.squawk.first);
    squawk.last = squawkColumn(flight.squawk.last);
    bindPair(statement, 27, squawk);
    // A flag without a report is written as 0, not NULL, like the ground state.
    statement.bindInt64(29, flight.hadAlert.has && flight.hadAlert.value ? 1 : 0);
    statement.bindInt64(30, flight.hadEmergency.has && flight.hadEmergency.value ? 1 : 0);
    statement.bindInt64(31, flight.hadSpi.has && flight.hadSpi.value ? 1 : 0);
    if (flight.hasCallsign) {
        statement.bindText(32, flight.callsign);
    } else {
        statement.bindNull(32);
    }
    statement.bindInt64(33, flight.flightId);
}

void BaseStationDb::closeFlight(const std::vector<FlightRecord>& flights) {
    requireOpen();
    rollback();  // a transaction that an earlier failure left open
    // Every UPDATE of the batch runs inside this one transaction, so either all rows are filled in
    // or none is. An empty vector only begins and commits.
    exec("BEGIN;");
    for (const FlightRecord& flight : flights) {
        if (Logger::enabled(LOG_DEBUG)) {
            Logger::log(LOG_DEBUG, "closeFlight flightId " + std::to_string(flight.flightId));
        }
        try {
            SqliteStatement statement = prepare(closeFlightStatement);
            bindFlight(statement, flight);
            step(statement);
            finish(statement);
        } catch (const BaseStationDbException&) {
            logError("Error save - rollback");
            rollback();
            // After the rollback, no row of the batch has been changed, so the caller can resend
            // the whole batch.
            throw;
        }
    }
    try {
        exec("COMMIT;");
    } catch (const BaseStationDbException&) {
        logError("Error commit - rollback");
        rollback();
        throw;
    }
}

}  // namespace vantrel

// BaseStationDb: the flight log in an SQLite database of the BaseStation layout (tables Aircraft,
// Flights, Sessions, Locations, which the file must already hold). Per run it opens one Sessions
// row (making a "Home" Locations row when there is none); per aircraft it reads the Aircraft row,
// or inserts one, and counts its earlier flights; per flight it inserts a Flights row when the
// aircraft is first heard and fills it in, in one transaction per batch, when the flight ends.
// Read-only (--dbro), it only reads and never writes the file.
//
// Opened from Application::start on the main thread and closed from Application::stop after the
// database worker has ended; in between only the worker's thread uses it. Every failure is logged
// at ERROR and thrown as BaseStationDbException.
#pragma once

#include "store/SqliteConnection.h"
#include "tracking/AircraftInfoField.h"
#include "tracking/FlightRecord.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class AircraftImageLocator;

class BaseStationDbException : public std::runtime_error {
  public:
    // code: SQLite's result code of the failure, 0 for the program's own refusals.
    explicit BaseStationDbException(const std::string& text, int code = 0)
        : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }
    // The file is busy or locked by another program, full, or failed to read or write: the same
    // work may succeed later. Anything else (a row refused, no such table) fails again.
    bool transient() const;

  private:
    int code_;
};

class BaseStationDb {
  public:
    // How long a statement waits for a file that another program holds busy or locked.
    static constexpr std::chrono::milliseconds defaultBusyTimeout{5000};
    using Clock = std::chrono::steady_clock;

    // images (may be null) adds the picture and silhouette URLs to the look-ups.
    BaseStationDb(std::string fileName, bool readOnly, const AircraftImageLocator* images);
    ~BaseStationDb();
    BaseStationDb(const BaseStationDb&) = delete;
    BaseStationDb& operator=(const BaseStationDb&) = delete;

    // The wait of each statement for a busy or locked file (tests shorten it).
    void setBusyTimeout(std::chrono::milliseconds timeout) { busyTimeout_ = timeout; }
    // From now on no statement waits for a busy or locked file beyond this moment, also one that
    // waits already: set when the program stops, so that a database held by another program
    // cannot hold the stop. Any thread.
    void setDeadline(Clock::time_point deadline) { deadline_ = deadline.time_since_epoch().count(); }

    // Opens the file (nothing with an empty name) and, unless read-only, a session row. A file
    // that cannot be opened, lacks the Aircraft table or takes no session row throws, and the
    // database stays closed.
    void open();
    // Closes the session row and the file; harmless when not open.
    void close();
    bool isOpen() const { return connection_.isOpen(); }
    bool readOnly() const { return readOnly_; }

    // The Aircraft row of the address as info fields (only those with a value), with the seen
    // count (earlier flights + 1) and the image URLs; a missing row is inserted first (with the
    // country of the address block), except read-only, which answers nullopt. aircraftId receives
    // the row's AircraftID.
    std::optional<AircraftInfoMap> lookupAircraft(uint32_t icao, int64_t& aircraftId);
    // Inserts a Flights row of this run's session for the aircraft; answers its FlightID.
    int64_t openFlight(int64_t aircraftId);
    // Deletes a Flights row that was opened for an aircraft gone in the meantime.
    void deleteFlight(int64_t flightId);
    // Fills in the Flights rows of the records (each names its row by flightId), all in one
    // transaction: a failure rolls the whole batch back (logged) and throws, so that the caller
    // can keep the flights when the failure is transient.
    void closeFlight(const std::vector<FlightRecord>& flights);

    // The address as the ModeS column holds it: six upper-case hexadecimal digits.
    static std::string formatModeS(uint32_t icao);
    // A squawk (four octal digits held as hexadecimal nibbles) as the integer with the same
    // decimal digits; a nibble above 7 counts as 0.
    static int64_t squawkColumn(uint32_t squawk);

  private:
    SqliteStatement prepare(std::string_view sql);
    // SQLITE_ROW or SQLITE_DONE, after waiting out a busy or locked file up to the busy time-out
    // (and the deadline, see waitWhileBusy); throws on anything else.
    int step(SqliteStatement& statement);
    // Finalizes a statement that ran; a failure is logged only.
    void finish(SqliteStatement& statement);
    void exec(std::string_view sql);
    // Logs what + SQLite's message and code at ERROR and answers the text.
    std::string errorText(std::string_view what);
    void requireOpen() const;
    // The rowid of the row that the last INSERT made; throws when it made none.
    int64_t insertedRowId();
    // Rolls back the open transaction, if any; a failure is logged and the connection stays usable.
    void rollback();

    std::optional<AircraftInfoMap> readAircraft(uint32_t icao, int64_t& aircraftId);
    std::optional<AircraftInfoMap> addAircraft(uint32_t icao, int64_t& aircraftId);
    uint64_t countFlights(int64_t aircraftId);
    int64_t locationId();
    int64_t addHomeLocation();
    void openSession();
    void closeSession();
    void bindFlight(SqliteStatement& statement, const FlightRecord& flight);

    const std::string fileName_;
    const bool readOnly_;
    const AircraftImageLocator* const images_;
    SqliteConnection connection_;
    int64_t locationId_ = 0;
    int64_t sessionId_ = 0;
    bool sessionOpen_ = false;
    // The connection's busy handler: waits a little and answers true while the statement's wait
    // has not reached the busy time-out or the deadline.
    bool waitWhileBusy(int attempt);

    std::chrono::milliseconds busyTimeout_ = defaultBusyTimeout;
    Clock::time_point busySince_{};
    std::atomic<Clock::rep> deadline_{Clock::time_point::max().time_since_epoch().count()};
};

}  // namespace vantrel

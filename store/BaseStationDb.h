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

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class AircraftImageLocator;

class BaseStationDbException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class BaseStationDb {
  public:
    // A statement that finds the file busy or locked by another program is tried again this many
    // times, this long apart.
    static constexpr int busyRetries = 5;
    static constexpr std::chrono::milliseconds busyRetryWait{999};
    using RetrySleep = std::function<void(std::chrono::milliseconds)>;

    // images (may be null) adds the picture and silhouette URLs to the look-ups.
    BaseStationDb(std::string fileName, bool readOnly, const AircraftImageLocator* images);
    ~BaseStationDb();
    BaseStationDb(const BaseStationDb&) = delete;
    BaseStationDb& operator=(const BaseStationDb&) = delete;

    // Replaces the wait between the busy retries (tests).
    void setRetrySleep(RetrySleep sleep) { retrySleep_ = std::move(sleep); }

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
    // transaction: a failure rolls the whole batch back (logged).
    void closeFlight(const std::vector<FlightRecord>& flights);

    // The address as the ModeS column holds it: six upper-case hexadecimal digits.
    static std::string formatModeS(uint32_t icao);
    // A squawk (four octal digits held as hexadecimal nibbles) as the integer with the same
    // decimal digits; a nibble above 7 counts as 0.
    static int64_t squawkColumn(uint32_t squawk);

  private:
    SqliteStatement prepare(std::string_view sql);
    // SQLITE_ROW or SQLITE_DONE, after the busy retries; throws on anything else.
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
    RetrySleep retrySleep_;
};

}  // namespace vantrel

// AirInfo: the database worker. The aircraft table queues its requests here (AirInfoQueue) and
// never waits for a database: the worker's own thread carries them out one after another, in
// queue order: an aircraft's look-up in the BaseStation database (its info fields, and a Flights
// row opened while the aircraft is still live; one it went away from meanwhile is deleted, or
// closed when the database refuses that), a callsign's route in the flight-route database,
// and the writing of finished flights (PendingFlights: each batch its own transaction, small ones
// merged). Answers go back into the table through its setters, under its mutex, while the
// queue's mutex is not held.
//
// Nothing is lost to a database that another program holds busy or locked, or to a full disk:
// work that fails so is kept (look-ups and flights, each kept within a bound, the oldest dropped
// first and counted) and tried again every retryPeriod, while new work for that database waits
// behind it without being tried. The queue holds at most maxQueued commands: beyond, look-ups are
// put off until the queue has room (flights are always queued). Look-ups of aircraft gone from
// the table by then are skipped. Every count of work put off or dropped is logged at most once a
// period, and at the latest one period after it began. At stop the worker carries out everything
// queued, waits for the database at most stopWait in all (the session's closing included), logs
// how many finished flights could not be written, closes the route database and ends.
//
// Made by the Application with the web server, with or without databases; producers call it from
// any thread (usually holding the table's mutex: lock order table, then this queue), start and
// stop run on the main thread.
#pragma once

#include "store/FlightRouteDb.h"
#include "store/PendingFlights.h"
#include "tracking/AirInfoQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class AircraftImageLocator;
class AircraftTable;
class BaseStationDb;

struct AirInfoSettings {
    // Commands queued at most; beyond, look-ups are put off.
    size_t maxQueued = 10000;
    // Look-ups put off (the queue full, or the database unavailable) at most; beyond, the oldest
    // are dropped. As many as the aircraft table holds.
    size_t maxPutOff = 50000;
    // Finished flights waiting for the database at most; beyond, the oldest are dropped.
    size_t maxWaitingFlights = 50000;
    // After the database failed busy, locked or full, the waiting work is tried again this much
    // later; during the stop at most stopRetryPeriod later.
    std::chrono::milliseconds retryPeriod{5000};
    std::chrono::milliseconds stopRetryPeriod{1000};
    // At the stop, how long the worker and the session's closing wait for the database in all.
    std::chrono::milliseconds stopWait{10000};
    // Counts of work put off or dropped are logged at most once in this period.
    std::chrono::milliseconds reportPeriod{60000};
};

class AirInfo final : public AirInfoQueue {
  public:
    using Clock = std::chrono::steady_clock;

    // database: the BaseStation database (null without one; it is opened before start and
    // closed after stop by the owner). routeFile: the flight-route database, opened by the worker
    // ("" for none). images (may be null): without a usable database, the aircraft look-up still
    // finds the picture named after the address.
    AirInfo(BaseStationDb* database, std::string routeFile, const AircraftImageLocator* images,
            AirInfoSettings settings = {});
    // Stops (draining the queue) when still running.
    ~AirInfo() override;
    AirInfo(const AirInfo&) = delete;
    AirInfo& operator=(const AirInfo&) = delete;

    // Where the answers go; set before start. Without it nothing is looked up.
    void setTable(AircraftTable* table) { table_ = table; }

    void requestAircraft(uint32_t icao) override;
    void requestRoute(uint32_t icao, std::string_view callsign) override;
    void requestSaveFlights(std::vector<FlightRecord> flights) override;
    bool writesFlights() const override { return writesFlights_; }

    // Starts the worker thread (once).
    void start();
    // Lets the worker carry out every queued command, wait for the database as above, close the
    // route database and end; joins it. Idempotent.
    void stop();

    // Commands queued, and look-ups put off.
    size_t queued() const;
    size_t putOff() const;

  private:
    struct Command {
        enum class Kind : uint8_t { aircraft, route, saveFlights };
        Kind kind = Kind::aircraft;
        uint32_t icao = 0;
        std::string callsign;
        std::vector<FlightRecord> flights;
    };

    // Queues a look-up; beyond the bound it is put off.
    void pushLookUp(Command command);
    // Both with mutex_ held.
    void putOffLocked(Command command);
    // Logs the counts of work put off or dropped when some are unreported and none was logged
    // within the period (or force); answers when the next report is due (max: none).
    Clock::time_point reportLocked(Clock::time_point now, bool force);
    void run();
    // Carries out a command or a put-off look-up; no failure ends the worker.
    void execute(Command command);
    void lookupAircraft(Command& command);
    // Without a usable database: the picture named after the address only.
    void lookupPicture(uint32_t icao);
    void lookupRoute(uint32_t icao, const std::string& callsign);
    // Deletes the row opened for an aircraft gone meanwhile. When the database refuses, the row
    // is closed instead with the waiting flights; false when that refusal may pass (the database
    // then waits as after any such failure).
    bool removeFlightRow(int64_t flightId);
    void saveFlights(std::vector<FlightRecord> flights);
    // Puts finished flights behind those waiting to be written (beyond the bound the oldest are
    // dropped and counted).
    void keepFlights(std::vector<FlightRecord> flights);
    void writeWaitingFlights();
    // The database failed for a reason that may pass, or worked.
    void databaseFailed();
    void databaseWorked();
    bool databaseWaits() const { return Clock::now() < retryAt_; }
    void finishStop();

    BaseStationDb* const database_;
    const AircraftImageLocator* const images_;
    const bool writesFlights_;
    const std::string routeFile_;
    const AirInfoSettings settings_;
    AircraftTable* table_ = nullptr;

    // The worker's own (its thread only).
    FlightRouteDb routes_;
    PendingFlights waitingFlights_;
    // Until then work for the BaseStation database waits untried; set after a failure.
    Clock::time_point retryAt_{};
    bool failing_ = false;
    // The stop's deadline, once the worker has seen the request.
    std::optional<Clock::time_point> stopDeadline_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> queue_;
    std::deque<Command> putOff_;
    bool stopRequested_ = false;
    Clock::time_point stopAt_{};  // the stop's deadline
    // Unreported counts: look-ups put off for a full queue, look-ups and flights dropped for the
    // bounds; when the last report was logged.
    uint64_t putOffForRoom_ = 0;
    uint64_t lookUpsDropped_ = 0;
    uint64_t flightsDropped_ = 0;
    Clock::time_point lastReport_{};
    bool reported_ = false;

    std::thread thread_;
    std::atomic<bool> started_{false};
};

}  // namespace vantrel

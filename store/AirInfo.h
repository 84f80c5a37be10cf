// AirInfo: the database worker. The aircraft table queues its requests here (AirInfoQueue) and
// never waits for a database: the worker's own thread carries them out one after another, in
// queue order: an aircraft's look-up in the BaseStation database (its info fields, and a Flights
// row opened while the aircraft is still live), a callsign's route in the flight-route database,
// and the writing of finished flights, one transaction per batch. Answers go back into the table
// through its setters, under its mutex, while the queue's mutex is not held.
//
// The queue holds at most maxQueued commands: beyond, look-ups are dropped (one WARNING a
// minute with the count) while flights are always queued, and a run of queued flight batches is
// written as one batch. At stop the worker carries out everything queued, then closes the route
// database and ends. Made by the Application with the web server, with or without databases;
// producers call it from any thread (usually holding the table's mutex: lock order table, then
// this queue), start and stop run on the main thread.
#pragma once

#include "store/FlightRouteDb.h"
#include "tracking/AirInfoQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {

class AircraftImageLocator;
class AircraftTable;
class BaseStationDb;

class AirInfo final : public AirInfoQueue {
  public:
    static constexpr size_t maxQueued = 10000;
    static constexpr std::chrono::seconds dropReportPeriod{60};
    using Clock = std::chrono::steady_clock;

    // database: the BaseStation database (null without one; it is opened before start and
    // closed after stop by the owner). routeFile: the flight-route database, opened by the worker
    // ("" for none). images (may be null): without a usable database, the aircraft look-up still
    // finds the picture named after the address.
    AirInfo(BaseStationDb* database, std::string routeFile, const AircraftImageLocator* images);
    // Stops (draining the queue) when still running.
    ~AirInfo() override;
    AirInfo(const AirInfo&) = delete;
    AirInfo& operator=(const AirInfo&) = delete;

    // Where the answers go; set before start. Without it nothing is looked up.
    void setTable(AircraftTable* table) { table_ = table; }
    // The time of the drop WARNING (tests).
    void setClock(std::function<Clock::time_point()> clock) { clock_ = std::move(clock); }

    void requestAircraft(uint32_t icao) override;
    void requestRoute(uint32_t icao, std::string_view callsign) override;
    void requestSaveFlights(std::vector<FlightRecord> flights) override;
    bool writesFlights() const override { return writesFlights_; }

    // Starts the worker thread (once).
    void start();
    // Lets the worker carry out every queued command, close the route database and end; joins it.
    // Idempotent.
    void stop();

    size_t queued() const;

  private:
    struct Command {
        enum class Kind : uint8_t { aircraft, route, saveFlights };
        Kind kind = Kind::aircraft;
        uint32_t icao = 0;
        std::string callsign;
        std::vector<FlightRecord> flights;
    };

    // A look-up beyond the bound is dropped (false).
    bool pushLookUp(Command command);
    void reportDropped();
    void run();
    // Takes the next command (with the flight batches queued right behind a flight batch);
    // false once stopped with an empty queue.
    bool next(Command& command);
    void execute(const Command& command);
    void lookupAircraft(uint32_t icao);
    // Without a database: the picture named after the address only.
    void lookupPicture(uint32_t icao);
    void lookupRoute(uint32_t icao, const std::string& callsign);
    void saveFlights(const std::vector<FlightRecord>& flights);

    BaseStationDb* const database_;
    const AircraftImageLocator* const images_;
    const bool writesFlights_;
    const std::string routeFile_;
    FlightRouteDb routes_;  // used by the worker's thread only
    AircraftTable* table_ = nullptr;
    std::function<Clock::time_point()> clock_ = [] { return Clock::now(); };

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Command> queue_;
    bool stopRequested_ = false;
    // Look-ups dropped since the last WARNING, and when that was logged.
    uint64_t dropped_ = 0;
    Clock::time_point lastDropReport_{};
    bool dropReported_ = false;

    std::thread thread_;
    std::atomic<bool> started_{false};
};

}  // namespace vantrel

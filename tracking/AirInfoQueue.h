// AirInfoQueue: the requests the aircraft table hands to the database worker, which carries them
// out on its own thread: look up an aircraft (and open its flight row) when it is first heard or
// heard again after being lost, look up the route of a new callsign, and write finished flights.
// The table calls it on the message thread, the web thread and the main thread at shutdown,
// always while holding the table's mutex; an implementation takes its own queue mutex inside each
// call (lock order: table, then queue) and must never call back into the table while holding it.
// The worker (store/AirInfo) implements it; NullAirInfoQueue stands in where no worker runs.
#pragma once

#include "tracking/FlightRecord.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace vantrel {

class AirInfoQueue {
  public:
    virtual ~AirInfoQueue() = default;

    // Queues the database look-up of an aircraft; the answer comes back through
    // AircraftTable::setAircraftInfo and AircraftTable::setFlightId.
    virtual void requestAircraft(uint32_t icao) = 0;
    // Queues the route look-up of a callsign; the answer comes back through AircraftTable::setRoute,
    // with the callsign.
    virtual void requestRoute(uint32_t icao, std::string_view callsign) = 0;
    // Queues finished flights (each stamped with its row's flightId) to be written as one batch.
    virtual void requestSaveFlights(std::vector<FlightRecord> flights) = 0;
    // True when the worker opens and writes flight rows (a database open for writing); fixed for
    // the run. Without it the records do not accumulate their flights.
    virtual bool writesFlights() const = 0;
};

// No database: every request is dropped.
class NullAirInfoQueue final : public AirInfoQueue {
  public:
    void requestAircraft(uint32_t) override {}
    void requestRoute(uint32_t, std::string_view) override {}
    void requestSaveFlights(std::vector<FlightRecord>) override {}
    bool writesFlights() const override { return false; }
};

}  // namespace vantrel

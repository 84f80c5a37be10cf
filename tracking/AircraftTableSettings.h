// AircraftTableSettings: what the aircraft table and its records read of the program's settings,
// and the services they call. Filled by the Application from the command line before the table is
// made; the table owns its copy and it does not change afterwards, so every record may keep a
// pointer to it and any thread that holds the table's lock may read it.
#pragma once

#include "core/SecondsClock.h"

#include <cstddef>
#include <cstdint>

namespace vantrel {

class AirInfoQueue;

struct AircraftTableSettings {
    // Seconds without a message before a record is lost (its flight ends); it is deleted
    // deleteAfterLost seconds later.
    uint32_t flightExpireTime = 3600;
    // Distances in kilometres instead of nautical miles.
    bool metricUnits = false;
    // The point distances and bearings are measured from: the reference point option, else the
    // fixed receiver location; none without either.
    bool hasReferencePoint = false;
    double referenceLatitude = 0;
    double referenceLongitude = 0;
    // The database worker's queue; null: no worker.
    AirInfoQueue* airInfo = nullptr;
    // The worker writes flights (AirInfoQueue::writesFlights): only then do the records accumulate
    // their flight, which is read only once the worker has opened a flight row for it.
    bool flightsWritten = false;
    // The wall clock of the queries (toJson, find); the messages carry their own time.
    SecondsClock clock = systemSeconds;
    // At most this many aircraft: beyond, new addresses are left out (a flood of made-up
    // addresses must not grow memory without end).
    size_t maxAircraft = 50000;
    // At most about this many track points in all records together (each track also has its own
    // cap); beyond, the longest tracks lose their oldest points.
    size_t maxTrackPoints = 1000000;
};

}  // namespace vantrel

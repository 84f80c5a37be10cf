// The aircraft table the benchmarks keep beside their statistics: measured from the statistics'
// receiver (so that a position is measured once, for both), keeping flights for the given queue,
// on the statistics' clock. Header-only, for the benchmark programs.
#pragma once

#include "stats/Stats.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/AircraftTableSettings.h"

namespace vantrel::bench {

inline AircraftTableSettings tableAroundReceiver(const StatsSettings& stats, AirInfoQueue& queue) {
    AircraftTableSettings table;
    table.airInfo = &queue;
    table.flightsWritten = true;
    table.hasReferencePoint = true;
    table.referenceLatitude = stats.receiverLatitude;
    table.referenceLongitude = stats.receiverLongitude;
    table.clock = stats.clock;
    return table;
}

}  // namespace vantrel::bench

// RecordingAirInfoQueue: a database worker's queue that keeps every request, for tests of what
// the aircraft table and its records ask of the worker.
#pragma once

#include "tracking/AirInfoQueue.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

class RecordingAirInfoQueue : public AirInfoQueue {
  public:
    void requestAircraft(uint32_t icao) override { aircraft.push_back(icao); }
    void requestRoute(uint32_t icao, std::string_view callsign) override {
        routes.emplace_back(icao, std::string(callsign));
    }
    void requestSaveFlights(std::vector<FlightRecord> flights) override {
        saves.push_back(std::move(flights));
    }

    bool writesFlights() const override { return true; }

    std::vector<uint32_t> aircraft;
    std::vector<std::pair<uint32_t, std::string>> routes;
    std::vector<std::vector<FlightRecord>> saves;  // one entry per batch
};

}  // namespace vantrel::test

// PendingFlights: the finished flights that wait to be written to the flight log, oldest first,
// each batch (the flights handed over together) kept apart. They are written in transactions:
// small batches together, up to pieceFlights flights; a transaction that the database refuses is
// tried again batch by batch, and a batch refused on its own is dropped (its rows stay as they
// were, the reason logged). A failure that may pass (the file busy, locked or full) keeps every
// flight for the next attempt; a batch larger than a piece that fails so is split into pieces
// first, so that a journal without room costs one small piece at most. At most maxFlights wait:
// beyond, the oldest are dropped and counted.
//
// Owned and used by the database worker's thread only.
#pragma once

#include "tracking/FlightRecord.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vantrel {

class BaseStationDb;

class PendingFlights {
  public:
    static constexpr size_t pieceFlights = 50;

    explicit PendingFlights(size_t maxFlights) : maxFlights_(maxFlights) {}

    // Queues a batch behind the others; beyond the bound the oldest flights are dropped.
    void add(std::vector<FlightRecord> batch);
    // Writes what waits, oldest first: true once nothing waits; false when the database failed
    // for a reason that may pass (what is left waits for the next call).
    bool write(BaseStationDb& database);

    bool empty() const { return batches_.empty(); }
    size_t flights() const { return flights_; }
    // Flights dropped for the bound since the last call.
    uint64_t takeDropped();

  private:
    void dropFront(size_t count);
    // Replaces the first batch by pieces of pieceFlights flights.
    void splitFront();

    const size_t maxFlights_;
    std::deque<std::vector<FlightRecord>> batches_;
    size_t flights_ = 0;
    // The first this many batches are written one by one (a transaction holding them was refused).
    size_t alone_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace vantrel

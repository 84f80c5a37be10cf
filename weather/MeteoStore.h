// MeteoStore: the weather records of every aircraft heard, by address. The dispatcher hands it
// every decoded frame that passed the filters (its weather hook), on the main thread; the weather
// table server takes a snapshot of every record, in address order, on its own thread. One mutex
// guards the records; the frames the dispatcher hands over in one batch take it once (up to
// ChunkLock::framesPerHold frames; lock order: this store, then the aircraft table). Records not updated for
// 60 seconds are dropped, at most once per second, when a frame or a table request comes. Bound: at most
// maxAircraft records; beyond, new aircraft are left out with one ERROR line until there is room again. Owned
// by the Application when the weather table server is on.
#pragma once

#include "core/AddressMap.h"
#include "core/ChunkLock.h"
#include "core/DenseAddressTable.h"
#include "core/SecondsClock.h"
#include "pipeline/DecodedFrameSink.h"
#include "weather/AircraftMeteo.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vantrel {

class MeteoStore : public DecodedFrameSink {
  public:
    static constexpr size_t maxAircraft = 16384;

    MeteoStore() = default;
    MeteoStore(const MeteoStore&) = delete;
    MeteoStore& operator=(const MeteoStore&) = delete;

    // Merges one decoded frame into its aircraft's record, after dropping the idle records as of
    // the frame's receive time.
    [[gnu::hot]] void update(const ModesData& data) override;
    // Within a chunk the lock is kept from one frame to the next (at most
    // ChunkLock::framesPerHold frames).
    void beginChunk() override;
    void endChunk() override;

    struct Snapshot {
        uint32_t now = 0;  // the clock's time, read under the lock
        std::vector<AircraftMeteo> records;
    };
    // Reads the clock, drops the records idle at that time, then copies every record; answers the
    // copies in ascending address order (sorted after the lock is let go). The clock is read under
    // the lock, so that no record holds a frame received after that time; a record updated later
    // than the time it is aged at (a clock stepped back) is 0 seconds old, here and in the rows.
    Snapshot snapshot(const SecondsClock& clock);

    size_t size();

  private:
    // Under the mutex. A new address and the purge (a pass over the records, once a second) take
    // calls of their own, so that the frame of a known aircraft takes a short way.
    [[gnu::hot]] void merge(const ModesData& data);
    // The record made for a new address; null (logged once) when the store is full.
    [[gnu::noinline, gnu::cold]] AircraftMeteo* add(uint32_t address);
    [[gnu::noinline, gnu::cold]] void purge(uint32_t now);

    std::mutex mutex;
    // Side by side, found through a flat index: a frame finds its record at once; the snapshot
    // sorts its copies by address.
    AddressMap<AircraftMeteo, DenseAddressTable<AircraftMeteo>> records{maxAircraft};
    // The message path's hold on the mutex. Last: it lets the mutex go before anything goes.
    ChunkLock<std::unique_lock<std::mutex>> chunkLock;
};

}  // namespace vantrel

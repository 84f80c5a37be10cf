/*
 * Keeps one weather record per aircraft address under one mutex: each frame is merged into its
 * record, a new address gets a record while the table has room, and snapshot copies all records
 * sorted by address. Records idle for expireSeconds are purged when a frame starts a new second
 * and before each snapshot.
 */
#include "weather/MeteoStore.h"

#include "core/Logger.h"

#include <algorithm>
#include <string>

namespace vantrel {

void MeteoStore::update(const ModesData& data) {
    chunkLock.forFrame([this] { return std::unique_lock(mutex); },
                       [&](std::unique_lock<std::mutex>&) { merge(data); });
}

void MeteoStore::beginChunk() {
    chunkLock.beginChunk();
}

void MeteoStore::endChunk() {
    chunkLock.endChunk();
}

void MeteoStore::merge(const ModesData& data) {
    if (records.isNewSecond(data.receiveTime)) [[unlikely]] {
        purge(data.receiveTime);
    }
    AircraftMeteo* record = records.find(data.icao);
    if (record == nullptr) [[unlikely]] {
        record = add(data.icao);
        // A null record means the table refused the address, so the frame is dropped.
        if (record == nullptr) {
            return;
        }
    }
    record->update(data);
}

AircraftMeteo* MeteoStore::add(uint32_t address) {
    AircraftMeteo* record = records.findOrAdd(address).first;
    // Logged only when firstRefusal holds, not for every refused frame.
    if (record == nullptr && records.firstRefusal()) {
        logError("Weather table full (" + std::to_string(maxAircraft) +
                 " aircraft): new aircraft are left out");
    }
    return record;
}

MeteoStore::Snapshot MeteoStore::snapshot(const SecondsClock& clock) {
    Snapshot snapshot;
    {
        std::lock_guard lock(mutex);
        snapshot.now = clock();
        // Purging at the clock's time keeps expired records out even when no frame has come
        // lately.
        purge(snapshot.now);
        snapshot.records.reserve(records.size());
        for (const auto& entry : records) {
            snapshot.records.push_back(entry.second);
        }
    }
    // Sorting the copies after the lock is released keeps the mutex held only while copying.
    std::sort(snapshot.records.begin(), snapshot.records.end(),
              [](const AircraftMeteo& a, const AircraftMeteo& b) { return a.address() < b.address(); });
    return snapshot;
}

size_t MeteoStore::size() {
    std::lock_guard lock(mutex);
    return records.size();
}

void MeteoStore::purge(uint32_t now) {
    records.expireOnNewSecond(now, [now](const AircraftMeteo& record) {
        return ageInSeconds(record.lastUpdate(), now) >= AircraftMeteo::expireSeconds;
    });
}

}  // namespace vantrel

#include "tracking/AircraftTable.h"

#include "core/Logger.h"
#include "core/SecondsClock.h"
#include "core/TextAppend.h"
#include "tracking/AirInfoQueue.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace vantrel {

namespace {

std::optional<GeoOrigin> referenceOf(const AircraftTableSettings& settings) {
    if (!settings.hasReferencePoint) {
        return std::nullopt;
    }
    return GeoOrigin(settings.referenceLatitude, settings.referenceLongitude);
}

}  // namespace

AircraftTable::AircraftTable(AircraftTableSettings settings)
    : settings_(std::move(settings)), reference_(referenceOf(settings_)) {}

AircraftTable::~AircraftTable() {
    flushAll();
}

uint32_t AircraftTable::Locked::tick(uint32_t now) {
    table_.tick(now);
    return now;
}

void AircraftTable::addMessage(const Message& message, const ModesData& data,
                               const DistanceAndBearing* fromReference) {
    // Measured before the lock is taken.
    DistanceAndBearing measured;
    fromReference = measure(data, fromReference, measured);
    lockForMessage().addMessage(message, data, fromReference);
}

void AircraftTable::apply(const Message& message, const ModesData& data,
                          const DistanceAndBearing* fromReference) {
    ++serial_;
    tick(data.receiveTime);
    if (AircraftState* found = index_.find(data.icao)) {
        AircraftState& record = *found;
        record.update(serial_, message, data, fromReference);
        record.unlink();
        heardOrder_.push_back(record);
        return;
    }
    if (records_.size() >= settings_.maxAircraft && !makeRoom(data.receiveTime)) {
        reportFull(data.icao, data.receiveTime);
        return;
    }
    const auto added = records_
                           .emplace(data.icao, std::make_unique<AircraftState>(serial_, settings_, message,
                                                                               data, fromReference))
                           .first;
    index_.insert(data.icao, added->second.get());
    heardOrder_.push_back(*added->second);
    recordCount_.store(records_.size(), std::memory_order_relaxed);
    if (settings_.airInfo != nullptr) {
        settings_.airInfo->requestAircraft(data.icao);
    }
}

bool AircraftTable::makeRoom(uint32_t now) {
    if (heardOrder_.empty()) {
        return false;
    }
    AircraftState& stalest = heardOrder_.front();
    if (!stalest.lost.value && ageInSeconds(stalest.lastSeen.value, now) <= hiddenAfter) {
        return false;
    }
    markLost(stalest);
    if (evicted_.size() >= settings_.maxAircraft) {
        evicted_.pop_front();
    }
    evicted_.push_back({stalest.icao, stalest.lost.version, now});
    index_.erase(stalest.icao);
    records_.erase(stalest.icao);
    return true;
}

void AircraftTable::reportFull(uint32_t icao, uint32_t now) {
    constexpr size_t addressBits = size_t{1} << 24;
    if (leftOutAddresses_.empty()) {
        leftOutAddresses_.assign(addressBits / 64, 0);
    }
    const uint32_t address = icao & (addressBits - 1);
    uint64_t& word = leftOutAddresses_[address / 64];
    const uint64_t bit = uint64_t{1} << (address % 64);
    if ((word & bit) == 0) {
        word |= bit;
        ++leftOut_;
    }
    if (fullReported_ && now - lastFullReport_ < fullReportSeconds) {
        return;
    }
    std::string text = "Aircraft table full (";
    appendUnsigned(text, settings_.maxAircraft);
    text += " aircraft): ";
    appendUnsigned(text, leftOut_);
    text += " new aircraft left out";
    Logger::log(LOG_ERROR, text);
    fullReported_ = true;
    lastFullReport_ = now;
    leftOut_ = 0;
    std::fill(leftOutAddresses_.begin(), leftOutAddresses_.end(), 0);
}

void AircraftTable::tick(uint32_t now) {
    if (now == lastTick_) {
        return;
    }
    ++serial_;
    lastTick_ = now;
    const uint32_t expire = settings_.flightExpireTime;
    size_t points = 0;
    for (auto it = records_.begin(); it != records_.end();) {
        AircraftState& record = *it->second;
        const uint32_t age = ageInSeconds(record.lastSeen.value, now);
        if (age > hiddenAfter) {
            record.hidden.set(true, serial_, 0);
        }
        if (age > expire) {
            markLost(record);
        }
        // Lost first, so that a record silent long enough to be deleted at once (no tick for a
        // while) still hands its flight over.
        if (age > expire + deleteAfterLost) {
            index_.erase(it->first);
            it = records_.erase(it);
            continue;
        }
        points += record.trackHistory.points().size();
        ++it;
    }
    recordCount_.store(records_.size(), std::memory_order_relaxed);
    if (points > settings_.maxTrackPoints) {
        trimTracks();
    }
    while (!evicted_.empty() && ageInSeconds(evicted_.front().time, now) > deleteAfterLost) {
        evicted_.pop_front();
    }
}

void AircraftTable::markLost(AircraftState& record) {
    if (record.lost.set(true, serial_, 0) && record.flightOpen && settings_.airInfo != nullptr) {
        record.flight.flightId = record.flightId;
        settings_.airInfo->requestSaveFlights({record.flight});
    }
    record.reset();
}

void AircraftTable::trimTracks() {
    // Every track keeps an even share; one above it keeps nine tenths of it, so that it does not
    // lose a point (and make its clients reload it) on every tick.
    const size_t share = settings_.maxTrackPoints / records_.size();
    for (auto& [icao, record] : records_) {
        if (record->trackHistory.points().size() > share) {
            record->trackHistory.trimOldest(share - share / 10, serial_);
        }
    }
}

AircraftState* AircraftTable::find(uint32_t icao) {
    tick(settings_.clock());
    AircraftState* found = index_.find(icao);
    if (found != nullptr) {
        ++serial_;
    }
    return found;
}

void AircraftTable::setAircraftInfo(uint32_t icao, AircraftInfoMap map) {
    std::lock_guard lock(mutex_);
    AircraftState* record = find(icao);
    if (record == nullptr || map.empty() || record->lost.value) {
        return;
    }
    for (const auto& [field, text] : map) {
        if (field >= 0 && field < aircraftInfoFieldCount) {
            record->setInfo(static_cast<AircraftInfoField>(field), text, serial_);
        }
    }
}

void AircraftTable::setRoute(uint32_t icao, std::string_view route) {
    std::lock_guard lock(mutex_);
    AircraftState* record = find(icao);
    if (record != nullptr && !record->lost.value) {
        record->route.set(route, serial_, 0);
    }
}

AircraftState* AircraftTable::findLive(uint32_t icao) {
    AircraftState* found = index_.find(icao);
    return found != nullptr && !found->lost.value ? found : nullptr;
}

bool AircraftTable::setFlightId(uint32_t icao, int64_t flightId) {
    std::lock_guard lock(mutex_);
    AircraftState* record = findLive(icao);
    if (record == nullptr || record->flightOpen) {
        return false;
    }
    record->flightId = flightId;
    record->flightOpen = true;
    return true;
}

bool AircraftTable::isLive(uint32_t icao) {
    std::lock_guard lock(mutex_);
    return findLive(icao) != nullptr;
}

bool AircraftTable::needsFlightRow(uint32_t icao) {
    std::lock_guard lock(mutex_);
    const AircraftState* record = findLive(icao);
    return record != nullptr && !record->flightOpen;
}

void AircraftTable::flushAll() {
    std::lock_guard lock(mutex_);
    std::vector<FlightRecord> flights;
    for (auto& [icao, record] : records_) {
        if (record->flightOpen && settings_.airInfo != nullptr) {
            record->flight.flightId = record->flightId;
            flights.push_back(record->flight);
        }
    }
    index_.clear();
    records_.clear();
    evicted_.clear();
    recordCount_.store(0, std::memory_order_relaxed);
    if (!flights.empty()) {
        settings_.airInfo->requestSaveFlights(std::move(flights));
    }
}

void AircraftTable::toJson(JsonTextWriter& out, bool full, ChangeSerial since, uint32_t icao,
                           ChangeSerial trackSince) {
    AircraftJsonDelta delta;
    delta.reserve(recordCount_.load(std::memory_order_relaxed));  // room made before the lock
    const ChangeSerial epoch = readChanges(delta, full, since, icao, trackSince);
    out.key("epoch");
    out.formattedValue([epoch](std::string& text) { appendUnsigned(text, epoch); });
    out.key("flights");
    delta.writeTo(out);
}

ChangeSerial AircraftTable::readChanges(AircraftJsonDelta& out, bool full, ChangeSerial since, uint32_t icao,
                                        ChangeSerial trackSince) {
    ChangeSerial from = 0;
    ChangeSerial epoch = 0;
    uint32_t now = 0;
    std::vector<uint32_t> addresses;
    addresses.reserve(recordCount_.load(std::memory_order_relaxed));
    size_t pointsHeld = 0;
    {
        std::lock_guard lock(mutex_);
        // A serial from an earlier run of the program asks for everything again.
        from = since <= serial_ ? since : 0;
        now = settings_.clock();
        tick(now);
        epoch = serial_;
        for (const auto& entry : records_) {
            addresses.push_back(entry.first);
            if (full) {
                pointsHeld += entry.second->trackHistory.points().size();
            }
        }
        readEvicted(out, from);
    }
    // Room for every track point at once: the buffer is not copied as it grows.
    out.makeRoom(0, pointsHeld);
    // The records in turns; one that went in between is left out (it was lost first, and a
    // record made again for its address since counts as new: its changes come after the epoch).
    size_t next = 0;
    while (next < addresses.size()) {
        out.makeRoom(recordsPerHold, full ? pointsPerHold + TrackHistory::maxPoints : 0);
        // A lock just let go would be taken back before a waiting thread wakes: a message
        // waiting for it goes first.
        while (messageWaiting_.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
        std::lock_guard lock(mutex_);
        const size_t pointsBefore = out.pointCount();
        for (size_t taken = 0; next < addresses.size() && taken < recordsPerHold &&
                               out.pointCount() - pointsBefore < pointsPerHold;
             ++taken, ++next) {
            const auto found = records_.find(addresses[next]);
            if (found == records_.end()) {
                continue;
            }
            const bool selected = icao != 0 && addresses[next] == icao;
            found->second->toJson(out, full || selected, from, serial_, now, selected ? trackSince : 0);
        }
    }
    return epoch;
}

void AircraftTable::readEvicted(AircraftJsonDelta& out, ChangeSerial since) const {
    if (since == 0) {
        return;  // a new client never held them
    }
    for (const Evicted& evicted : evicted_) {
        if (since < evicted.serial && !records_.contains(evicted.icao)) {
            out.beginAircraft();
            out.addBool("R", true);
            out.addIcao("I", evicted.icao);
            out.endAircraft();
        }
    }
}

}  // namespace vantrel

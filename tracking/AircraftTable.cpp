#include "tracking/AircraftTable.h"

#include "core/Logger.h"
#include "core/SecondsClock.h"
#include "core/TextAppend.h"
#include "tracking/AirInfoQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>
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

// The message path is kept free of calls that return to it (each rare step is a function of its
// own, the record's update the last step), so that it saves no registers.
void AircraftTable::apply(const Message& message, const ModesData& data,
                          const DistanceAndBearing* fromReference) {
    if (data.receiveTime != lastTick_) [[unlikely]] {
        applyInNewSecond(message, data, fromReference);
        return;
    }
    ++serial_;
    applyInTickedSecond(message, data, fromReference);
}

void AircraftTable::applyInNewSecond(const Message& message, const ModesData& data,
                                     const DistanceAndBearing* fromReference) {
    ++serial_;
    tickNewSecond(data.receiveTime);
    applyInTickedSecond(message, data, fromReference);
}

inline void AircraftTable::applyInTickedSecond(const Message& message, const ModesData& data,
                                               const DistanceAndBearing* fromReference) {
    AircraftState* record = index_.find(data.icao);
    if (record == nullptr) [[unlikely]] {
        addRecord(message, data, fromReference);
        return;
    }
    // The message makes the record live at lastTick_, the second it is of.
    liveCount_ += heardWithin(record->lastSeen.value, lastTick_) ? 0 : 1;
    // The record's places in the table first: its update reads neither.
    record->noteTimedSet(data.receiveTime);
    markChanged(*record);
    static_cast<HeardOrderHook&>(*record).unlink();
    heardOrder_.push_back(*record);
    record->update(serial_, message, data, fromReference);
}

void AircraftTable::addRecord(const Message& message, const ModesData& data,
                              const DistanceAndBearing* fromReference) {
    if (records_.size() >= settings_.maxAircraft && !makeRoom(data.receiveTime)) {
        reportFull(data.icao, data.receiveTime);
        return;
    }
    const auto added = records_
                           .emplace(data.icao, std::make_unique<AircraftState>(serial_, settings_, message,
                                                                               data, fromReference))
                           .first;
    index_.insert(data.icao, added->second.get());
    ++liveCount_;  // heard at lastTick_
    added->second->noteTimedSet(data.receiveTime);
    markChanged(*added->second);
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
    rememberGone(stalest, now);
    liveCount_ -= heardWithin(stalest.lastSeen.value, lastTick_) ? 1 : 0;
    changeCounts_.removed(stalest.changedAt);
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

void AircraftTable::tickNewSecond(uint32_t now) {
    ++serial_;
    lastTick_ = now;
    changeCounts_.newSecond(serial_);
    const uint32_t expire = settings_.flightExpireTime;
    size_t points = 0;
    uint32_t live = 0;
    for (auto it = records_.begin(); it != records_.end();) {
        AircraftState& record = *it->second;
        const uint32_t age = ageInSeconds(record.lastSeen.value, now);
        bool changed = false;
        if (age > hiddenAfter) {
            changed = record.hidden.set(true, serial_);
        }
        const bool lostNow = age > expire && markLost(record);
        changed = lostNow || changed;
        // Lost first, so that a record silent long enough to be deleted at once (no tick for a
        // while, a clock stepped forward) still hands its flight over; no poll has seen that loss,
        // so the clients that held it are told it is gone as when it gives its place.
        if (age > expire + deleteAfterLost) {
            if (lostNow) {
                rememberGone(record, now);
            }
            changeCounts_.removed(record.changedAt);
            index_.erase(it->first);
            it = records_.erase(it);
            continue;
        }
        if (record.agingDue <= now) {
            changed = record.ageTimedFields(now, serial_) || changed;
        }
        if (changed) {
            markChanged(record);
        }
        points += record.trackHistory.points().size();
        live += heardWithin(record.lastSeen.value, now) ? 1 : 0;
        ++it;
    }
    liveCount_ = live;
    recordCount_.store(records_.size(), std::memory_order_relaxed);
    if (points > settings_.maxTrackPoints) {
        trimTracks();
    }
    while (!evicted_.empty() && ageInSeconds(evicted_.front().time, now) > deleteAfterLost) {
        evicted_.pop_front();
    }
}

bool AircraftTable::markLost(AircraftState& record) {
    const bool marked = record.lost.set(true, serial_);
    if (marked && record.flightOpen && settings_.airInfo != nullptr) {
        record.flight.flightId = record.flightId;
        settings_.airInfo->requestSaveFlights({record.flight});
    }
    // Once lost, the record is changed only by a message, which ends the loss: resetting it again
    // changes nothing.
    record.reset();
    return marked;
}

void AircraftTable::rememberGone(const AircraftState& record, uint32_t now) {
    if (evicted_.size() >= settings_.maxAircraft) {
        evicted_.pop_front();
    }
    evicted_.push_back({record.icao, record.lost.version, now});
}

void AircraftTable::markChanged(AircraftState& record) {
    changeCounts_.changed(record.changedAt);
    record.changedAt = serial_;
    static_cast<ChangeOrderHook&>(record).unlink();
    changeOrder_.push_back(record);
}

void AircraftTable::trimTracks() {
    // Every track keeps an even share; one above it keeps nine tenths of it, so that it does not
    // lose a point (and make its clients reload it) on every tick.
    const size_t share = settings_.maxTrackPoints / records_.size();
    for (auto& [icao, record] : records_) {
        if (record->trackHistory.points().size() > share) {
            record->trackHistory.trimOldest(share - share / 10, serial_);
            markChanged(*record);
        }
    }
}

AircraftState* AircraftTable::find(uint32_t icao) {
    tick(settings_.clock());
    AircraftState* found = index_.find(icao);
    if (found != nullptr) {
        ++serial_;
        markChanged(*found);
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

void AircraftTable::setRoute(uint32_t icao, std::string_view callsign, std::string_view route) {
    std::lock_guard lock(mutex_);
    AircraftState* record = find(icao);
    if (record != nullptr && !record->lost.value && record->callsign.value == callsign) {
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
    changeCounts_.clear();
    evicted_.clear();
    liveCount_ = 0;
    recordCount_.store(0, std::memory_order_relaxed);
    if (!flights.empty()) {
        settings_.airInfo->requestSaveFlights(std::move(flights));
    }
}

ChangeSerial AircraftTable::toJson(JsonTextWriter& out, bool full, ChangeSerial since, uint32_t icao,
                                   ChangeSerial trackSince) {
    AircraftJsonDelta delta;
    if (full || since == 0) {
        delta.reserve(recordCount_.load(std::memory_order_relaxed));  // room made before the lock
    }
    const ChangeSerial epoch = readChanges(delta, full, since, icao, trackSince);
    out.key("epoch");
    out.formattedValue([epoch](std::string& text) { appendUnsigned(text, epoch); });
    out.key("flights");
    delta.writeTo(out);
    return epoch;
}

ChangeSerial AircraftTable::readChanges(AircraftJsonDelta& out, bool full, ChangeSerial since, uint32_t icao,
                                        ChangeSerial trackSince) {
    return full || since == 0 ? readAll(out, full, since, icao, trackSince)
                              : readChangedSince(out, since, icao, trackSince);
}

AircraftTable::ReadStart AircraftTable::beginRead(AircraftJsonDelta& out, ChangeSerial since) {
    ReadStart start;
    start.from = fromClient(since);
    start.now = settings_.clock();
    tick(start.now);
    start.epoch = serial_;
    readEvicted(out, start.from);
    return start;
}

std::unique_lock<std::mutex> AircraftTable::lockAfterWaiting() {
    // A lock just let go would be taken back before a waiting thread wakes: a message or another
    // reply waiting for it goes first. For a while only: a waiter that keeps losing the lock to
    // the message thread must not hold this reply up too (nor have it spin meanwhile).
    const auto until = std::chrono::steady_clock::now() + maxYieldToWaiting;
    while (waiting_.load(std::memory_order_relaxed) != 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    return takeLock();
}

void AircraftTable::readRecord(AircraftState& record, AircraftJsonDelta& out, bool full,
                               const ReadStart& start, ChangeSerial trackSince) {
    if (record.toJson(out, full, start.from, serial_, start.now, trackSince)) {
        markChanged(record);  // it stamped a value: the polls that do not read it must see that
    }
}

ChangeSerial AircraftTable::readAll(AircraftJsonDelta& out, bool full, ChangeSerial since, uint32_t icao,
                                    ChangeSerial trackSince) {
    ReadStart start;
    std::vector<uint32_t> addresses;
    addresses.reserve(recordCount_.load(std::memory_order_relaxed));
    size_t pointsHeld = 0;
    {
        const auto lock = lockAfterWaiting();
        start = beginRead(out, since);
        for (const auto& entry : records_) {
            addresses.push_back(entry.first);
            if (full) {
                pointsHeld += entry.second->trackHistory.points().size();
            }
        }
    }
    // Room for every track point at once: the buffer is not copied as it grows.
    out.makeRoom(0, pointsHeld);
    // The records in turns; one that went in between is left out (it was lost first, and a
    // record made again for its address since counts as new: its changes come after the epoch).
    size_t next = 0;
    while (next < addresses.size()) {
        out.makeRoom(recordsPerHold, full ? pointsPerHold + TrackHistory::maxPoints : 0);
        const auto lock = lockAfterWaiting();
        const size_t pointsBefore = out.pointCount();
        for (size_t taken = 0; next < addresses.size() && taken < recordsPerHold &&
                               out.pointCount() - pointsBefore < pointsPerHold;
             ++taken, ++next) {
            const auto found = records_.find(addresses[next]);
            if (found == records_.end()) {
                continue;
            }
            const bool selected = icao != 0 && addresses[next] == icao;
            readRecord(*found->second, out, full || selected, start, selected ? trackSince : 0);
        }
    }
    return start.epoch;
}

bool AircraftTable::answeredByWholeTable(ChangeSerial since, uint32_t icao) {
    std::lock_guard lock(mutex_);
    const ChangeSerial from = fromClient(since);
    if (from == 0) {
        return true;
    }
    // The objects besides the records changed at from or later: the removals, and the selected
    // aircraft when it changed before from (readChangedSince reads it whatever it changed).
    size_t others = goneCount(from, maxPollAircraft);
    if (const auto selected = records_.find(icao); icao != 0 && selected != records_.end()) {
        others += selected->second->changedAt < from ? 1 : 0;
    }
    if (others > maxPollAircraft) {
        return true;
    }
    const size_t most = maxPollAircraft - others;
    const ChangeCounts::Bounds counted = changeCounts_.changedSince(from, most);
    if (counted.atLeast > most || counted.atMost <= most) {
        return counted.atLeast > most;
    }
    // The second that holds from decides: the change order tells, read from its back only as far
    // as needed.
    return changedTail(from, most + 1).records > most;
}

ChangeSerial AircraftTable::clientSerial(ChangeSerial since) {
    std::lock_guard lock(mutex_);
    return fromClient(since);
}

void AircraftTable::clientEntriesToJson(AircraftJsonDelta& out, ChangeSerial since, uint32_t icao,
                                        ChangeSerial trackSince) {
    out.makeRoom(1, icao != 0 ? TrackHistory::maxPoints : 0);
    const auto lock = lockAfterWaiting();
    ReadStart start;
    start.from = fromClient(since);
    start.epoch = serial_;
    start.now = settings_.clock();
    readEvicted(out, start.from);
    if (const auto selected = records_.find(icao); icao != 0 && selected != records_.end()) {
        readRecord(*selected->second, out, true, start, trackSince);
    }
}

ChangeSerial AircraftTable::readChangedSince(AircraftJsonDelta& out, ChangeSerial since, uint32_t icao,
                                             ChangeSerial trackSince) {
    // The reply's place in the change order: before the next record to read. Taken out under the
    // lock whichever way the read ends.
    struct Place : ChangeOrderNode {
        explicit Place(std::mutex& mutex) : mutex(mutex) {}
        ~Place() {
            std::lock_guard lock(mutex);
            unlink();
        }
        std::mutex& mutex;
    } place(mutex_);
    // The addresses read: a record changed again after it was read comes back behind the place.
    std::unordered_set<uint32_t> read;
    out.makeRoom(1, icao != 0 ? TrackHistory::maxPoints : 0);
    ReadStart start;
    size_t stepsLeft = 0;
    {
        const auto lock = lockAfterWaiting();
        start = beginRead(out, since);
        if (const auto selected = records_.find(icao); icao != 0 && selected != records_.end()) {
            readRecord(*selected->second, out, true, start, trackSince);
            read.insert(icao);
        }
        // The place goes before the first record changed at from or later (a value stamped at
        // from is sent empty to a client holding from).
        changeOrder_.insert(changedTail(start.from, SIZE_MAX).first, place);
        // Records changed while the reply is read come back behind its place: beyond this many
        // steps the rest is read in one hold, so that messages faster than the reads cannot keep
        // it going.
        stepsLeft = 2 * records_.size() + recordsPerHold;
    }
    for (bool done = false; !done;) {
        out.makeRoom(recordsPerHold, 0);
        const auto lock = lockAfterWaiting();
        const bool lastTurn = stepsLeft == 0;
        auto next = std::next(changeOrder_.iterator_to(place));
        size_t steps = 0;
        for (size_t taken = 0; next != changeOrder_.end() &&
                               (lastTurn || (taken < recordsPerHold && steps < 4 * recordsPerHold));
             ++steps) {
            ChangeOrderNode& node = *next++;
            if (node.changedAt == 0) {
                continue;  // another reply's place
            }
            auto& record = static_cast<AircraftState&>(node);
            if (read.insert(record.icao).second) {
                readRecord(record, out, false, start, 0);
                ++taken;
            }
        }
        stepsLeft -= std::min(stepsLeft, steps);
        place.unlink();
        changeOrder_.insert(next, place);
        done = next == changeOrder_.end();
    }
    return start.epoch;
}

AircraftTable::ChangedTail AircraftTable::changedTail(ChangeSerial from, size_t enough) {
    ChangedTail tail{changeOrder_.end(), 0};
    while (tail.first != changeOrder_.begin() && tail.records < enough) {
        const auto before = std::prev(tail.first);
        if (before->changedAt != 0) {
            if (before->changedAt < from) {
                break;
            }
            ++tail.records;
        }
        tail.first = before;
    }
    return tail;
}

void AircraftTable::readEvicted(AircraftJsonDelta& out, ChangeSerial since) const {
    if (since == 0) {
        return;  // a new client never held them
    }
    for (const Evicted& evicted : evicted_) {
        if (tellsGone(evicted, since)) {
            out.beginAircraft();
            out.addBool("R", true);
            out.addIcao("I", evicted.icao);
            out.endAircraft();
        }
    }
}

size_t AircraftTable::goneCount(ChangeSerial since, size_t enough) const {
    size_t count = 0;
    for (auto evicted = evicted_.begin(); evicted != evicted_.end() && count <= enough; ++evicted) {
        count += tellsGone(*evicted, since) ? 1 : 0;
    }
    return count;
}

}  // namespace vantrel

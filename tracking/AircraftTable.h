// AircraftTable: the live picture. One AircraftState per aircraft address, the one change serial
// that versions every field of every record, and the mutex that guards them all. It applies
// every decoded message to its record (making records for new addresses and asking the database
// worker about them), ages records out once per new second (hidden after 20 seconds, lost after
// the flight expiry time with the open flight handed to the worker, deleted 300 seconds later),
// answers the browser's flights and tracks queries with what changed since the client's serial,
// and at shutdown hands every open flight to the worker. Besides the records it keeps their order
// of last change (ChangeOrder): every change it makes to what a record sends (a message, hiding,
// loss, a value found older than 30 seconds, a database answer, a track trim) moves the record to
// the back with the serial, so that a poll reads only the records changed since its serial, not
// the whole table; and it counts them by the second of that change (ChangeCounts), so that it
// tells without reading them how many records a poll would read.
//
// Bound: at most maxAircraft records. When the table is full, a new aircraft takes the place of
// the record silent longest (a lost one, else the one hidden longest), which is lost at once (its
// flight handed over, its "R" sent to the clients that held it); a new aircraft is left out only
// while every record has been heard within the hide time. So a burst of made-up addresses keeps
// real aircraft out for seconds, not for the flight expiry time.
//
// Owned by whoever holds the statistics (the Application, until the statistics own it). Threads:
// the message thread (addMessage, or lockForMessage), the web thread (toJson for polls, the
// statistics' readers through lock()), the thread of the whole-table replies (toJson since 0),
// the database worker (setAircraftInfo, setRoute, setFlightId) and the main thread at shutdown
// (flushAll). Its owner guards its own counts with this table's mutex (mutex()). Lock order,
// system-wide: this table's mutex, then the worker's queue mutex (taken inside AirInfoQueue calls
// made under this one); the Logger's mutex is innermost.
#pragma once

#include "core/Geo.h"
#include "http/JsonTextWriter.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesMessage.h"
#include "tracking/AddressIndex.h"
#include "tracking/AircraftInfoField.h"
#include "tracking/AircraftState.h"
#include "tracking/AircraftTableSettings.h"
#include "tracking/ChangeCounts.h"
#include "tracking/ChangeOrder.h"
#include "tracking/Versioned.h"

#include <boost/intrusive/list.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel {

class AircraftTable {
  public:
    using Records = std::unordered_map<uint32_t, std::unique_ptr<AircraftState>>;

    // Seconds without a message before a record is hidden, and after it is lost before it is
    // deleted.
    static constexpr uint32_t hiddenAfter = 20;
    static constexpr uint32_t deleteAfterLost = 300;
    // A record heard within this many seconds counts as live ("heard in the last 20 seconds").
    static constexpr uint32_t liveSeconds = 20;
    // Whether a record last heard at lastSeen is live at now (a clock set back ages nothing).
    static bool heardWithin(uint32_t lastSeen, uint32_t now) {
        return (now > lastSeen ? now - lastSeen : 0) < liveSeconds;
    }
    // The table-full ERROR is logged at most once in this many seconds.
    static constexpr uint32_t fullReportSeconds = 60;
    // A reply reads the records in turns of at most this many records under one hold of the
    // lock; a turn also ends after the record that brings the track points it copied to
    // pointsPerHold (or, reading the change order, after four times as many records passed). So
    // the message path never waits long for the lock, whatever the table holds.
    static constexpr size_t recordsPerHold = 128;
    static constexpr size_t pointsPerHold = 20000;
    // Between two turns a reply lets a thread waiting for the lock go first, waiting at most this
    // long for it to take the lock.
    static constexpr std::chrono::milliseconds maxYieldToWaiting{2};

    explicit AircraftTable(AircraftTableSettings settings);
    // Hands every open flight to the worker first (nothing when flushAll already ran).
    ~AircraftTable();
    AircraftTable(const AircraftTable&) = delete;
    AircraftTable& operator=(const AircraftTable&) = delete;

    // Applies one decoded message (its record carries the receive time). The message and the
    // record may be reused after the call: the table copies what it keeps. fromReference: the
    // position's distance and bearing from the reference point when the caller has them already
    // (null: the table works them out when it needs them).
    void addMessage(const Message& message, const ModesData& data,
                    const DistanceAndBearing* fromReference = nullptr);
    // What addMessage measures from before it takes the lock: fromReference when the caller has
    // it, else the position measured into measured; null without a position or a reference point.
    const DistanceAndBearing* measure(const ModesData& data, const DistanceAndBearing* fromReference,
                                      DistanceAndBearing& measured) const;

    // The database worker's answers. Each ticks the table and moves the serial (see find); an
    // answer for an address that is no longer in the table, or whose record is lost, is dropped.
    void setAircraftInfo(uint32_t icao, AircraftInfoMap map);
    // The route of the callsign it was asked for: kept only while the record still has that
    // callsign, so that a late answer for an earlier leg never stands for the present one.
    void setRoute(uint32_t icao, std::string_view callsign, std::string_view route);
    // Marks the record's flight row open (without ticking or moving the serial). Refused (false)
    // when the record is gone or lost, or already has a row: the worker then removes the row it
    // made, so that no row stays open that no loss or stop would close.
    bool setFlightId(uint32_t icao, int64_t flightId);
    // For the worker, before it works for an aircraft: the record is in the table and not lost
    // (answers for it are still taken), and also has no flight row yet (one may be opened).
    bool isLive(uint32_t icao);
    bool needsFlightRow(uint32_t icao);

    // Hands every open flight to the worker as one batch and empties the table.
    void flushAll();

    // Writes the members "epoch" (the serial) and "flights" (present also when empty) of the
    // object being written to out: one object per aircraft with what changed after since (a since
    // above the serial counts as 0), with the track points when full; the aircraft icao (0: none)
    // also gets its track points from trackSince; an aircraft that gave its place to a new one
    // since then, or was lost and deleted in one tick, {"R": true, "I": ...}. The flights query
    // passes full false; the tracks query full true, since 0, icao 0. Holds the lock only while
    // the records are read, a bounded turn at a time; the text is made after. Answers the epoch.
    ChangeSerial toJson(JsonTextWriter& out, bool full, ChangeSerial since, uint32_t icao,
                        ChangeSerial trackSince);
    // The part of toJson that reads the table: ticks with the wall clock and takes the epoch, then
    // has the records add what they send to out, in turns (recordsPerHold, pointsPerHold) with the
    // lock let go in between; answers the epoch. A whole-table read (since 0, or full) reads every
    // record, by the addresses taken with the epoch; a poll (since above 0) reads the aircraft icao
    // with the epoch, then the records changed at since or later, by the change order. A record
    // changed while the reply is read may carry a change later than the epoch: the client's next
    // poll sends it again, so nothing is missed. The aircraft objects come in no set order.
    // out.writeTo then makes the "flights" array.
    ChangeSerial readChanges(AircraftJsonDelta& out, bool full, ChangeSerial since, uint32_t icao,
                             ChangeSerial trackSince);

    // Whether a flights reply since that serial, with the aircraft icao selected (0: none), is left
    // to the whole-table replies: since 0, a serial above the table's (an earlier run's), or one
    // whose reply would hold more than maxPollAircraft aircraft objects: the records changed at
    // the serial or later, the "R" of the aircraft that left after it and the selected aircraft,
    // as readChanges adds them. The records are counted by the seconds' counts (ChangeCounts);
    // only when the second that holds the serial decides is the change order read from its back,
    // as far as needed: never beyond maxPollAircraft records. A larger reply (megabytes at
    // 50,000 aircraft, each record in full when the serial lies before its first message) would
    // be built on the web thread for each request, whatever share of the table it reads; the
    // whole-table reply is read once a second and shared, and what the client lacks besides
    // comes from clientEntriesToJson. A browser polling every second reads what changed in that
    // second: in a busy sky most of the aircraft that talk (675 of 1,000 in the benchmark's
    // receiver mix), so that the polls of a sky of up to about 3,000 aircraft are read as asked.
    bool answeredByWholeTable(ChangeSerial since, uint32_t icao);
    static constexpr size_t maxPollAircraft = 2000;
    // The client's serial as a read takes it: 0 for one above the table's serial.
    ChangeSerial clientSerial(ChangeSerial since);
    // What a whole-table flights reply lacks for one client, as aircraft objects added to out:
    // the {"R": true} of the aircraft that left the table after since (as a reply since then
    // lists them; none for since 0 or above the serial), then the aircraft icao (0: none) as a
    // reply since then gives it: what changed after since ("FSYNC" when its track was reset
    // meanwhile) with its track points from trackSince.
    void clientEntriesToJson(AircraftJsonDelta& out, ChangeSerial since, uint32_t icao,
                             ChangeSerial trackSince);

    // The table held under its lock, for readers that walk the records (the statistics): tick it
    // with the current second, find one record, read the records directly. Copy what is needed
    // and let it go before formatting. The owner's message path applies its messages through it
    // too (lockForMessage), with members of its own guarded by the same lock.
    class Locked {
      public:
        // addMessage's work once measured (measure), under the lock held.
        void addMessage(const Message& message, const ModesData& data,
                        const DistanceAndBearing* fromReference) {
            table_.apply(message, data, fromReference);
        }
        // Ages the records for the given second (the wall clock's with no argument) and answers it.
        uint32_t tick(uint32_t now);
        uint32_t tick() { return tick(table_.settings_.clock()); }
        // Ticks with the wall clock; the record of icao (the serial then moves by one, and the
        // record counts as changed) or null.
        AircraftState* find(uint32_t icao) { return table_.find(icao); }
        const Records& records() const { return table_.records_; }
        ChangeSerial serial() const { return table_.serial_; }
        // The records live at the last tick's second (tick first): kept as messages come, so
        // that the message path counts them without walking the table.
        uint32_t liveCount() const { return table_.liveCount_; }

      private:
        friend class AircraftTable;
        explicit Locked(AircraftTable& table) : table_(table), lock_(table.mutex_) {}
        Locked(AircraftTable& table, std::unique_lock<std::mutex> lock)
            : table_(table), lock_(std::move(lock)) {}

        AircraftTable& table_;
        std::unique_lock<std::mutex> lock_;
    };
    Locked lock() { return Locked(*this); }
    // The lock as a message takes it: a reply reading in turns lets it go to the message first.
    Locked lockForMessage();
    // The table's view for a caller that holds the lock already (through lockForMessage or
    // mutex()); it lets nothing go.
    Locked held() { return Locked(*this, std::unique_lock<std::mutex>(mutex_, std::defer_lock)); }
    // The table's mutex. Its owner guards members of its own with it (the statistics' counts), so
    // that one lock serves a message for both; its readers take it to copy them.
    std::mutex& mutex() const { return mutex_; }

    const AircraftTableSettings& settings() const { return settings_; }

  private:
    // What every read takes under the lock first.
    struct ReadStart {
        ChangeSerial from = 0;  // the client's serial; 0: everything
        ChangeSerial epoch = 0;
        uint32_t now = 0;
    };

    // These run with the mutex held.
    // A serial from an earlier run of the program (above the table's) asks for everything again.
    ChangeSerial fromClient(ChangeSerial since) const { return since <= serial_ ? since : 0; }
    void apply(const Message& message, const ModesData& data, const DistanceAndBearing* fromReference);
    // apply's steps: a message of a new second ticks first; then the record is updated, or made
    // for an address without one (addRecord).
    void applyInNewSecond(const Message& message, const ModesData& data,
                          const DistanceAndBearing* fromReference);
    void applyInTickedSecond(const Message& message, const ModesData& data,
                             const DistanceAndBearing* fromReference);
    void addRecord(const Message& message, const ModesData& data, const DistanceAndBearing* fromReference);
    // Ages the records once a second: nothing more for a second already ticked.
    void tick(uint32_t now) {
        if (now != lastTick_) {
            tickNewSecond(now);
        }
    }
    void tickNewSecond(uint32_t now);
    AircraftState* find(uint32_t icao);
    // The record changed at the current serial: it goes to the back of the change order.
    void markChanged(AircraftState& record);
    // Ticks, takes the epoch and adds the "R" objects of the aircraft that gave their place.
    ReadStart beginRead(AircraftJsonDelta& out, ChangeSerial since);
    // Adds the record's object to out.
    void readRecord(AircraftState& record, AircraftJsonDelta& out, bool full, const ReadStart& start,
                    ChangeSerial trackSince);

    // The two kinds of read of readChanges.
    ChangeSerial readAll(AircraftJsonDelta& out, bool full, ChangeSerial since, uint32_t icao,
                         ChangeSerial trackSince);
    ChangeSerial readChangedSince(AircraftJsonDelta& out, ChangeSerial since, uint32_t icao,
                                  ChangeSerial trackSince);
    // The mutex, counted among the waiting while it is taken by another thread.
    std::unique_lock<std::mutex> takeLock();
    // The mutex, taken once no other thread is waiting for it.
    std::unique_lock<std::mutex> lockAfterWaiting();
    // The record of icao when it is not lost, without ticking; null otherwise.
    AircraftState* findLive(uint32_t icao);
    // The lost step of a record silent for the flight expiry time: its open flight goes to the
    // worker (once: when the record was not lost yet), then the record is reset. True when the
    // record was not lost yet.
    bool markLost(AircraftState& record);
    // Beyond the table's track budget, the tracks longer than an even share lose their oldest
    // points.
    void trimTracks();
    // A new aircraft when the table is full: the record silent longest gives its place, when it
    // has been silent beyond the hide time (true); otherwise the aircraft is left out (false).
    bool makeRoom(uint32_t now);
    void reportFull(uint32_t icao, uint32_t now);
    // A record about to leave the table, lost just now (it gave its place, or was lost and
    // deleted in one tick): its "R" is kept for the clients that held it.
    void rememberGone(const AircraftState& record, uint32_t now);
    // Adds to out the "R" objects of the aircraft that left so after since and are not back in the
    // table.
    void readEvicted(AircraftJsonDelta& out, ChangeSerial since) const;
    // The change order's tail of the records changed at from or later, walked from its back (the
    // places of replies in it pass): where it begins, and how many records it holds; the walk
    // stops once it has passed enough records.
    struct ChangedTail {
        ChangeOrder::iterator first;
        size_t records = 0;
    };
    ChangedTail changedTail(ChangeSerial from, size_t enough);

    // An aircraft that left the table in the tick or message that lost it (it gave its place to a
    // new one, or its loss and deletion fell in one tick): clients that held it receive its "R"
    // (serial: when it was lost) for as long as a lost record would still have been there.
    struct Evicted {
        uint32_t icao = 0;
        ChangeSerial serial = 0;
        uint32_t time = 0;  // when it left
    };
    // Whether a client holding since is sent the "R" of an aircraft that left (readEvicted).
    bool tellsGone(const Evicted& evicted, ChangeSerial since) const {
        return since < evicted.serial && !records_.contains(evicted.icao);
    }
    // How many "R" objects readEvicted adds for since (above 0); the count stops once it exceeds
    // enough.
    size_t goneCount(ChangeSerial since, size_t enough) const;
    using HeardOrder = boost::intrusive::list<AircraftState, boost::intrusive::base_hook<HeardOrderHook>,
                                              boost::intrusive::constant_time_size<false>>;

    const AircraftTableSettings settings_;
    const std::optional<GeoOrigin> reference_;  // with a reference point
    mutable std::mutex mutex_;
    // The records in the order of their last message, silent longest first, and in the order of
    // their last change, changed longest ago first. Declared before the records, which leave them
    // by themselves when they go.
    HeardOrder heardOrder_;
    ChangeOrder changeOrder_;
    // The records counted by the second of their last change, as the change order holds them.
    ChangeCounts changeCounts_;
    Records records_;
    // The records by address, for the look-ups; the map above keeps them and the replies' order.
    AddressIndex<AircraftState> index_;
    // Oldest first; at most maxAircraft, none older than deleteAfterLost seconds.
    std::deque<Evicted> evicted_;
    // The threads waiting for the lock (a message, a reply between two of its turns): a reply
    // reading in turns lets them go first, so that a whole-table read cannot keep a poll waiting
    // for all its turns.
    std::atomic<uint32_t> waiting_{0};
    // The number of records, for sizing a reply's buffers before the lock is taken.
    std::atomic<size_t> recordCount_{0};
    uint32_t lastTick_ = 0;
    // The records live at lastTick_: counted by each tick, then one more for each message that
    // makes a record live (a new one, or one silent for liveSeconds), one less for each live one
    // that gives its place.
    uint32_t liveCount_ = 0;
    ChangeSerial serial_ = 0;
    // New aircraft left out since the last table-full ERROR (each counted once: a bit per
    // address, made at the first one), and when that was logged.
    std::vector<uint64_t> leftOutAddresses_;
    uint64_t leftOut_ = 0;
    uint32_t lastFullReport_ = 0;
    bool fullReported_ = false;
};

// These run on every message: inline.
inline const DistanceAndBearing* AircraftTable::measure(const ModesData& data,
                                                        const DistanceAndBearing* fromReference,
                                                        DistanceAndBearing& measured) const {
    if (!reference_ || !data.has(ModesFlag::LAT) || !data.has(ModesFlag::LON)) {
        return nullptr;
    }
    if (fromReference == nullptr) {
        measured = reference_->to(data.lat, data.lon);
        fromReference = &measured;
    }
    return fromReference;
}

inline std::unique_lock<std::mutex> AircraftTable::takeLock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) {
        waiting_.fetch_add(1, std::memory_order_relaxed);
        lock.lock();
        waiting_.fetch_sub(1, std::memory_order_relaxed);
    }
    return lock;
}

inline AircraftTable::Locked AircraftTable::lockForMessage() {
    return Locked(*this, takeLock());
}

}  // namespace vantrel

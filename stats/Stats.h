// Stats: the receiver statistics that the browser shows, and the owner of the live aircraft
// table. Named message counters, counts per downlink format and per ADS-B type code, messages
// and positions per local hour of the day, and, around the fixed receiver location (the location
// option; without it they stay empty): the coverage pattern (counts per 10-degree sector and range
// ring, the farthest range per sector), the farthest position per whole degree (kept in
// "distances.json" across restarts by the PolarDistancesDumper) and the range histogram. Also the
// seven-day hourly chart (HourlyStats) and the month chart (MonthlyStats).
//
// Made by the Application when the web server is enabled; the dispatcher feeds it every decoded
// frame and every Mode A/C reply (StatisticsSink), and the output router the bytes it hands out.
// Threads: update and countModeAc on the main thread; addOutputBytes there and on the weather
// table server's thread (lock-free); the readers on the web thread. Every member but the table
// is guarded by the table's mutex, so that a message takes one lock for the table and the counts,
// and the frames the dispatcher hands over in one batch take it once, for up to
// ChunkLock::framesPerHold frames (lock order, system-wide: the weather store, the aircraft table, the
// database queue; the Logger's innermost). The readers copy what they need under it and build their JSON
// after releasing it.
#pragma once

#include "core/ChunkLock.h"
#include "core/Geo.h"
#include "core/SecondsClock.h"
#include "pipeline/StatisticsSink.h"
#include "stats/HourlyStats.h"
#include "stats/MonthlyStats.h"
#include "stats/PolarDistances.h"
#include "stats/PolarDistancesDumper.h"
#include "stats/PolarGeometry.h"
#include "stats/StatCounters.h"
#include "tracking/AircraftTable.h"
#include "tracking/AircraftTableSettings.h"
#include "tracking/Versioned.h"

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/ptree_fwd.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

// What the statistics read of the program's settings. Filled by the Application; fixed for the run.
struct StatsSettings {
    // Ranges in kilometres instead of nautical miles (the histogram then has 550 bins, not 300).
    bool metricUnits = false;
    // The fixed receiver location (the location option); without it no range is measured and
    // "distances.json" is neither read nor written.
    bool hasReceiverLocation = false;
    double receiverLatitude = 0;
    double receiverLongitude = 0;
    // Where the per-degree maxima are kept, and how often they are written.
    std::string distancesFile = "distances.json";
    std::chrono::seconds distancesDumpPeriod = PolarDistancesDumper::defaultPeriod;
    // The wall clock (the start time, the charts' first days, the live aircraft count).
    SecondsClock clock = systemSeconds;
    // Local time minus UTC in seconds; by default read once, at construction, from the system's
    // time zone (a change of daylight-saving time during the run is not followed).
    std::optional<int32_t> utcOffset;
};

// The aircraft heard in the last 20 seconds, by class.
struct LiveAircraftCount {
    uint32_t modes = 0;  // neither multilateration nor ADS-B
    uint32_t adsb = 0;   // ADS-B seen, not multilateration
    uint32_t mlat = 0;   // multilateration

    uint32_t total() const { return modes + adsb + mlat; }
};

// The per-hour counts, indexed by the local hour of the day.
struct HourCounts {
    std::array<uint64_t, 24> messages{};
    std::array<uint64_t, 24> positions{};
};

// The coverage pattern: counts per sector and ring, the farthest range per sector.
struct PolarPattern {
    std::array<std::array<uint64_t, polar::ringCount>, polar::sectorCount> counts{};  // [sector][ring]
    std::array<float, polar::sectorCount> sectorMaxRange{};
};

// The decoded messages by downlink format, and those of DF 17 and 19 by type code, each with a
// last slot for any number beyond 31 (the decoder's are 5 bits).
struct MessageCounts {
    std::array<uint64_t, 33> byDf{};
    std::array<uint64_t, 33> byTypeCode{};
};

class Stats : public StatisticsSink {
  public:
    // Makes the aircraft table from tableSettings; the dumper's timer runs on io. Throws when the
    // local time cannot be read.
    Stats(boost::asio::io_context& io, StatsSettings settings, AircraftTableSettings tableSettings);
    ~Stats() override;
    Stats(const Stats&) = delete;
    Stats& operator=(const Stats&) = delete;

    // With a receiver location: loads "distances.json" (or writes it) and arms the hourly write.
    // Called once, before the feeds start.
    void start();
    // Hands every open flight to the database worker, ends the hourly write and writes
    // "distances.json" a last time (with a receiver location). Called once, after the feeds stop.
    void stop();

    // StatisticsSink: one decoded message, one Mode A/C reply, bytes handed to outputs.
    void update(const Message& message, const ModesData& data) override;
    void countModeAc() override;
    void addOutputBytes(uint64_t count) override;
    // Within a chunk the lock is kept from one frame to the next (at most
    // ChunkLock::framesPerHold frames).
    void beginChunk() override;
    void endChunk() override;

    void addCounter(StatCounter counter, uint64_t amount);

    // Ticks the table with the wall clock and counts its aircraft heard in the last 20 seconds.
    LiveAircraftCount countLiveAircraft();

    // The readers: each a copy made under the mutex.
    StatCounters counters() const;
    std::array<uint64_t, 32> dfCounts() const;
    std::array<uint64_t, 32> typeCodeCounts() const;
    HourCounts hourCounts() const;
    PolarPattern polarPattern() const;
    std::vector<uint64_t> rangeHistogram() const;  // rangeBins() bins of one unit
    PolarDistances polarDistances() const;

    // The browser's coverage outline: 360 entries in degree order, [latitude, longitude] ("%f")
    // for a degree heard, an empty value for the others.
    void polarDistancesJson(boost::property_tree::ptree& out) const;
    // The seven-day chart ("timestamps", "stats") and the month chart ("msgs", "aircrafts").
    void hourlyJson(boost::property_tree::ptree& out) const;
    void monthlyJson(boost::property_tree::ptree& out) const;
    // The chart series of one aircraft's track since trackSince, then "epoch" (the table's
    // serial); nothing when the aircraft is not in the table. Takes only the table's lock.
    void trackJson(uint32_t icao, ChangeSerial trackSince, boost::property_tree::ptree& out);

    // Fixed for the run.
    uint32_t startTime() const { return startTime_; }
    bool metricUnits() const { return settings_.metricUnits; }
    uint32_t rangeBins() const { return rangeBins_; }
    bool receiverLocation(double& lat, double& lon) const;
    int32_t utcOffset() const { return utcOffset_; }

    AircraftTable& aircraftTable() { return table_; }

  private:
    // Every step of update that needs the mutex; made within update, which saves a call and its
    // registers on every message.
    // fromReceiver: the position's distance and bearing from the receiver location, when the
    // message has a position and the statistics a location.
    [[gnu::always_inline]] void countMessage(const ModesData& data, const DistanceAndBearing* fromReceiver);
    void countPosition(const ModesData& data, size_t hour, const DistanceAndBearing* fromReceiver);
    void countRange(const ModesData& data, const DistanceAndBearing& fromReceiver);
    // Makes the local hour of the receive time t current: a new hour starts its slot afresh.
    void moveToHourOf(uint32_t t);
    // countLiveAircraft with the table held.
    LiveAircraftCount countLiveAircraft(AircraftTable::Locked&& locked);

    const StatsSettings settings_;
    const std::optional<GeoOrigin> receiver_;  // with a receiver location
    // The table measures from the receiver location too: it takes the statistics' measurement.
    const bool tableSharesReceiver_;
    const int32_t utcOffset_;
    const uint32_t rangeBins_;
    const uint32_t startTime_;

    // Guarded by the table's mutex.
    StatCounters counters_;
    std::vector<uint64_t> rangeHistogram_;
    HourCounts hours_;
    // The local hour (since 1970) of the last message counted (at first, of the start time), its
    // receive time (the frames of one second share the hour) and its slot, 0 to 23.
    int64_t currentHour_ = -1;
    uint32_t currentHourTime_ = 0;
    size_t currentHourOfDay_ = 0;
    PolarPattern polar_;
    PolarDistances polarDistances_;
    // The message counters (TOTAL_MSG, ADSB_MSG, ...) are worked out from these when read.
    MessageCounts messageCounts_;
    HourlyStats hourly_;
    MonthlyStats monthly_;

    // OUTPUT_BYTES, kept apart without a lock: the outputs' threads add to it.
    std::atomic<uint64_t> outputBytes_{0};
    std::atomic<bool> outputBytesCounted_{false};

    AircraftTable table_;
    // After the counts and the table: it reads the maxima when it writes at destruction.
    PolarDistancesDumper polarDumper_;
    // The message path's hold on the table's lock. Last: it lets the lock go before anything goes.
    ChunkLock<AircraftTable::Locked> chunkLock_;
};

}  // namespace vantrel

/*
 * Gathers the receiver statistics from the decoded message stream and hands out copies of them.
 * update measures a position from the receiver once. Then, under the aircraft table's lock that
 * chunkLock_ keeps across a chunk's frames, it adds the message to the table and counts it by
 * downlink format, type code and local hour, in the hourly and monthly figures and, for positions,
 * in the range histogram, coverage pattern and per-degree maxima. The readers copy their figures
 * under the same mutex and build JSON after letting it go. start loads the per-degree maxima file
 * and arms its periodic write; stop writes it a last time.
 */
#include "stats/Stats.h"

#include "core/Geo.h"
#include "stats/JsonValues.h"
#include "stats/LocalTime.h"

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

using boost::property_tree::ptree;

// The counter of an ADS-B message's type code (tested in this order: 19 is a velocity, not an
// airborne position).
StatCounter adsbCounterOf(uint32_t typeCode) {
    if (typeCode == 0) {
        return StatCounter::ADSB_NOPOSITION;
    }
    if (typeCode <= 4) {
        return StatCounter::ADSB_IDENT;
    }
    if (typeCode <= 8) {
        return StatCounter::ADSB_SPOS;
    }
    if (typeCode == 19) {
        return StatCounter::ADSB_SPEED;
    }
    // Reached only with 9 to 18 or 20 to 22, since 19 was taken just above.
    if (typeCode <= 22) {
        return StatCounter::ADSB_APOS;
    }
    // Left for this switch: 23 to 27, 30, and everything from 32 up including the clamped slot,
    // which fall to ADSB_NONE unless named here.
    switch (typeCode) {
        case 28:
            return StatCounter::ADSB_STATUS;
        case 29:
            return StatCounter::ADSB_TSTATE;
        case 31:
            return StatCounter::ADSB_ASTATUS;
        default:
            return StatCounter::ADSB_NONE;
    }
}

bool isShortModeS(uint32_t df) {
    return df == 0 || df == 4 || df == 5 || df == 11;
}

bool isLongModeS(uint32_t df) {
    return df == 16 || df == 20 || df == 21 || df == 22 || df == 24;
}

// Adds the counters of the messages counted by downlink format and type code: each counter that
// counts at least one message.
void addMessageCounters(const MessageCounts& counts, StatCounters& counters) {
    // Sums go to a local array first so that each counter is added once, and only when its sum is
    // above 0; a counter fed only by empty slots stays untouched and out of the reply.
    std::array<uint64_t, StatCounters::count> byCounter{};
    auto count = [&byCounter](StatCounter counter, uint64_t amount) {
        byCounter[static_cast<size_t>(counter)] += amount;
    };
    // Slot 32 holds every DF from 32 up, which counts as Mode S but neither short nor long.
    for (uint32_t df = 0; df < counts.byDf.size(); ++df) {
        const uint64_t messages = counts.byDf[df];
        count(StatCounter::TOTAL_MSG, messages);
        if (df == 17 || df == 19) {
            count(StatCounter::ADSB_MSG, messages);
        } else if (df == 18) {
            count(StatCounter::MLAT_MSG, messages);
        } else {
            count(StatCounter::MODES_MSG, messages);
            if (isShortModeS(df)) {
                count(StatCounter::MODES_SHORT, messages);
            } else if (isLongModeS(df)) {
                count(StatCounter::MODES_LONG, messages);
            }
        }
    }
    for (uint32_t typeCode = 0; typeCode < counts.byTypeCode.size(); ++typeCode) {
        count(adsbCounterOf(typeCode), counts.byTypeCode[typeCode]);
    }
    // Added on top of whatever the copy of counters_ already holds for the same counter.
    for (uint32_t index = 0; index < StatCounters::count; ++index) {
        if (byCounter[index] > 0) {
            counters.add(static_cast<StatCounter>(index), byCounter[index]);
        }
    }
}

// The first 32 slots of counts by number.
std::array<uint64_t, 32> firstThirtyTwo(const std::array<uint64_t, 33>& counts) {
    // Drops slot 32, where countMessage gathers every value from 32 up.
    std::array<uint64_t, 32> out;
    std::copy_n(counts.begin(), out.size(), out.begin());
    return out;
}

std::optional<GeoOrigin> receiverOf(const StatsSettings& settings) {
    if (!settings.hasReceiverLocation) {
        return std::nullopt;
    }
    return GeoOrigin(settings.receiverLatitude, settings.receiverLongitude);
}

// True only when the table's reference point equals the receiver's location exactly, so that one
// measurement can serve both.
bool measuresFrom(const AircraftTableSettings& table, const StatsSettings& stats) {
    return table.hasReferencePoint && stats.hasReceiverLocation &&
           table.referenceLatitude == stats.receiverLatitude &&
           table.referenceLongitude == stats.receiverLongitude;
}

}  // namespace

// The initializers read settings_, the member, because the parameter has been moved from; the UTC
// offset is the configured one, or else the local one at the start time.
Stats::Stats(boost::asio::io_context& io, StatsSettings settings, AircraftTableSettings tableSettings)
    : settings_(std::move(settings)),
      receiver_(receiverOf(settings_)),
      tableSharesReceiver_(measuresFrom(tableSettings, settings_)),
      utcOffset_(settings_.utcOffset ? *settings_.utcOffset : localUtcOffsetAt(settings_.clock())),
      rangeBins_(polar::histogramBins(settings_.metricUnits)),
      startTime_(settings_.clock()),
      rangeHistogram_(rangeBins_, 0),
      // Called only on the message path, under the lock it holds.
      hourly_(startTime_, utcOffset_,
              [this] {
                  AircraftTable::Locked table = table_.held();
                  table.tick();
                  return table.liveCount();
              }),
      monthly_(startTime_, utcOffset_),
      table_(std::move(tableSettings)),
      polarDumper_(io, settings_.distancesFile, settings_.distancesDumpPeriod,
                   [this] { return polarDistances(); }) {
    // Fixes the current hour and its slot of the day before the first message is counted.
    moveToHourOf(startTime_);
}

Stats::~Stats() = default;

void Stats::start() {
    // Without a receiver location no file is loaded and the dumper is never armed, so its stop()
    // writes nothing either.
    if (!settings_.hasReceiverLocation) {
        return;
    }
    if (std::optional<PolarDistances> loaded =
            polarDumper_.loadOrCreate(polar::rangeLimit(settings_.metricUnits))) {
        // Taken under the table mutex because countRange raises the same maxima under it; when
        // nothing loads, the maxima keep their values, and the dumper has already written the file
        // from them.
        std::lock_guard lock(table_.mutex());
        polarDistances_ = *loaded;
    }
    polarDumper_.startTimer();
}

void Stats::stop() {
    // The dumper writes the maxima a last time only when start() armed it.
    table_.flushAll();
    polarDumper_.stop();
}

void Stats::update(const Message& message, const ModesData& data) {
    // A position is measured from the receiver once, for the table and the coverage statistics.
    DistanceAndBearing measured;
    const DistanceAndBearing* fromReceiver = nullptr;
    // Both coordinates are needed; otherwise the coverage statistics get no receiver measurement.
    if (receiver_ && data.has(ModesFlag::LAT) && data.has(ModesFlag::LON)) {
        measured = receiver_->to(data.lat, data.lon);
        fromReceiver = &measured;
    }
    DistanceAndBearing measuredForTable;
    // The table is handed the receiver's measurement only when it measures from the same point;
    // otherwise it works from its own reference, with measuredForTable as the place for that
    // result.
    const DistanceAndBearing* fromReference =
        table_.measure(data, tableSharesReceiver_ ? fromReceiver : nullptr, measuredForTable);
    // One lock for the table and the counts, kept across the frames of a chunk.
    chunkLock_.forFrame([this] { return table_.lockForMessage(); },
                        [&](AircraftTable::Locked& table) {
                            // Both run under the lock held for the frame, so the table and the
                            // counts change together.
                            table.addMessage(message, data, fromReference);
                            countMessage(data, fromReceiver);
                        });
}

inline void Stats::countMessage(const ModesData& data, const DistanceAndBearing* fromReceiver) {
    const uint32_t df = data.df;
    // DF values above 32 share slot 32: DF 40 is counted in slot 32.
    ++messageCounts_.byDf[std::min<uint32_t>(df, 32)];
    if (df == 17 || df == 19) {
        // The type code is counted only for DF 17 and 19, and is clamped the same way.
        ++messageCounts_.byTypeCode[std::min<uint32_t>(data.type, 32)];
    }

    // The hour is worked out again only when the receive time changes, so messages from the same
    // second skip the division.
    if (data.receiveTime != currentHourTime_) {
        moveToHourOf(data.receiveTime);
    }
    const size_t hour = currentHourOfDay_;
    ++hours_.messages[hour];

    const bool hasPosition = data.has(ModesFlag::LAT) && data.has(ModesFlag::LON);
    if (hasPosition) {
        // The hourly figures take only positions; the monthly ones see every message.
        hourly_.addPosition(data.receiveTime, data.icao);
    }
    monthly_.addMessage(data);
    if (hasPosition) {
        countPosition(data, hour, fromReceiver);
    }
}

void Stats::moveToHourOf(uint32_t t) {
    currentHourTime_ = t;
    // Example with offset 0: t = 90000 gives local hour 25 and slot 1; t = 176400 gives 49, also
    // slot 1, which differs from 25 and so clears the slot.
    const int64_t localHour = localSeconds(t, utcOffset_) / secondsPerHour;
    if (localHour == currentHour_) {
        return;
    }
    // A new hour starts its slot afresh (a whole day later too: the hour is counted since 1970).
    const auto hour = static_cast<size_t>(localHour % 24);
    hours_.messages[hour] = 0;
    hours_.positions[hour] = 0;
    currentHour_ = localHour;
    currentHourOfDay_ = hour;
}

void Stats::countPosition(const ModesData& data, size_t hour, const DistanceAndBearing* fromReceiver) {
    // Every position counts here, even without a receiver location; only the range figures need
    // the measurement.
    counters_.add(StatCounter::OUTPUT_POSITIONS);
    ++hours_.positions[hour];
    if (fromReceiver != nullptr) {
        countRange(data, *fromReceiver);
    }
}

void Stats::countRange(const ModesData& data, const DistanceAndBearing& fromReceiver) {
    const bool metric = settings_.metricUnits;
    const float range = polar::rangeOf(fromReceiver.metres, metric);
    if (!polar::withinLimit(range, metric)) {
        return;  // beyond every count (or not a number)
    }
    // The histogram ends below the range limit (550 of 600 km, 300 of 350 NM): a range of 570 km
    // skips the histogram but still reaches the pattern and the maxima.
    if (const uint32_t bin = polar::binOf(range, metric); bin != polar::none) {
        ++rangeHistogram_[bin];
    }
    const auto bearing = static_cast<float>(fromReceiver.bearing);
    // A bearing outside [0, 360], or one that is not a number, leaves the histogram count in place
    // but reaches no sector or degree.
    if (!polar::inBearingRange(bearing)) {
        return;
    }
    // Bearing and range are both known to be within limits here, so the unchecked forms are used.
    const uint32_t sector = polar::sectorWithin(bearing);
    ++polar_.counts[sector][polar::ringWithin(range, metric)];
    if (range > polar_.sectorMaxRange[sector]) {
        polar_.sectorMaxRange[sector] = range;
    }
    // The degree is rounded, so 359.6 gives 0; the position is narrowed to float, as the file
    // stores it.
    polarDistances_.raise(polar::degreeWithin(bearing), range, static_cast<float>(data.lat),
                          static_cast<float>(data.lon));
}

void Stats::countModeAc() {
    // Mode A/C replies take the same per-frame lock as decoded messages, since counters_ is
    // guarded by it.
    chunkLock_.forFrame([this] { return table_.lockForMessage(); },
                        [this](AircraftTable::Locked&) { counters_.add(StatCounter::MODEAC_MSG); });
}

void Stats::beginChunk() {
    chunkLock_.beginChunk();
}

void Stats::endChunk() {
    chunkLock_.endChunk();
}

void Stats::addOutputBytes(uint64_t count) {
    // Counted with relaxed atomics outside the mutex, and counters() reads both. Loading the flag
    // first means it is stored only once, on the first call, even for a count of 0.
    outputBytes_.fetch_add(count, std::memory_order_relaxed);
    if (!outputBytesCounted_.load(std::memory_order_relaxed)) {
        outputBytesCounted_.store(true, std::memory_order_relaxed);
    }
}

void Stats::addCounter(StatCounter counter, uint64_t amount) {
    // Output bytes never enter counters_; counters() sets them from the atomic.
    if (counter == StatCounter::OUTPUT_BYTES) {
        addOutputBytes(amount);
        return;
    }
    std::lock_guard lock(table_.mutex());
    counters_.add(counter, amount);
}

LiveAircraftCount Stats::countLiveAircraft() {
    return countLiveAircraft(table_.lock());
}

// Each record heard within heardWithin's window of the tick's time counts once: as MLAT when it
// has that flag, else as ADS-B, else as Mode S.
LiveAircraftCount Stats::countLiveAircraft(AircraftTable::Locked&& locked) {
    LiveAircraftCount count;
    const uint32_t now = locked.tick();
    for (const auto& [icao, record] : locked.records()) {
        if (!AircraftTable::heardWithin(record->lastSeen.value, now)) {
            continue;
        }
        if (record->mlat.value) {
            ++count.mlat;
        } else if (record->adsb.value) {
            ++count.adsb;
        } else {
            ++count.modes;
        }
    }
    return count;
}

StatCounters Stats::counters() const {
    StatCounters copy;
    MessageCounts messages;
    {
        // Only the copies are made under the lock; the merge runs after it is released.
        std::lock_guard lock(table_.mutex());
        copy = counters_;
        messages = messageCounts_;
    }
    addMessageCounters(messages, copy);
    // OUTPUT_BYTES is listed only once bytes have been added, even if 0 of them were.
    if (outputBytesCounted_.load(std::memory_order_relaxed)) {
        copy.set(StatCounter::OUTPUT_BYTES, outputBytes_.load(std::memory_order_relaxed));
    }
    return copy;
}

std::array<uint64_t, 32> Stats::dfCounts() const {
    std::lock_guard lock(table_.mutex());
    return firstThirtyTwo(messageCounts_.byDf);
}

std::array<uint64_t, 32> Stats::typeCodeCounts() const {
    std::lock_guard lock(table_.mutex());
    return firstThirtyTwo(messageCounts_.byTypeCode);
}

HourCounts Stats::hourCounts() const {
    std::lock_guard lock(table_.mutex());
    return hours_;
}

PolarPattern Stats::polarPattern() const {
    std::lock_guard lock(table_.mutex());
    return polar_;
}

std::vector<uint64_t> Stats::rangeHistogram() const {
    std::lock_guard lock(table_.mutex());
    return rangeHistogram_;
}

PolarDistances Stats::polarDistances() const {
    std::lock_guard lock(table_.mutex());
    return polarDistances_;
}

void Stats::polarDistancesJson(ptree& out) const {
    const PolarDistances distances = polarDistances();
    for (size_t degree = 0; degree < PolarDistances::degrees; ++degree) {
        ptree entry;
        // A degree whose range is 0 gives an empty entry, so the array keeps 360 entries indexed
        // by degree.
        if (distances.range[degree] > 0) {
            json::appendEntry(entry, json::fixedValue(distances.latitude[degree]));
            json::appendEntry(entry, json::fixedValue(distances.longitude[degree]));
        }
        json::appendEntry(out, std::move(entry));
    }
}

void Stats::hourlyJson(ptree& out) const {
    HourlyStats::Days days;
    {
        std::lock_guard lock(table_.mutex());
        // Copied under the lock; the JSON is built after it is released.
        days = hourly_.days();
    }
    HourlyStats::toJson(days, out);
}

void Stats::monthlyJson(ptree& out) const {
    MonthlyStatsChart chart;
    {
        std::lock_guard lock(table_.mutex());
        chart = monthly_.chart();
    }
    MonthlyStats::toJson(chart, out);
}

void Stats::trackJson(uint32_t icao, ChangeSerial trackSince, ptree& out) {
    std::vector<TrackHistory::ChartPoint> points;
    ChangeSerial epoch = 0;
    {
        auto locked = table_.lock();
        // The tick comes before the look-up, under the same lock; an unknown ICAO returns with out
        // untouched.
        locked.tick();
        const auto found = locked.records().find(icao);  // a plain look-up: the serial stays
        if (found == locked.records().end()) {
            return;
        }
        points = found->second->trackHistory.chartPointsSince(trackSince);
        // The epoch is read under the same lock as the points, so the two match.
        epoch = locked.serial();
    }
    // The chart is made after the table is let go.
    TrackHistory::chartJson(points, out);
    json::addMember(out, "epoch", json::unsignedValue(epoch));
}

bool Stats::receiverLocation(double& lat, double& lon) const {
    // Without a location, lat and lon are left as they were.
    if (!settings_.hasReceiverLocation) {
        return false;
    }
    lat = settings_.receiverLatitude;
    lon = settings_.receiverLongitude;
    return true;
}

}  // namespace vantrel

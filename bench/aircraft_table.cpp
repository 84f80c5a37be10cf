// The live aircraft table's costs. AircraftTable::addMessage per decoded message (ns and heap
// allocations), for the airborne position, velocity and Comm-B parts of the stream generator's
// receiver mix and for the whole mix, with 300 live aircraft among 5,000 known (4,700 heard once
// at the start, then silent, as after a busy hour), at 1000 messages a second of receive time, so
// that the table ticks (walks every record) once per 1000 messages; and one tick on its own. And the flights
// reply since 0 at 1,000 aircraft: the whole AircraftTable::toJson and the part of it that holds the table's
// lock (readChanges), and the same part of a tracks reply. And the poll of a browser that asked a
// second before, at 1,000 aircraft: its text, and the text with gzip as the web server sends it.
// And, at the track point budget (1,000,000 points), the longest wait for the table's lock that
// a tracks reply costs the message thread.
// With --traffic sky, all of it on the sky generator's aircraft instead of the receiver mix.
#include "bench/AllocationCounter.h"
#include "bench/DecodedMix.h"
#include "bench/QuietLogging.h"
#include "http/Gzip.h"
#include "http/JsonTextWriter.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/AircraftJsonDelta.h"
#include "tracking/AircraftTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using bench::DecodedFrame;
using bench::Kind;

constexpr uint32_t mixSeconds = 120;
constexpr uint32_t liveAircraft = 300;
constexpr uint32_t knownAircraft = 5000;
constexpr uint32_t replyAircraft = 1000;

const std::vector<DecodedFrame>& liveMix() {
    static const std::vector<DecodedFrame> frames = bench::decodedTraffic(liveAircraft, mixSeconds);
    return frames;
}

AircraftTableSettings benchSettings(NullAirInfoQueue& queue) {
    AircraftTableSettings settings;
    settings.airInfo = &queue;       // as in the program: the worker exists
    settings.flightsWritten = true;  // and, as with a database open for writing, flights are kept
    settings.hasReferencePoint = true;
    const bool sky = bench::trafficChoice() == bench::Traffic::sky;
    settings.referenceLatitude = sky ? bench::skyLatitude : 50.0;
    settings.referenceLongitude = sky ? bench::skyLongitude : 5.0;
    // The replies' clock stands at the end of the mix: every value is fresh and sent.
    settings.clock = [] { return bench::startTime + mixSeconds; };
    return settings;
}

void add(AircraftTable& table, const DecodedFrame& frame) {
    table.addMessage(frame.message(), frame.data);
}

// Aircraft heard once (an all-call reply) at the start of the mix, then silent.
void addSilentAircraft(AircraftTable& table, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        DecodedFrame silent;
        silent.data.df = 11;
        silent.data.icao = 0x400000 + i;
        silent.data.receiveTime = bench::startTime;
        add(table, silent);
    }
}

void addMessages(benchmark::State& state, std::optional<Kind> kind) {
    const std::vector<DecodedFrame>& mix = liveMix();
    // The frames of the kind, at the mix's pace of 1000 frames a second, so that the table ticks
    // (walks every record) once per 1000 messages whatever the kind.
    const std::vector<DecodedFrame> frames =
        bench::pacedSelection(mix, [&](const DecodedFrame& frame) { return !kind || frame.kind == *kind; });
    NullAirInfoQueue queue;
    AircraftTable table(benchSettings(queue));
    // The known aircraft heard once at the start, then the whole mix once: every live record,
    // its decoded fields and its track exist before the timed loop.
    addSilentAircraft(table, knownAircraft - liveAircraft);
    for (const DecodedFrame& frame : mix) {
        add(table, frame);
    }

    size_t next = 0;
    {
        bench::AllocationCounter counter(state);
        for (auto _ : state) {
            // The pass starts over at the mix's first second: the table takes the earlier time
            // as a new second and ages nothing.
            add(table, frames[next]);
            if (++next == frames.size()) {
                next = 0;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["records"] = static_cast<double>(table.lock().records().size());
}

void BM_AddMessageMix(benchmark::State& state) {
    addMessages(state, std::nullopt);
}
BENCHMARK(BM_AddMessageMix);

template <Kind kind>
void BM_AddMessageKind(benchmark::State& state) {
    addMessages(state, kind);
}
BENCHMARK_TEMPLATE(BM_AddMessageKind, Kind::position)->Name("BM_AddMessageAirbornePosition");
BENCHMARK_TEMPLATE(BM_AddMessageKind, Kind::velocity)->Name("BM_AddMessageVelocity");
BENCHMARK_TEMPLATE(BM_AddMessageKind, Kind::commB)->Name("BM_AddMessageCommB");

// The walk over every record that each new second costs, at 5,000 known aircraft.
void BM_TickKnownAircraft(benchmark::State& state) {
    NullAirInfoQueue queue;
    AircraftTable table(benchSettings(queue));
    addSilentAircraft(table, knownAircraft);
    auto locked = table.lock();
    uint32_t second = 0;
    for (auto _ : state) {
        locked.tick(bench::startTime + 30 + (++second & 1));  // every call a new second
    }
}
BENCHMARK(BM_TickKnownAircraft)->Unit(benchmark::kMicrosecond);

// A table of 1,000 aircraft, each fed its share of the mix.
AircraftTable& replyTable() {
    static NullAirInfoQueue queue;
    static AircraftTable table(benchSettings(queue));
    static const bool filled = [] {
        for (const DecodedFrame& frame : bench::decodedTraffic(replyAircraft, mixSeconds)) {
            add(table, frame);
        }
        return true;
    }();
    (void)filled;
    return table;
}

// The aircraft objects of a reply, counted outside the timed loop.
size_t aircraftIn(AircraftTable& table, ChangeSerial since) {
    AircraftJsonDelta delta;
    table.readChanges(delta, false, since, 0, 0);
    return delta.aircraftCount();
}

// The members "epoch" and "flights" of a reply, as the statistics command writes them.
std::string replyText(AircraftTable& table, ChangeSerial since) {
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    table.toJson(out, false, since, 0, 0);
    out.endObject();
    return text;
}

// A table of 1,000 aircraft fed the mix up to its last second, then that second: the serial
// between the two is what a browser that polled a second before sends back.
struct PollTable {
    NullAirInfoQueue queue;
    AircraftTable table{benchSettings(queue)};
    ChangeSerial aSecondBefore = 0;

    PollTable() {
        for (const DecodedFrame& frame : bench::decodedTraffic(replyAircraft, mixSeconds)) {
            if (aSecondBefore == 0 && frame.data.receiveTime == bench::startTime + mixSeconds - 1) {
                aSecondBefore = table.lock().serial();
            }
            add(table, frame);
        }
    }
};

PollTable& pollTable() {
    static PollTable table;
    return table;
}

void flightsPoll(benchmark::State& state, bool asSent) {
    PollTable& poll = pollTable();
    size_t bytes = 0, sent = 0;
    for (auto _ : state) {
        const std::string text = replyText(poll.table, poll.aSecondBefore);
        bytes = text.size();
        if (asSent) {
            const std::string compressed = gzip(text, GzipLevel::Fast);
            sent = compressed.size();
            benchmark::DoNotOptimize(compressed);
        }
        benchmark::DoNotOptimize(text);
    }
    state.counters["aircraft"] = static_cast<double>(aircraftIn(poll.table, poll.aSecondBefore));
    state.counters["bytes"] = static_cast<double>(bytes);
    if (asSent) {
        state.counters["gzip_bytes"] = static_cast<double>(sent);
    }
}

void BM_FlightsPollOfASecond(benchmark::State& state) {
    flightsPoll(state, false);
}
BENCHMARK(BM_FlightsPollOfASecond)->Unit(benchmark::kMicrosecond);

void BM_FlightsPollOfASecondAsSent(benchmark::State& state) {
    flightsPoll(state, true);
}
BENCHMARK(BM_FlightsPollOfASecondAsSent)->Unit(benchmark::kMicrosecond);

void BM_FlightsReplySinceZero(benchmark::State& state) {
    AircraftTable& table = replyTable();
    for (auto _ : state) {
        benchmark::DoNotOptimize(replyText(table, 0));
    }
    state.counters["aircraft"] = static_cast<double>(aircraftIn(table, 0));
}
BENCHMARK(BM_FlightsReplySinceZero)->Unit(benchmark::kMicrosecond);

// The part of a reply that holds the table's lock (the rest writes the text of what it read),
// for the flights query since 0 and for the tracks query, which copies every track point.
void readUnderTheLock(benchmark::State& state, bool full) {
    AircraftTable& table = replyTable();
    size_t points = 0;
    for (auto _ : state) {
        AircraftJsonDelta delta;
        delta.reserve(table.lock().records().size());  // as toJson does before it locks
        benchmark::DoNotOptimize(table.readChanges(delta, full, 0, 0, 0));
        benchmark::DoNotOptimize(delta);
    }
    {
        auto locked = table.lock();
        for (const auto& entry : locked.records()) {
            points += entry.second->trackHistory.points().size();
        }
    }
    state.counters["track_points"] = static_cast<double>(points);
}

void BM_FlightsReplyUnderTheLock(benchmark::State& state) {
    readUnderTheLock(state, false);
}
BENCHMARK(BM_FlightsReplyUnderTheLock)->Unit(benchmark::kMicrosecond);

void BM_TracksReplyUnderTheLock(benchmark::State& state) {
    readUnderTheLock(state, true);
}
BENCHMARK(BM_TracksReplyUnderTheLock)->Unit(benchmark::kMicrosecond);

// A table of aircraft with 5,000 track points each (every message 300 feet from the last adds a
// point), all heard in one second.
AircraftTable& fullTracksTable(uint32_t aircraft) {
    static NullAirInfoQueue queue;
    static std::map<uint32_t, std::unique_ptr<AircraftTable>> tables;
    std::unique_ptr<AircraftTable>& table = tables[aircraft];
    if (table) {
        return *table;
    }
    table = std::make_unique<AircraftTable>(benchSettings(queue));
    DecodedFrame frame;
    frame.data.df = 17;
    frame.data.receiveTime = bench::startTime + mixSeconds;
    frame.data.set(ModesFlag::LAT);
    frame.data.set(ModesFlag::LON);
    frame.data.set(ModesFlag::ALTITUDE);
    for (uint32_t i = 0; i < aircraft; ++i) {
        frame.data.icao = 0x500000 + i;
        for (size_t point = 0; point < TrackHistory::maxPoints; ++point) {
            frame.data.lat = 50.0 + 0.0001 * static_cast<double>(point);
            frame.data.lon = 5.0 + 0.01 * i;
            frame.data.altitude = 10000 + 300 * static_cast<int32_t>(point % 2);
            add(*table, frame);
        }
    }
    return *table;
}

// The track point budget: 1,000,000 points.
constexpr uint32_t budgetAircraft = 200;
// The most one turn of a reply copies under the lock is below 25,000 points (it ends after the
// record that brings it to 20,000): five such tracks.
constexpr uint32_t oneTurnAircraft = 5;

// The read of five full tracks: about the longest one hold of the lock lasts, whatever the table
// holds (the page faults of the reply's fresh buffer included, as in a real reply).
void BM_TracksReplyOfOneTurnsWorth(benchmark::State& state) {
    AircraftTable& table = fullTracksTable(oneTurnAircraft);
    size_t points = 0;
    for (auto _ : state) {
        AircraftJsonDelta delta;
        benchmark::DoNotOptimize(table.readChanges(delta, true, 0, 0, 0));
        points = delta.pointCount();
    }
    state.counters["track_points"] = static_cast<double>(points);
}
BENCHMARK(BM_TracksReplyOfOneTurnsWorth)->Unit(benchmark::kMicrosecond);

// What a tracks reply at the point budget costs the message path: the longest time a message
// added on another thread, as the message thread adds them, takes while the reply is read (its
// wait for the table's lock, mostly). Target: under 2 ms. On a busy machine the figure also holds
// the contending thread's own waits for a processor: compare with the turn's worth above.
void BM_TracksReplyLongestLockWaitAtThePointBudget(benchmark::State& state) {
    AircraftTable& table = fullTracksTable(budgetAircraft);
    std::atomic<bool> reading{true};
    std::atomic<int64_t> longestWait{0};
    std::thread contender([&] {
        DecodedFrame heard;  // an all-call reply of a known aircraft: no track point
        heard.data.df = 11;
        heard.data.icao = 0x500000;
        heard.data.receiveTime = bench::startTime + mixSeconds;
        while (reading.load(std::memory_order_relaxed)) {
            const auto asked = std::chrono::steady_clock::now();
            add(table, heard);
            const int64_t waited =
                std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - asked)
                    .count();
            if (waited > longestWait.load(std::memory_order_relaxed)) {
                longestWait.store(waited, std::memory_order_relaxed);
            }
        }
    });
    size_t points = 0;
    for (auto _ : state) {
        AircraftJsonDelta delta;
        benchmark::DoNotOptimize(table.readChanges(delta, true, 0, 0, 0));
        points = delta.pointCount();
    }
    reading.store(false);
    contender.join();
    state.counters["track_points"] = static_cast<double>(points);
    state.counters["longest_lock_wait_ms"] = static_cast<double>(longestWait.load()) / 1e6;
}
BENCHMARK(BM_TracksReplyLongestLockWaitAtThePointBudget)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    if (!vantrel::bench::takeTrafficOption(argc, argv)) {
        return 1;
    }
    return vantrel::bench::runQuietly(argc, argv);
}

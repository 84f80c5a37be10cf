// The live aircraft table's costs. AircraftTable::addMessage per decoded message (ns and heap
// allocations), for the airborne position, velocity and Comm-B parts of the stream generator's
// receiver mix and for the whole mix, with 300 live aircraft among 5,000 known (4,700 heard once
// at the start, then silent, as after a busy hour), at 1000 messages a second of receive time, so
// that the table ticks (walks every record) once per 1000 messages; and one tick on its own. And the flights
// reply since 0 at 1,000 aircraft: the whole AircraftTable::toJson and the part of it that holds the table's
// lock (readChanges), and the same part of a tracks reply. And the poll of a browser that asked a
// second before, at 1,000 aircraft: its text, and the text with gzip as the web server sends it.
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
#include <optional>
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
    static const std::vector<DecodedFrame> frames = bench::decodedMix(liveAircraft, mixSeconds);
    return frames;
}

AircraftTableSettings benchSettings(NullAirInfoQueue& queue) {
    AircraftTableSettings settings;
    settings.airInfo = &queue;       // as in the program: the worker exists
    settings.flightsWritten = true;  // and, as with a database open for writing, flights are kept
    settings.hasReferencePoint = true;
    settings.referenceLatitude = 50.0;
    settings.referenceLongitude = 5.0;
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
        for (const DecodedFrame& frame : bench::decodedMix(replyAircraft, mixSeconds)) {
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
        for (const DecodedFrame& frame : bench::decodedMix(replyAircraft, mixSeconds)) {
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
            const std::string compressed = gzip(text);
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

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    return vantrel::bench::runQuietly(argc, argv);
}

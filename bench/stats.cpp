// The receiver statistics' cost per decoded message: Stats::update (ns and heap allocations),
// which also hands the message to the aircraft table it owns, for the whole of the stream
// generator's receiver mix, for its messages with a position (the range and bearing from the
// receiver, the coverage pattern, the per-degree maxima, the histogram and the hourly chart) and
// for those without one. 300 live aircraft at 1000 messages a second of receive time, the receiver
// location in the middle of their area; every aircraft has been seen once before the timed loop,
// as after the first minutes of a run. With --traffic sky, on the sky generator's aircraft around
// the same receiver location instead.
#include "stats/Stats.h"
#include "bench/AllocationCounter.h"
#include "bench/DecodedMix.h"
#include "bench/QuietLogging.h"
#include "bench/TableAroundReceiver.h"
#include "tracking/AirInfoQueue.h"

#include <benchmark/benchmark.h>

#include <boost/asio/io_context.hpp>

#include <vector>

namespace vantrel {
namespace {

using bench::DecodedFrame;

constexpr uint32_t mixSeconds = 120;
constexpr uint32_t liveAircraft = 300;

const std::vector<DecodedFrame>& liveMix() {
    static const std::vector<DecodedFrame> frames = bench::decodedTraffic(liveAircraft, mixSeconds);
    return frames;
}

bool hasPosition(const DecodedFrame& frame) {
    return frame.data.has(ModesFlag::LAT) && frame.data.has(ModesFlag::LON);
}

enum class Selection { all, positions, withoutPositions };

void updateStats(benchmark::State& state, Selection selection) {
    const std::vector<DecodedFrame>& mix = liveMix();
    const std::vector<DecodedFrame> frames =
        bench::pacedSelection(mix, [selection](const DecodedFrame& frame) {
            return selection == Selection::all || hasPosition(frame) == (selection == Selection::positions);
        });
    const SecondsClock clock = [] { return bench::startTime + mixSeconds; };
    StatsSettings settings;
    settings.hasReceiverLocation = true;  // both generators' aircraft fly around 50 N, 8 E
    settings.receiverLatitude = bench::skyLatitude;
    settings.receiverLongitude = bench::skyLongitude;
    settings.clock = clock;
    settings.utcOffset = 0;
    NullAirInfoQueue queue;
    boost::asio::io_context io;
    Stats stats(io, settings, bench::tableAroundReceiver(settings, queue));
    for (const DecodedFrame& frame : mix) {
        stats.update(frame.message(), frame.data);
    }

    size_t next = 0;
    {
        bench::AllocationCounter counter(state);
        for (auto _ : state) {
            stats.update(frames[next].message(), frames[next].data);
            if (++next == frames.size()) {
                next = 0;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StatsUpdateMix(benchmark::State& state) {
    updateStats(state, Selection::all);
}
BENCHMARK(BM_StatsUpdateMix);

void BM_StatsUpdatePositions(benchmark::State& state) {
    updateStats(state, Selection::positions);
}
BENCHMARK(BM_StatsUpdatePositions);

void BM_StatsUpdateWithoutPositions(benchmark::State& state) {
    updateStats(state, Selection::withoutPositions);
}
BENCHMARK(BM_StatsUpdateWithoutPositions);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    if (!vantrel::bench::takeTrafficOption(argc, argv)) {
        return 1;
    }
    return vantrel::bench::runQuietly(argc, argv);
}

// Cost of ModesDecoder::decode on the realistic receiver mix of TrafficMix.h. The dispatcher's
// way: one ModesData reused for every frame, one session ReceiverLocation. Reports ns per frame,
// frames per CPU-second and heap allocations per frame; per-kind benchmarks split the mix.
#include "bench/AllocationCounter.h"
#include "bench/TrafficMix.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace vantrel {
namespace {

using bench::AllocationCounter;
using bench::durationSeconds;
using bench::Kind;
using bench::traffic;
using bench::TrafficFrame;

std::vector<TrafficFrame> trafficOf(Kind kind) {
    std::vector<TrafficFrame> out;
    std::copy_if(traffic().begin(), traffic().end(), std::back_inserter(out),
                 [kind](const TrafficFrame& f) { return f.kind == kind; });
    return out;
}

// Decodes the frames in a loop; each pass over them is shifted later in time, so that the
// aircraft states of the previous pass expire and the tracks start over as new aircraft.
void decodeFrames(benchmark::State& state, const std::vector<TrafficFrame>& frames) {
    ModesDecoder decoder;
    decoder.setCheckReferenceDistance(false);
    ModesData data;
    ReceiverLocation location;
    size_t next = 0;
    uint32_t shift = 0;
    uint64_t decoded = 0;
    uint64_t positions = 0;
    AllocationCounter counter(state);
    for (auto _ : state) {
        const TrafficFrame& f = frames[next];
        Message message;
        message.data = f.bytes.data();
        message.length = f.length;
        message.receiveTime = f.time + shift;
        message.receiverLocation = &location;
        decoded += decoder.decode(message, data);
        positions += data.has(ModesFlag::LAT);
        benchmark::ClobberMemory();
        if (++next == frames.size()) {
            next = 0;
            shift += durationSeconds + 60;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["decoded"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kAvgIterations);
    state.counters["positions"] =
        benchmark::Counter(static_cast<double>(positions), benchmark::Counter::kAvgIterations);
}

void BM_DecodeMix(benchmark::State& state) {
    decodeFrames(state, traffic());
}
BENCHMARK(BM_DecodeMix);

template <Kind kind>
void BM_DecodeKind(benchmark::State& state) {
    decodeFrames(state, trafficOf(kind));
}
BENCHMARK_TEMPLATE(BM_DecodeKind, Kind::position)->Name("BM_DecodeAirbornePosition");
BENCHMARK_TEMPLATE(BM_DecodeKind, Kind::velocity)->Name("BM_DecodeVelocity");
BENCHMARK_TEMPLATE(BM_DecodeKind, Kind::identification)->Name("BM_DecodeIdentification");
BENCHMARK_TEMPLATE(BM_DecodeKind, Kind::status)->Name("BM_DecodeTargetAndOperationalStatus");
BENCHMARK_TEMPLATE(BM_DecodeKind, Kind::surveillance)->Name("BM_DecodeSurveillanceDf4Df5Df11");
BENCHMARK_TEMPLATE(BM_DecodeKind, Kind::commB)->Name("BM_DecodeCommBDf20Df21");

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();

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
#include <array>
#include <optional>
#include <vector>

namespace vantrel {
namespace {

using bench::AllocationCounter;
using bench::durationSeconds;
using bench::Kind;
using bench::traffic;

// A frame as the decoder reads it, kept compact so that the pass over the mix measures the
// decoder rather than the memory the messages take.
struct Frame {
    std::array<uint8_t, 14> bytes{};
    uint32_t length = 0;
    uint32_t time = 0;
};

// The mix, or the part of it of one kind.
std::vector<Frame> framesOf(std::optional<Kind> kind) {
    std::vector<Frame> out;
    for (const ModesMessage& m : traffic()) {
        if (!kind || bench::kindOf(m) == *kind) {
            Frame frame;
            std::copy(m.data.begin(), m.data.end(), frame.bytes.begin());
            frame.length = m.length();
            frame.time = m.receiveTime;
            out.push_back(frame);
        }
    }
    return out;
}

// Decodes the frames in a loop; each pass over them is shifted later in time, so that the
// aircraft states of the previous pass expire and the tracks start over as new aircraft.
void decodeFrames(benchmark::State& state, const std::vector<Frame>& frames) {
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
        const Frame& frame = frames[next];
        Message message;
        message.data = frame.bytes.data();
        message.length = frame.length;
        message.receiveTime = frame.time + shift;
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
    decodeFrames(state, framesOf(std::nullopt));
}
BENCHMARK(BM_DecodeMix);

template <Kind kind>
void BM_DecodeKind(benchmark::State& state) {
    decodeFrames(state, framesOf(kind));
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

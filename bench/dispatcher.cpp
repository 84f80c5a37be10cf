// The dispatcher's cost per frame: ServerManager::processMessage (gate, address filter, decoder,
// duplicate filter, one conversion per output format into that format's pending block) on the
// stream generator's realistic mix of CRC-correct frames (TrafficMix.h), with 0, 1 and 10 outputs
// per format; the blocks leave, each as one buffer to every output of its format, every
// `framesPerRead` frames, as after one input read. Reports frames per CPU-second
// (items_per_second) and heap allocations per frame, the shared frame itself included; the budget
// is one allocation for the frame, the blocks' few spread over the frames of a read ("budget").
#include "bench/AllocationCounter.h"
#include "bench/QuietLogging.h"
#include "bench/TrafficMix.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "pipeline/ServerManager.h"
#include "pipeline/StatisticsSink.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using bench::durationSeconds;

// An output that keeps the last buffer it was given, as a session queue would.
class NullOutput : public FeedOutput {
  public:
    void start() override {}
    void stop() override {}
    const std::string& getName() const override { return name; }
    bool isMlat() const override { return false; }
    void send(const SharedBuffer& buffer) override { last = buffer; }

  private:
    std::string name = "null";
    SharedBuffer last;
};

// Counts what the dispatcher reports, to show how much of the mix is decoded and forwarded.
struct CountingStatistics : StatisticsSink {
    void update(const Message&, const ModesData&) override { ++decoded; }
    void countModeAc() override {}
    void addOutputBytes(uint64_t) override {}
    uint64_t decoded = 0;
};

// About the frames of one 64 KiB read of a Beast feed.
constexpr size_t framesPerRead = 3000;

constexpr MessageFormat outputFormats[] = {MessageFormat::beast,    MessageFormat::sbs10001,
                                           MessageFormat::sbs30006, MessageFormat::avr,
                                           MessageFormat::avrmlat,  MessageFormat::msg};

void BM_ProcessMessage(benchmark::State& state) {
    const std::vector<ModesMessage>& mix = bench::traffic();
    const auto outputsPerFormat = static_cast<int>(state.range(0));

    boost::asio::io_context io;
    ModesFilter modesFilter(io);
    modesFilter.configure(ModesFilterSettings{});
    DuplicateFilter duplicateFilter;
    ModesDecoder decoder;
    decoder.setCheckReferenceDistance(false);
    ServerManager manager(io, modesFilter, duplicateFilter, decoder);
    CountingStatistics statistics;
    manager.setStatistics(&statistics);
    for (MessageFormat format : outputFormats) {
        for (int i = 0; i < outputsPerFormat; ++i) {
            manager.addOutput(format, std::make_shared<NullOutput>());
        }
    }

    // Each pass over the mix is shifted later in time: the filters and the decoder see the
    // aircraft of the previous pass expire and acquire them anew, as after a gap in reception.
    uint32_t shift = 0;
    size_t index = 0;
    size_t frames = 0;
    auto deliverNext = [&] {
        auto message = std::make_shared<ModesMessage>(mix[index]);
        message->receiveTime += shift;
        manager.processMessage(message);
        if (++frames % framesPerRead == 0) {
            io.poll();  // the flush that the read's first frame posted
            io.restart();
        }
        if (++index == mix.size()) {
            index = 0;
            shift += durationSeconds + 60;
        }
    };
    for (size_t i = 0; i < mix.size() / 10; ++i) {  // warm-up: tables and decoder states exist
        deliverNext();
    }

    statistics = CountingStatistics{};
    {
        bench::AllocationCounter counter(state);
        for (auto _ : state) {
            deliverNext();
        }
    }
    state.SetItemsProcessed(state.iterations());
    // One allocation for the frame; a format's block costs two allocations per read.
    state.counters["budget"] =
        outputsPerFormat == 0 ? 1 : 1 + 2.0 * static_cast<double>(std::size(outputFormats)) / framesPerRead;
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["decoded"] = static_cast<double>(statistics.decoded) / iterations;
}
BENCHMARK(BM_ProcessMessage)->ArgName("outputsPerFormat")->Arg(0)->Arg(1)->Arg(10);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    return vantrel::bench::runQuietly(argc, argv);
}

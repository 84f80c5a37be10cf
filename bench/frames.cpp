// Cost of the per-frame work: CRC-24 of a long frame, reading a frame into a ModesMessage and
// writing it out as Beast, AVR and SBS. Each benchmark reports heap allocations per iteration,
// counted by the replaced global operator new of bench/AllocationCounter.h.
#include "bench/AllocationCounter.h"
#include "core/Crc.h"
#include "pipeline/ModesMessage.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace vantrel {
namespace {

constexpr std::array<uint8_t, 14> kLongFrame{0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3,
                                             0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98};

// The same DF17 frame as an unescaped Beast frame whose timestamp and signal hold bytes that the
// Beast and SBS writers escape.
constexpr std::array<uint8_t, 23> kBeastFrame{0x1A, '3',  0x00, 0x10, 0x1A, 0x34, 0x56, 0x78,
                                              0x1A, 0x8D, 0x48, 0x40, 0xD6, 0x20, 0x2C, 0xC3,
                                              0x71, 0xC3, 0x2C, 0xE0, 0x57, 0x60, 0x98};

using bench::AllocationCounter;

void BM_Crc24LongFrame(benchmark::State& state) {
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(modesCrc24(kLongFrame.data(), 14));
    }
}
BENCHMARK(BM_Crc24LongFrame);

void BM_ParityResidueLongFrame(benchmark::State& state) {
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(modesParityResidue(kLongFrame.data(), 14));
    }
}
BENCHMARK(BM_ParityResidueLongFrame);

// init alone, into a message that lives on: the cost of reading a binary frame.
void BM_InitBeast(benchmark::State& state) {
    ModesMessage message;
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(message.init(MessageFormat::beast, kBeastFrame.data(), kBeastFrame.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InitBeast);

void BM_InitAvr(benchmark::State& state) {
    const std::string line = "*8D4840D6202CC371C32CE0576098;\r\n";
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    ModesMessage message;
    AllocationCounter counter(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(message.init(MessageFormat::avr, bytes, line.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InitAvr);

// The pipeline's per-frame path: one shared message made and read, then written in one format.
template <SharedBuffer (ModesMessage::*write)() const>
void BM_InitAndWrite(benchmark::State& state) {
    AllocationCounter counter(state);
    for (auto _ : state) {
        auto message = std::make_shared<ModesMessage>();
        message->init(MessageFormat::beast, kBeastFrame.data(), kBeastFrame.size());
        SharedBuffer buffer = ((*message).*write)();
        benchmark::DoNotOptimize(buffer->data());
    }
}
BENCHMARK_TEMPLATE(BM_InitAndWrite, &ModesMessage::toBeast)->Name("BM_InitAndToBeast");
BENCHMARK_TEMPLATE(BM_InitAndWrite, &ModesMessage::toAvr)->Name("BM_InitAndToAvr");
BENCHMARK_TEMPLATE(BM_InitAndWrite, &ModesMessage::toAvrMlat)->Name("BM_InitAndToAvrMlat");
BENCHMARK_TEMPLATE(BM_InitAndWrite, &ModesMessage::toSbs)->Name("BM_InitAndToSbs");

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();

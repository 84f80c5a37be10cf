// Heap-allocation counting for the benchmark programs: replaces the global operator new of the
// program that includes it (include it from exactly one source file per program) and reports,
// per benchmark, the allocations made inside the timed loop per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace vantrel::bench {
inline std::atomic<uint64_t> allocations{0};
}  // namespace vantrel::bench

// Out of line, so that the compiler never pairs the malloc and free inside them with new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    vantrel::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace vantrel::bench {

// Reports the heap allocations made while it lives, per iteration, as "allocs/iter".
class AllocationCounter {
  public:
    explicit AllocationCounter(benchmark::State& state)
        : state_(state), start_(allocations.load(std::memory_order_relaxed)) {}
    ~AllocationCounter() {
        uint64_t made = allocations.load(std::memory_order_relaxed) - start_;
        state_.counters["allocs/iter"] =
            benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    }

  private:
    benchmark::State& state_;
    uint64_t start_;
};

}  // namespace vantrel::bench

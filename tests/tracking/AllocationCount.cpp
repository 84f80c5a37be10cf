// Replaces the scalar global operator new and delete (the throwing and the nothrow forms, so that
// every pair meets the same allocator) with counting versions on malloc and free.
#include "tests/tracking/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<uint64_t> allocations{0};

void* countedAllocation(std::size_t size) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

namespace vantrel::test {
uint64_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}
}  // namespace vantrel::test

// Out of line, so that the compiler never pairs the malloc and free inside them with new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) {
        return p;
    }
    throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return countedAllocation(size);
}

[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

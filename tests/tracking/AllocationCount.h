// AllocationCount: counts the heap allocations of the tracking test program (its global operator
// new is replaced in AllocationCount.cpp), for the tests that a path does not allocate.
#pragma once

#include <cstdint>

namespace vantrel::test {

// Allocations made through the global operator new since the program started.
uint64_t allocationCount();

// The allocations made while it lives.
class AllocationScope {
  public:
    AllocationScope() : start(allocationCount()) {}
    uint64_t made() const { return allocationCount() - start; }

  private:
    uint64_t start;
};

}  // namespace vantrel::test

// AddressIndex: a flat look-up from a 24-bit aircraft address to a record the caller owns, beside
// the container that holds the records and their order. Open addressing with linear probing in a
// power-of-two array kept at most half full, so that a look-up reads one or two adjacent slots of
// one cache line instead of a hash node; a removal shifts the probe run back instead of leaving a
// marker, so that no look-up slows down as records come and go. The array is made with the index
// and grows (doubles) only as the number of records does: in steady state nothing is allocated.
// Not thread-safe: the aircraft table uses it under its mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vantrel {

template <typename Record>
class AddressIndex {
  public:
    AddressIndex() { grow(); }

    // The record of address, or null.
    Record* find(uint32_t address) const {
        for (size_t i = home(address);; i = next(i)) {
            const Slot& slot = slots_[i];
            if (slot.record == nullptr || slot.address == address) {
                return slot.record;
            }
        }
    }

    // Adds address (not in the index yet) with its record (not null).
    void insert(uint32_t address, Record* record) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        place(address, record);
        ++count_;
    }

    // Removes address when it is in the index.
    void erase(uint32_t address) {
        size_t hole = home(address);
        while (slots_[hole].address != address || slots_[hole].record == nullptr) {
            if (slots_[hole].record == nullptr) {
                return;
            }
            hole = next(hole);
        }
        // Each later entry of the run moves into the hole unless its home lies cyclically after
        // the hole (up to the entry itself): a look-up from its home would then not pass the hole.
        for (size_t i = next(hole); slots_[i].record != nullptr; i = next(i)) {
            const size_t wanted = home(slots_[i].address);
            const bool homeAfterHole =
                hole <= i ? (hole < wanted && wanted <= i) : (hole < wanted || wanted <= i);
            if (!homeAfterHole) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = Slot{};
        --count_;
    }

    // Removes every address, keeping the array.
    void clear() {
        slots_.assign(slots_.size(), Slot{});
        count_ = 0;
    }

    size_t size() const { return count_; }

  private:
    struct Slot {
        uint32_t address = 0;
        Record* record = nullptr;  // null: empty
    };
    static constexpr size_t initialSlots = 64;

    // Fibonacci hashing: the top bits of the address times 2^32 / golden ratio.
    size_t home(uint32_t address) const { return (address * uint32_t{0x9E3779B1}) >> shift_; }
    size_t next(size_t i) const { return (i + 1) & mask_; }

    void place(uint32_t address, Record* record) {
        size_t i = home(address);
        while (slots_[i].record != nullptr) {
            i = next(i);
        }
        slots_[i] = Slot{address, record};
    }

    void grow() {
        std::vector<Slot> old(slots_.empty() ? initialSlots : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        shift_ = 32;
        for (size_t size = slots_.size(); size > 1; size /= 2) {
            --shift_;
        }
        for (const Slot& slot : old) {
            if (slot.record != nullptr) {
                place(slot.address, slot.record);
            }
        }
    }

    std::vector<Slot> slots_;
    size_t count_ = 0;
    size_t mask_ = 0;      // the number of slots less one
    unsigned shift_ = 32;  // 32 - log2 of the number of slots
};

}  // namespace vantrel

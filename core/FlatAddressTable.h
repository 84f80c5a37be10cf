// FlatAddressTable: an open-addressing hash table from a 24-bit aircraft address to a small value,
// held in one array (linear probing, a multiplicative hash, at most half full), for the
// AddressMap of the per-day aircraft sets that every frame looks up: a look-up touches one or two
// neighbouring slots instead of a bucket list's nodes. It starts with 512 slots (4 KB for a
// one-byte value), so that a look-up never meets an empty array; it grows and is cleared, but
// never drops one address (no erase, no walk): a map built on it may not expire records. Owned by
// one component; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

template <typename Value>
class FlatAddressTable {
  public:
    struct Slot {
        uint32_t first = empty;  // the address
        Value second{};
    };

    FlatAddressTable() { makeSlots(initialSlots); }

    // The slot of the address, or null (end()).
    Slot* find(uint32_t address) {
        address &= addressMask;
        for (size_t i = indexOf(address);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.first == address) {
                return &slot;
            }
            if (slot.first == empty) {
                return nullptr;
            }
        }
    }
    Slot* end() const { return nullptr; }

    // The slot of the address, made (with Value{}) when new; true when made now.
    std::pair<Slot*, bool> try_emplace(uint32_t address) {
        address &= addressMask;
        if (Slot* found = find(address)) {
            return {found, false};
        }
        if ((size_ + 1) * 2 > slots_.size()) {
            grow();
        }
        size_t i = indexOf(address);
        while (slots_[i].first != empty) {
            i = (i + 1) & mask_;
        }
        slots_[i].first = address;
        ++size_;
        return {&slots_[i], true};
    }

    // Empties the table, keeping its room.
    void clear() {
        for (Slot& slot : slots_) {
            slot = Slot{};
        }
        size_ = 0;
    }

    size_t size() const { return size_; }

  private:
    // Addresses are 24 bits (any higher bits are ignored); the empty mark is above them all.
    static constexpr uint32_t addressMask = 0xFFFFFF;
    static constexpr uint32_t empty = ~uint32_t{0};
    static constexpr size_t initialSlots = 512;

    size_t indexOf(uint32_t address) const {
        return static_cast<size_t>((address * 0x9E3779B1u) >> shift_) & mask_;
    }

    // count empty slots (a power of 2), and the mask and shift of their index.
    void makeSlots(size_t count) {
        slots_.assign(count, Slot{});
        mask_ = count - 1;
        shift_ = 32;
        for (size_t n = count; n > 1; n >>= 1) {
            --shift_;
        }
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        makeSlots(old.size() * 2);
        size_ = 0;
        for (const Slot& slot : old) {
            if (slot.first != empty) {
                *try_emplace(slot.first).first = slot;
            }
        }
    }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    unsigned shift_ = 32;
    size_t size_ = 0;
};

}  // namespace vantrel

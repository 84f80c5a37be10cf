// DenseAddressTable: a table from an aircraft address to a record, for an AddressMap whose
// records are looked up on every frame and expire (the weather records). The records lie side by
// side in one array, found through a FlatAddressTable of their positions: a look-up touches one
// index slot and the record, with no hashing modulo a prime and no node to follow. An erasure
// moves the last record into the erased one's place (so a walk that erases as it goes sees every
// record once) and marks the index stale; the next look-up rebuilds it, which costs a pass over
// the records: erasures come in bursts (an expiry pass, about once a second), never per frame.
// Records move when others come and go: hold no pointer to one across calls. After an expiry
// that leaves the array a quarter full or less, it gives back its room. Addresses are 24 bits, as
// the FlatAddressTable takes them. Owned by one component; one thread.
#pragma once

#include "core/FlatAddressTable.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

template <typename Value>
class DenseAddressTable {
  public:
    using Entry = std::pair<uint32_t, Value>;  // the address, the record
    using iterator = typename std::vector<Entry>::iterator;
    using const_iterator = typename std::vector<Entry>::const_iterator;

    iterator find(uint32_t address) {
        if (indexStale_) [[unlikely]] {
            rebuildIndex();
        }
        const auto* slot = index_.find(address);
        return slot != index_.end() ? entries_.begin() + static_cast<std::ptrdiff_t>(slot->second)
                                    : entries_.end();
    }

    // The entry of the address, made (with Value{}) when new; true when made now.
    std::pair<iterator, bool> try_emplace(uint32_t address) {
        if (const iterator found = find(address); found != entries_.end()) {
            return {found, false};
        }
        entries_.emplace_back(address, Value{});
        index_.try_emplace(address).first->second = static_cast<uint32_t>(entries_.size() - 1);
        return {entries_.end() - 1, true};
    }

    // Answers the entry that now holds the erased one's place (end() when it was the last).
    iterator erase(iterator it) {
        const auto position = it - entries_.begin();
        if (it != entries_.end() - 1) {
            *it = std::move(entries_.back());
        }
        entries_.pop_back();
        indexStale_ = true;
        return entries_.begin() + position;
    }
    void erase(uint32_t address) {
        if (const iterator found = find(address); found != entries_.end()) {
            erase(found);
        }
    }

    void clear() {
        entries_.clear();
        index_.clear();
        indexStale_ = false;
    }

    size_t size() const { return entries_.size(); }
    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

  private:
    // Out of line: it runs once after a burst of erasures, and would crowd every look-up.
    [[gnu::noinline]] void rebuildIndex() {
        if (entries_.capacity() > 4 * entries_.size() + minimumRoom) {
            entries_.shrink_to_fit();
        }
        index_.clear();
        for (size_t position = 0; position < entries_.size(); ++position) {
            index_.try_emplace(entries_[position].first).first->second = static_cast<uint32_t>(position);
        }
        indexStale_ = false;
    }

    static constexpr size_t minimumRoom = 64;

    std::vector<Entry> entries_;
    FlatAddressTable<uint32_t> index_;
    bool indexStale_ = false;
};

}  // namespace vantrel

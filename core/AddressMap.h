// AddressMap: a bounded, expiring map from aircraft address to one record, for every table that
// peers fill with addresses (the filters' tables, the CPR states, the FATSV and MLAT records).
//   - bound: at most `capacity` records; a new address beyond it is refused (findOrAdd answers
//     null), and the first refusal since the map last had room is marked, so that the owner logs
//     the overflow once, until the map falls below its re-arm size again;
//   - expiry: the owner's own rule, a predicate over a record, applied by expire() when the owner
//     decides (a timer) or by expireOnNewSecond() at most once per second of the time given.
// Table is the map type: an unordered map with the address hash by default, an ordered one where
// the records are walked in address order. Owned by one component; main thread only.
#pragma once

#include "core/IcaoHash.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace vantrel {

template <typename Value, typename Table = std::unordered_map<uint32_t, Value, IcaoHash>>
class AddressMap {
  public:
    // A refused address is marked again once the map holds fewer than rearmBelow records.
    explicit AddressMap(size_t capacity, size_t rearmBelow = 0)
        : capacity(capacity), rearmBelow(rearmBelow != 0 ? rearmBelow : capacity) {}

    // The record of the address, or null.
    Value* find(uint32_t address) {
        const auto found = table.find(address);
        return found != table.end() ? &found->second : nullptr;
    }

    // The record of the address and whether it was made now (as Value{}); {null, false} when the
    // address is new and the map is full. A record stays where it is while others come and go.
    std::pair<Value*, bool> findOrAdd(uint32_t address) {
        if (Value* found = find(address)) {
            return {found, false};
        }
        if (table.size() >= capacity) {
            firstRefused = !refusing;
            refusing = true;
            return {nullptr, false};
        }
        return {&table.try_emplace(address).first->second, true};
    }

    // After findOrAdd refused an address: true when it was the first refusal since the map last
    // had room.
    bool firstRefusal() const { return firstRefused; }

    // Drops every record for which expired(record) holds.
    template <typename Expired>
    void expire(Expired&& expired) {
        for (auto it = table.begin(); it != table.end();) {
            if (expired(it->second)) {
                it = table.erase(it);
            } else {
                ++it;
            }
        }
        rearm();
    }

    // expire(), once per second: only when now is not the second of the last pass (a clock that
    // steps back expires too).
    template <typename Expired>
    void expireOnNewSecond(uint32_t now, Expired&& expired) {
        if (now == lastSecond) {
            return;
        }
        lastSecond = now;
        expire(std::forward<Expired>(expired));
    }

    void erase(uint32_t address) {
        table.erase(address);
        rearm();
    }

    void clear() {
        table.clear();
        rearm();
    }

    size_t size() const { return table.size(); }

    auto begin() { return table.begin(); }
    auto end() { return table.end(); }
    auto begin() const { return table.begin(); }
    auto end() const { return table.end(); }

  private:
    void rearm() {
        if (table.size() < rearmBelow) {
            refusing = false;
        }
    }

    size_t capacity;
    size_t rearmBelow;
    Table table;
    uint32_t lastSecond = 0;
    bool refusing = false;
    bool firstRefused = false;
};

}  // namespace vantrel

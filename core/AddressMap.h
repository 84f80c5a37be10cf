// AddressMap: a bounded, expiring map from aircraft address to one record, for every table that
// peers fill with addresses (the filters' tables, the CPR states, the FATSV and MLAT records).
//   - bound: at most `capacity` records. What happens to a new address beyond it is the map's
//     WhenFull rule:
//       refuse       the address is refused (findOrAdd answers null), and the first refusal
//                    since the map last had room is marked, so that the owner logs the overflow
//                    once, until the map falls below its re-arm size again;
//       dropStalest  the record used least recently (added, or found by findOrAdd, or touched)
//                    is dropped to make room, and the drop is marked; a newcomer is never
//                    refused, so that a flood of made-up addresses has to outpace the records in
//                    use to push them out. The record type derives from StalenessLink, by which
//                    the map keeps its records in the order of use;
//   - expiry: the owner's own rule, a predicate over a record, applied by expire() when the owner
//     decides (a timer) or by expireOnNewSecond() at most once per second of the time given.
// Table is the map type: an unordered map with the address hash by default, an ordered one where
// the records are walked in address order, a FlatAddressTable for a set looked up per frame that
// never expires, a DenseAddressTable for records looked up per frame that expire (records move
// there: findOrAdd's pointer is good until the next call). Owned by one component; main thread only.
#pragma once

#include "core/IcaoHash.h"

#include <boost/intrusive/list.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace vantrel {

enum class WhenFull { refuse, dropStalest };

// The base of a record of a dropStalest map: its place in the map's order of use (left by itself
// when the record is destroyed) and its address.
struct StalenessLink
    : boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> {
    uint32_t linkedAddress = 0;
};

template <typename Value, typename Table = std::unordered_map<uint32_t, Value, IcaoHash>,
          WhenFull whenFull = WhenFull::refuse>
class AddressMap {
    static constexpr bool dropsStalest = whenFull == WhenFull::dropStalest;
    static_assert(!dropsStalest || std::is_base_of_v<StalenessLink, Value>,
                  "the records of a dropStalest map derive from StalenessLink");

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
    // address is new and the map, full, refuses it. A record of a node-based table stays where it
    // is while others come and go.
    std::pair<Value*, bool> findOrAdd(uint32_t address) {
        droppedOne = false;
        if (Value* found = find(address)) {
            touch(*found);
            return {found, false};
        }
        if (table.size() >= capacity) {
            if constexpr (dropsStalest) {
                table.erase(used.front().linkedAddress);
                droppedOne = true;
            } else {
                firstRefused = !refusing;
                refusing = true;
                return {nullptr, false};
            }
        }
        Value& added = table.try_emplace(address).first->second;
        if constexpr (dropsStalest) {
            added.linkedAddress = address;
            used.push_back(added);
        }
        return {&added, true};
    }

    // A dropStalest map: the record counts as used now.
    void touch(Value& record) {
        if constexpr (dropsStalest) {
            record.unlink();
            used.push_back(record);
        }
    }

    // After findOrAdd refused an address: true when it was the first refusal since the map last
    // had room.
    bool firstRefusal() const { return firstRefused; }
    // After findOrAdd added an address: true when the stalest record was dropped for it.
    bool droppedStalest() const { return droppedOne; }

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
        if (!isNewSecond(now)) {
            return;
        }
        lastSecond = now;
        expire(std::forward<Expired>(expired));
    }

    // True when expireOnNewSecond(now, ...) would make a pass: an owner that keeps the pass out
    // of line tests this first.
    bool isNewSecond(uint32_t now) const { return now != lastSecond; }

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

    struct NoOrder {};
    using UseOrder = std::conditional_t<
        dropsStalest, boost::intrusive::list<Value, boost::intrusive::constant_time_size<false>>, NoOrder>;

    // The records of a dropStalest map, least recently used first. Declared before the table, so
    // that the records leave it before it goes.
    [[no_unique_address]] UseOrder used;
    size_t capacity;
    size_t rearmBelow;
    Table table;
    uint32_t lastSecond = 0;
    bool refusing = false;
    bool firstRefused = false;
    bool droppedOne = false;
};

}  // namespace vantrel

// FieldSlots: the fields of one live aircraft record that exist only once a message or a
// database answer brought them (the decoded Mode S fields, the aircraft-database fields), keyed
// by an id from a fixed set of Count ids. Entries are kept in the order they were made, with a
// slot table from id to entry, so a look-up costs one index and the record holds room only for
// the fields it has. Bounded by the key set. Used under the aircraft table's mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vantrel {

template <typename Id, typename Field, size_t Count>
class FieldSlots {
    static_assert(Count < 255, "slot numbers are bytes");

  public:
    struct Entry {
        // The id may take the padding at the field's end: a decoded field's entry is 32 bytes.
        [[no_unique_address]] Field field;
        Id id;
    };

    FieldSlots() { slots_.fill(none); }

    // The field of id, or null when it was never made (or id lies outside the key set).
    Field* find(Id id) {
        const size_t key = static_cast<size_t>(id);
        return key < Count && slots_[key] != none ? &entries_[slots_[key]].field : nullptr;
    }
    const Field* find(Id id) const { return const_cast<FieldSlots*>(this)->find(id); }

    // The field of id, made from arguments when it does not exist yet. id must lie in the key set.
    template <typename... Arguments>
    Field& findOrCreate(Id id, Arguments&&... arguments) {
        const size_t key = static_cast<size_t>(id);
        if (slots_[key] == none) [[unlikely]] {
            return create(id, std::forward<Arguments>(arguments)...);
        }
        return entries_[slots_[key]].field;
    }

    // Removes every field and gives the memory back.
    void clear() {
        std::vector<Entry>().swap(entries_);
        slots_.fill(none);
    }

    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    static constexpr uint8_t none = 0xFF;

    // A field is made once per record and id: out of line, so that the look-up of a field that
    // exists, made for most fields of every message, stays a few instructions.
    template <typename... Arguments>
    [[gnu::noinline]] Field& create(Id id, Arguments&&... arguments) {
        slots_[static_cast<size_t>(id)] = static_cast<uint8_t>(entries_.size());
        return entries_.emplace_back(Entry{Field(std::forward<Arguments>(arguments)...), id}).field;
    }

    std::array<uint8_t, Count> slots_;
    std::vector<Entry> entries_;  // in the order they were made
};

}  // namespace vantrel

// Versioned values: a field of the live aircraft picture together with the change serial at which
// it last changed, the time of its last update and the serial at which it was found stale, so
// that a client asking with the serial of its last reply receives only what changed after it
// (Versioned); a field that never ages keeps the serial alone (UntimedVersioned). Plain values
// without locks: the aircraft table's mutex guards every record that holds them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantrel {

// The aircraft table's change serial. 64-bit: at thousands of messages a second a 32-bit serial
// would wrap within weeks, and every client would then receive everything on every poll.
using ChangeSerial = uint64_t;

// The bookkeeping every versioned field carries, whatever its value.
struct VersionStamp {
    // A value never set holds this in invalidatedAt, as if stale, so that a set tells by one test
    // that the version must move although the value is unchanged.
    static constexpr ChangeSerial neverSet = UINT64_MAX;

    ChangeSerial version = 0;  // serial of the last change; 0: never set
    // Serial at which the value was found stale; 0: not stale; neverSet while version is 0.
    ChangeSerial invalidatedAt = neverSet;
    // Last, so that a 4-byte value of a derived class fills the padding after it: a versioned
    // float or int takes 24 bytes, not 32.
    uint32_t time = 0;  // seconds since 1970 of the last set; 0 outside a message

    // Changed after since and, unless now is 0, set less than 31 seconds before now (unsigned
    // arithmetic: a time later than now counts as old). isValid(0, now) is "fresh".
    bool isValid(ChangeSerial since, uint32_t now) const {
        return version != 0 && since < version && (now == 0 || now - time < 31);
    }

    // Found stale at since or later: a client holding that serial is to drop the value.
    bool isInvalidatedSince(ChangeSerial since) const {
        return version != 0 && invalidatedAt != 0 && invalidatedAt >= since;
    }

  protected:
    // One set of the value: always refreshes the time; answers whether the version must move,
    // which it must when the value was never set or found stale, even when it is unchanged.
    bool versionMustMove(bool valueDiffers, uint32_t setTime) {
        time = setTime;
        return valueDiffers || invalidatedAt != 0;
    }
    void moveVersion(ChangeSerial serial) {
        version = serial;
        invalidatedAt = serial == 0 ? neverSet : 0;
    }
};

// A value of type T (uint32_t, float, bool or std::string) with its version. Floats compare
// exactly (a NaN never equals anything); texts by content, before any copy, so that setting an
// unchanged text does not allocate.
template <typename T>
struct Versioned : VersionStamp {
    using Argument = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;

    T value{};

    Versioned() = default;
    explicit Versioned(Argument initial) : value(initial) {}

    // Stores the value with the serial and time; true when the version moved. A serial of 0
    // leaves the field counting as never set.
    bool set(Argument newValue, ChangeSerial serial, uint32_t setTime) {
        const bool differs = !(value == newValue);
        if (!versionMustMove(differs, setTime)) {
            return false;
        }
        if (differs) {
            if constexpr (std::is_same_v<T, std::string>) {
                assignText(value, newValue);
            } else {
                value = newValue;
            }
        }
        moveVersion(serial);
        return true;
    }

  private:
    // Out of line, so that a text's set stays small enough to inline: texts are set on every
    // message and rarely change.
    [[gnu::noinline]] static void assignText(std::string& text, std::string_view newText) { text = newText; }
};

// A value of type T (uint32_t, float or bool) that never ages, with the serial of its last change
// alone: it has no time and is never found stale, so that a set compares the value and the
// version only, and the field takes 16 bytes. For the values sent whenever they changed after a
// client's serial, whatever their age.
template <typename T>
struct UntimedVersioned {
    ChangeSerial version = 0;  // serial of the last change; 0: never set
    T value{};

    // Stores the value with the serial; true when the version moved, which it does for a new value
    // or a field never set. A serial of 0 leaves the field counting as never set.
    bool set(T newValue, ChangeSerial serial) {
        if (value == newValue && version != 0) {
            return false;
        }
        value = newValue;
        version = serial;
        return true;
    }

    // Changed after since.
    bool changedAfter(ChangeSerial since) const { return since < version; }
};

static_assert(sizeof(Versioned<float>) == 24 && sizeof(Versioned<uint32_t>) == 24);
static_assert(sizeof(UntimedVersioned<float>) == 16 && sizeof(UntimedVersioned<bool>) == 16);

}  // namespace vantrel

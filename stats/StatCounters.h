// StatCounters: the receiver statistics' named message counters. A fixed array indexed by the
// counter, with one "touched" bit per counter: a counter counts as present from the first time
// something is added to it (even 0), so that the statistics reply lists only the counters that
// have been counted. A plain value: the statistics keep one under their mutex and readers copy it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

enum class StatCounter : uint32_t {
    TOTAL_MSG = 0,         // every decoded message
    MODEAC_MSG = 1,        // 2-byte Mode A/C replies (never decoded)
    MODES_MSG = 2,         // decoded messages of DF other than 17, 18, 19
    MODES_SHORT = 3,       // DF 0, 4, 5, 11
    MODES_LONG = 4,        // DF 16, 20, 21, 22, 24
    ADSB_MSG = 5,          // DF 17, 19
    OUTPUT_BYTES = 6,      // bytes handed to outputs and to the weather table's replies
    OUTPUT_POSITIONS = 7,  // decoded messages with a position
    ADSB_NONE = 8,         // DF 17/19 of type codes 23 to 27, 30 and above 31
    ADSB_NOPOSITION = 9,   // type code 0
    ADSB_IDENT = 10,       // type codes 1 to 4
    ADSB_SPOS = 11,        // type codes 5 to 8
    ADSB_APOS = 12,        // type codes 9 to 18 and 20 to 22
    ADSB_SPEED = 13,       // type code 19
    ADSB_STATUS = 14,      // type code 28
    ADSB_TSTATE = 15,      // type code 29
    ADSB_ASTATUS = 16,     // type code 31
    MLAT_MSG = 17,         // DF 18
};

class StatCounters {
  public:
    static constexpr size_t count = 18;

    // The counter's name in the statistics reply ("TOTAL_MSG", ...).
    static const char* name(StatCounter counter);

    void add(StatCounter counter, uint64_t amount = 1) {
        const auto index = static_cast<uint32_t>(counter);
        values_[index] += amount;
        touched_ |= uint32_t{1} << index;
    }
    // Sets the counter to the value and marks it touched (the lock-free output byte count is
    // merged in this way when the counters are copied).
    void set(StatCounter counter, uint64_t value) {
        const auto index = static_cast<uint32_t>(counter);
        values_[index] = value;
        touched_ |= uint32_t{1} << index;
    }

    bool touched(StatCounter counter) const { return (touched_ >> static_cast<uint32_t>(counter)) & 1; }
    uint64_t value(StatCounter counter) const { return values_[static_cast<uint32_t>(counter)]; }

    // Calls f(counter, value) for every touched counter, in the order of their numbers.
    template <typename F>
    void forEachTouched(F&& f) const {
        for (uint32_t index = 0; index < count; ++index) {
            if ((touched_ >> index) & 1) {
                f(static_cast<StatCounter>(index), values_[index]);
            }
        }
    }

  private:
    std::array<uint64_t, count> values_{};
    uint32_t touched_ = 0;
};

}  // namespace vantrel

/*
 * Names each counter for the statistics reply, looked up by its number.
 */
#include "stats/StatCounters.h"

namespace vantrel {

const char* StatCounters::name(StatCounter counter) {
    static constexpr std::array<const char*, count> names = {
        "TOTAL_MSG",    "MODEAC_MSG",       "MODES_MSG",   "MODES_SHORT",     "MODES_LONG",   "ADSB_MSG",
        "OUTPUT_BYTES", "OUTPUT_POSITIONS", "ADSB_NONE",   "ADSB_NOPOSITION", "ADSB_IDENT",   "ADSB_SPOS",
        "ADSB_APOS",    "ADSB_SPEED",       "ADSB_STATUS", "ADSB_TSTATE",     "ADSB_ASTATUS", "MLAT_MSG",
    };
    const auto index = static_cast<uint32_t>(counter);
    // A number past the table yields an empty string rather than an out-of-range read.
    return index < count ? names[index] : "";
}

}  // namespace vantrel

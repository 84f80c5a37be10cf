/*
 * Builds LogThrottle's default summary line, for example "overlong line: 3 more in the last 60
 * seconds".
 */
#include "core/LogThrottle.h"

namespace vantrel {

std::string heldBackSummary(const std::string& text, uint64_t count, uint64_t seconds) {
    return text + ": " + std::to_string(count) + " more in the last " + std::to_string(seconds) + " seconds";
}

}  // namespace vantrel

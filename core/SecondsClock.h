// SecondsClock: where a component that ages its records reads the time, in whole seconds of the
// system clock. Production code passes systemSeconds; tests pass a clock they set.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

namespace vantrel {

using SecondsClock = std::function<uint32_t()>;

inline uint32_t systemSeconds() {
    return static_cast<uint32_t>(std::time(nullptr));
}

// The seconds from then to now; 0 when then is later than now (a clock stepped back), so that
// an age never wraps to a century.
inline uint32_t ageInSeconds(uint32_t then, uint32_t now) {
    return now > then ? now - then : 0;
}

}  // namespace vantrel

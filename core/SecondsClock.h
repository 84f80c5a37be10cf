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

}  // namespace vantrel

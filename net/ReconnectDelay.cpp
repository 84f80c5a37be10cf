#include "net/ReconnectDelay.h"

#include <algorithm>
#include <random>

namespace vantrel {

ReconnectDelay::ReconnectDelay(RandomSource random) : random(random ? std::move(random) : standardRandom) {}

uint32_t ReconnectDelay::take() {
    const uint32_t wait = seconds;
    // Unsigned arithmetic throughout: the sum cannot wrap for waits of at most 609 seconds.
    const uint32_t next = std::min(2 * seconds, capSeconds) - initialSeconds + random() % jitterSpan;
    seconds = std::max(next, initialSeconds);
    return wait;
}

uint32_t ReconnectDelay::standardRandom() {
    // Seeded once, so that connectors of several processes that lost the same peer at the same
    // moment spread their retries. Main thread only, like every connector.
    static std::minstd_rand generator(std::random_device{}());
    return static_cast<uint32_t>(generator());
}

}  // namespace vantrel

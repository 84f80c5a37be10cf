// ReconnectDelay: the back-off of a connector (TCP input, output and ACARS connectors). The
// first wait is 10 seconds; each wait taken grows the next one to twice as long, capped at 600
// seconds, then jittered by -10 to +9 seconds from a random source, never below 10 seconds:
// 10, then 10-29, ... up to 590-609. A good connection resets it to 10.
// Owned by one TcpConnector; main thread only. The random source is injectable so that a test
// can check the sequence; the default is a generator seeded once per process.
#pragma once

#include <cstdint>
#include <functional>

namespace vantrel {

class ReconnectDelay {
  public:
    // Answers a pseudo-random number; only its value modulo 20 is used.
    using RandomSource = std::function<uint32_t()>;

    static constexpr uint32_t initialSeconds = 10;
    static constexpr uint32_t capSeconds = 600;

    // A null source stands for the process's standard one.
    explicit ReconnectDelay(RandomSource random = nullptr);

    // The wait to use now, in seconds; the next one grows.
    uint32_t take();
    // Back to the first wait (after a good connection).
    void reset() { seconds = initialSeconds; }

    uint32_t current() const { return seconds; }

    // The process's standard source: a seeded linear congruential generator.
    static uint32_t standardRandom();

  private:
    static constexpr uint32_t jitterSpan = 20;

    RandomSource random;
    uint32_t seconds = initialSeconds;
};

}  // namespace vantrel

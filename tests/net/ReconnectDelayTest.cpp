/*
 * Checks the waits of ReconnectDelay against a fixed rule. The first take after construction or
 * reset is 10, and each later take is min(2 × previous, 600) − 10 + (random % 20), never below 10.
 * The random source is injected as a callable, so exact sequences can be traced. One test uses the
 * default source and checks only the band.
 */
#include "net/ReconnectDelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace vantrel {
namespace {

// Takes count waits in a row, each depending on the one before.
std::vector<uint32_t> waits(ReconnectDelay& delay, size_t count) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back(delay.take());
    }
    return out;
}

TEST(ReconnectDelayTest, WaitsFollowTheSeededGenerator) {
    // minstd_rand seeded with 1 gives 48271, 182605794, 1291394886, 1914720637, 2078669041,
    // 407355683, 1105902161, 854716505, 564586691: modulo 20, 11 14 6 17 1 3 1 5 11.
    std::minstd_rand generator(1);
    ReconnectDelay delay([&generator] { return static_cast<uint32_t>(generator()); });
    // Traced: 2×10−10+11 = 21, then 42−10+14 = 46, and so on. At the sixth wait 714 is capped to
    // 600, giving 600−10+3 = 593, and later waits stay at 590 plus jitter. The first wait is 10
    // without using any of the listed values.
    EXPECT_EQ(waits(delay, 10), (std::vector<uint32_t>{10, 21, 46, 88, 183, 357, 593, 591, 595, 601}));
}

TEST(ReconnectDelayTest, JitterEdgesAndTheCap) {
    const struct {
        uint32_t random;  // the source's constant answer
        std::vector<uint32_t> expected;
    } cases[] = {
        // Lowest jitter: doubling minus 10, never under 10; the cap minus 10.
        {0, {10, 10, 10, 10}},
        {40, {10, 10, 10, 10}},  // only the value modulo 20 counts
        // Highest jitter: doubling plus 9, up to the cap plus 9.
        {19, {10, 29, 67, 143, 295, 599, 609, 609}},
        {0xffffffffu, {10, 25, 55, 115, 235, 475, 605, 605}},  // 4294967295 % 20 = 15
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.random);
        // A constant source makes the jitter identical at every step. For 19 the waits run 10,
        // 20−10+19 = 29, 58−10+19 = 67, and so on.
        ReconnectDelay delay([&row] { return row.random; });
        EXPECT_EQ(waits(delay, row.expected.size()), row.expected);
    }
}

TEST(ReconnectDelayTest, EveryWaitStaysInItsBandAndResetReturnsToTen) {
    std::minstd_rand generator(20210103);
    ReconnectDelay delay([&generator] { return static_cast<uint32_t>(generator()); });
    for (int round = 0; round < 3; ++round) {
        uint32_t previous = delay.take();
        EXPECT_EQ(previous, 10u);
        for (int i = 0; i < 50; ++i) {
            const uint32_t wait = delay.take();
            // A wait must fall between doubled−10, but at least 10, and doubled+9.
            const uint32_t doubled = std::min(2 * previous, 600u);
            EXPECT_GE(wait, std::max(doubled - 10, 10u));
            EXPECT_LE(wait, doubled + 9);
            previous = wait;
        }
        // Fifty doublings pass the cap long before the end, so the last wait is 600 with jitter,
        // within 590 to 609.
        EXPECT_GE(previous, 590u);
        EXPECT_LE(previous, 609u);
        // reset sends the next take back to 10, which the next round checks first.
        delay.reset();
    }
}

TEST(ReconnectDelayTest, TheStandardSourceGivesWaitsInTheBand) {
    // Whatever the default source answers, the second wait is 2×10−10 plus 0 to 19, which is 10 to
    // 29.
    ReconnectDelay delay;
    EXPECT_EQ(delay.take(), 10u);
    const uint32_t second = delay.take();
    EXPECT_GE(second, 10u);
    EXPECT_LE(second, 29u);
}

}  // namespace
}  // namespace vantrel

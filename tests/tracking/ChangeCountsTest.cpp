// The change counts against an exact count of the records' last changes: whatever the mix of
// seconds that begin with many records changed at one serial, single changes, new records and
// removals, and however many seconds have been joined, the bounds hold the exact count, and the
// count since the current second began is exact.
#include "tracking/ChangeCounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace vantrel {
namespace {

TEST(ChangeCountsTest, TheBoundsHoldTheExactCount) {
    std::mt19937 random(53);
    ChangeCounts counts;
    std::vector<ChangeSerial> lastChange;  // of each record in the table
    ChangeSerial serial = 0;
    ChangeSerial secondBegan = 0;
    const auto change = [&](size_t record) {
        counts.changed(lastChange[record]);
        lastChange[record] = serial;
    };
    const auto any = [&] { return static_cast<size_t>(random() % lastChange.size()); };
    for (int step = 0; step < 200000; ++step) {
        ++serial;
        const unsigned kind = random() % 100;
        // The table grows to some thousands, then shrinks and grows again.
        const bool growing = (step / 50000) % 2 == 0;
        if (lastChange.empty() || kind < (growing ? 6u : 1u)) {
            counts.changed(0);
            lastChange.push_back(serial);
        } else if (kind < (growing ? 7u : 6u)) {
            const size_t gone = any();
            counts.removed(lastChange[gone]);
            lastChange[gone] = lastChange.back();
            lastChange.pop_back();
        } else if (kind < 9) {
            // A new second, whose tick changes many records at its serial.
            counts.newSecond(serial);
            secondBegan = serial;
            for (size_t i = 0; i < lastChange.size() / 4; ++i) {
                change(any());
            }
        } else {
            change(any());
        }
        if (step % 997 == 0) {
            for (const ChangeSerial since : {ChangeSerial(0), ChangeSerial(1), serial / 2,
                                             serial - serial / 64, secondBegan, serial, serial + 1}) {
                const auto exact = static_cast<size_t>(std::count_if(
                    lastChange.begin(), lastChange.end(), [since](ChangeSerial at) { return at >= since; }));
                const ChangeCounts::Bounds bounds = counts.changedSince(since, lastChange.size());
                EXPECT_LE(bounds.atLeast, exact) << "step " << step << ", since " << since;
                EXPECT_GE(bounds.atMost, exact) << "step " << step << ", since " << since;
                if (since == secondBegan || since == 0) {
                    EXPECT_EQ(bounds.atLeast, exact) << "step " << step << ", since " << since;
                    EXPECT_EQ(bounds.atMost, exact) << "step " << step << ", since " << since;
                }
            }
        }
    }
    // The count stops once beyond what is enough.
    EXPECT_LT(counts.changedSince(0, 10).atLeast, lastChange.size());
    counts.clear();
    EXPECT_EQ(counts.changedSince(0, ~size_t(0)).atMost, 0u);
}

}  // namespace
}  // namespace vantrel

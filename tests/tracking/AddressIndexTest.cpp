#include "tracking/AddressIndex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

namespace vantrel {
namespace {

struct Record {
    uint32_t address = 0;
};

// Adds and removes addresses at random and checks every look-up against a map. Addresses drawn
// from a small set collide often, so probe runs form, wrap around the array's end and are cut by
// removals in every position.
TEST(AddressIndexTest, FindsWhatAMapFindsThroughAddsAndRemovals) {
    for (const uint32_t distinct : {40u, 700u, 20000u}) {
        SCOPED_TRACE(distinct);
        std::mt19937 random(distinct);
        std::vector<uint32_t> addresses(distinct);
        for (uint32_t& address : addresses) {
            address = random() & 0xFFFFFF;
        }
        std::vector<Record> records(distinct);
        std::unordered_map<uint32_t, Record*> expected;
        AddressIndex<Record> index;
        for (int step = 0; step < 200000; ++step) {
            const size_t pick = random() % distinct;
            const uint32_t address = addresses[pick];
            const bool present = expected.contains(address);
            // Adds win while the index is small, so that it grows before it settles.
            if (!present && random() % 3 != 0) {
                records[pick].address = address;
                index.insert(address, &records[pick]);
                expected[address] = &records[pick];
            } else {
                index.erase(address);
                expected.erase(address);
            }
            const uint32_t probe = addresses[random() % distinct];
            const auto found = expected.find(probe);
            ASSERT_EQ(index.find(probe), found == expected.end() ? nullptr : found->second) << step;
            ASSERT_EQ(index.size(), expected.size());
        }
        for (const auto& [address, record] : expected) {
            EXPECT_EQ(index.find(address), record);
        }
        index.clear();
        EXPECT_EQ(index.size(), 0u);
        for (const uint32_t address : addresses) {
            EXPECT_EQ(index.find(address), nullptr);
        }
    }
}

TEST(AddressIndexTest, EmptyIndexFindsNothingAndRemovesNothing) {
    AddressIndex<Record> index;
    EXPECT_EQ(index.find(0), nullptr);
    index.erase(0);
    Record record;
    index.insert(0, &record);  // address 0 is an address like any other
    EXPECT_EQ(index.find(0), &record);
    EXPECT_EQ(index.find(1), nullptr);
    index.erase(1);
    EXPECT_EQ(index.size(), 1u);
    index.erase(0);
    EXPECT_EQ(index.find(0), nullptr);
    EXPECT_EQ(index.size(), 0u);
}

}  // namespace
}  // namespace vantrel

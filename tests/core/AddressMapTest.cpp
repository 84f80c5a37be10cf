#include "core/AddressMap.h"
#include "core/DenseAddressTable.h"
#include "core/FlatAddressTable.h"

#include <gtest/gtest.h>

#include <map>
#include <unordered_map>
#include <vector>

namespace vantrel {
namespace {

// On the flat table: every address keeps its own value while the table grows many times over
// (neighbouring addresses, addresses that share hash slots, the highest address), the bound
// still refuses, and after a clear every address is new again.
TEST(AddressMapTest, FlatTableKeepsEveryAddressThroughGrowthAndClear) {
    constexpr size_t capacity = 5000;
    AddressMap<uint32_t, FlatAddressTable<uint32_t>> map(capacity);
    std::vector<uint32_t> addresses{0, 0xFFFFFF};
    for (uint32_t i = 1; addresses.size() < capacity; ++i) {
        addresses.push_back(2 * i);          // neighbours
        addresses.push_back((i << 12) | 1);  // apart by a power of two
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const uint32_t address : addresses) {
            const auto [value, added] = map.findOrAdd(address);
            ASSERT_NE(value, nullptr) << address;
            EXPECT_TRUE(added) << address;
            *value = address ^ 0x5A5A5A;
        }
        EXPECT_EQ(map.findOrAdd(0x123457).first, nullptr);
        for (const uint32_t address : addresses) {
            const uint32_t* value = map.find(address);
            ASSERT_NE(value, nullptr) << address;
            EXPECT_EQ(*value, address ^ 0x5A5A5A);
        }
        map.clear();
        EXPECT_EQ(map.size(), 0u);
        EXPECT_EQ(map.find(addresses[7]), nullptr);
    }
}

// On the dense table: an expiry pass that drops every third record (the last one included) keeps
// every other record under its own address, however the survivors moved; new addresses and a
// clear follow as on any table, and the bound still refuses.
TEST(AddressMapTest, DenseTableKeepsEveryRecordThroughExpiryGrowthAndClear) {
    constexpr size_t capacity = 3000;
    AddressMap<uint32_t, DenseAddressTable<uint32_t>> map(capacity);
    auto valueOf = [](uint32_t address) { return address ^ 0x5A5A5A; };
    for (uint32_t address = 1; address <= capacity; ++address) {
        const auto [value, added] = map.findOrAdd(address * 7);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(added);
        *value = valueOf(address * 7);
    }
    EXPECT_EQ(map.findOrAdd(0xABCDEF).first, nullptr);
    map.expire([](uint32_t value) { return (value ^ 0x5A5A5A) % 3 == 0; });
    EXPECT_EQ(map.size(), capacity - capacity / 3);
    for (uint32_t address = 1; address <= capacity; ++address) {
        const uint32_t* value = map.find(address * 7);
        if (address % 3 == 0) {
            EXPECT_EQ(value, nullptr) << address;
        } else {
            ASSERT_NE(value, nullptr) << address;
            EXPECT_EQ(*value, valueOf(address * 7));
        }
    }
    const auto [added, isNew] = map.findOrAdd(0xABCDEF);
    ASSERT_NE(added, nullptr) << "room again after the expiry";
    EXPECT_TRUE(isNew);
    EXPECT_FALSE(map.findOrAdd(14).second);
    map.erase(14);
    EXPECT_EQ(map.find(14), nullptr);
    EXPECT_NE(map.find(0xABCDEF), nullptr);
    map.clear();
    EXPECT_EQ(map.size(), 0u);
    EXPECT_EQ(map.find(7), nullptr);
    EXPECT_TRUE(map.findOrAdd(7).second);
}

// Beyond the bound a new address is refused, the records held still answer; the first refusal
// is marked once, and again only after the map has fallen below its re-arm size.
TEST(AddressMapTest, RefusesNewAddressesBeyondTheBoundAndMarksTheFirstRefusal) {
    AddressMap<int> map(4, 2);
    for (uint32_t address = 1; address <= 4; ++address) {
        const auto [value, added] = map.findOrAdd(address);
        ASSERT_NE(value, nullptr);
        EXPECT_TRUE(added);
        *value = static_cast<int>(address);
    }
    const auto [again, addedAgain] = map.findOrAdd(3);
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(addedAgain);
    EXPECT_EQ(*again, 3);

    const std::vector<bool> firstRefusals = {true, false};
    for (bool expected : firstRefusals) {
        EXPECT_EQ(map.findOrAdd(9).first, nullptr);
        EXPECT_EQ(map.firstRefusal(), expected);
    }
    EXPECT_EQ(map.size(), 4u);

    map.erase(1);  // room again, but not below the re-arm size
    ASSERT_NE(map.findOrAdd(9).first, nullptr);
    EXPECT_EQ(map.findOrAdd(10).first, nullptr);
    EXPECT_FALSE(map.firstRefusal());

    map.expire([](int value) { return value >= 2; });  // 1 left: below the re-arm size
    EXPECT_EQ(map.size(), 1u);
    for (uint32_t address = 20; address < 23; ++address) {
        ASSERT_NE(map.findOrAdd(address).first, nullptr);
    }
    EXPECT_EQ(map.findOrAdd(30).first, nullptr);
    EXPECT_TRUE(map.firstRefusal());
}

// A full map that drops its stalest record never refuses a newcomer: the record used least
// recently (added, found by findOrAdd or touched) makes room, and the drop is marked.
TEST(AddressMapTest, AFullMapDropsItsStalestRecordForANewcomer) {
    struct Record : StalenessLink {
        int value = 0;
    };
    AddressMap<Record, std::unordered_map<uint32_t, Record, IcaoHash>, WhenFull::dropStalest> map(3);
    for (uint32_t address = 1; address <= 3; ++address) {
        map.findOrAdd(address).first->value = static_cast<int>(address);
        EXPECT_FALSE(map.droppedStalest());
    }
    map.findOrAdd(1);         // used again: 2 is now the stalest
    map.touch(*map.find(2));  // and now 3
    const auto [added, isNew] = map.findOrAdd(4);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_TRUE(map.droppedStalest());
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.find(3), nullptr);
    for (const uint32_t address : {5u, 6u}) {  // then 1, then 2
        map.findOrAdd(address);
    }
    EXPECT_EQ(map.find(1), nullptr);
    EXPECT_EQ(map.find(2), nullptr);
    ASSERT_NE(map.find(4), nullptr);

    // Records that leave by expiry or erase leave the order too.
    map.erase(4);
    map.expire([](const Record& r) { return r.value == 0; });
    EXPECT_EQ(map.size(), 0u);
    map.findOrAdd(7);
    EXPECT_FALSE(map.droppedStalest());
    EXPECT_EQ(map.size(), 1u);
}

// expireOnNewSecond applies the rule once per second of the time given, also when the time
// steps back.
TEST(AddressMapTest, ExpiresAtMostOncePerSecond) {
    AddressMap<uint32_t> map(100);
    int passes = 0;
    const auto count = [&](uint32_t) {
        ++passes;
        return false;
    };
    *map.findOrAdd(1).first = 0;
    for (const uint32_t now : {1000u, 1000u, 1001u, 1001u, 999u}) {
        map.expireOnNewSecond(now, count);
    }
    EXPECT_EQ(passes, 3);
}

// An ordered table walks its records in ascending address order.
TEST(AddressMapTest, AnOrderedTableWalksInAddressOrder) {
    AddressMap<int, std::map<uint32_t, int>> map(10);
    for (const uint32_t address : {0x4840D6u, 0x3C6444u, 0xA00001u}) {
        *map.findOrAdd(address).first = 0;
    }
    std::vector<uint32_t> order;
    for (const auto& [address, value] : map) {
        order.push_back(address);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0x3C6444u, 0x4840D6u, 0xA00001u}));
}

}  // namespace
}  // namespace vantrel

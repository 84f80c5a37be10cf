/*
 * Checks the aircraft-address country table three ways: known addresses against their country
 * names, with an empty string where no block holds the address; the binary search
 * `findCountryBlock` against a plain linear scan at and around every block's edges; and each
 * block's flag file name against a rule derived from its country name. All three read the same
 * table from `countryBlocks()`.
 */
#include "core/CountryTable.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// The first-match scan that the binary search must agree with.
const CountryBlock* scanForBlock(uint32_t address) {
    // Returns the first block whose inclusive range [first, last] holds the address, or nullptr if
    // none does; the pointers point into the table itself, so they can be compared with the binary
    // search's result.
    for (const auto& block : countryBlocks()) {
        if (block.first <= address && address <= block.last) {
            return &block;
        }
    }
    return nullptr;
}

TEST(CountryTableTest, KnownAddresses) {
    struct Case {
        uint32_t address;
        const char* country;
    };
    // The cases sit on and just outside block boundaries, so an off-by-one at either end of a
    // range shows up as a wrong or empty name.
    const Case cases[] = {
        {0x3C6444, "Germany"},
        {0x908684, "Aruba_P4-RMK"},
        {0x908685, "Aruba_P4-RMK"},
        {0x908686, ""},
        {0x908683, ""},
        {0x000001, ""},
        {0xFFFFFF, ""},
        {0x003FFF, ""},
        {0x004000, "Zimbabwe"},
        {0x0043FF, "Zimbabwe"},
        {0x004400, ""},
        {0xA00000, "United States"},
        {0xAFFFFF, "United States"},
        {0xB00000, ""},
        {0xF093FF, "ICAO_(2)"},
        {0xF09400, ""},
        {0x038123, "Cote d'Ivoire"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(countryOf(c.address), c.country) << std::hex << c.address;
    }
}

TEST(CountryTableTest, BinarySearchAgreesWithScanAtEveryBlockEdge) {
    auto blocks = countryBlocks();
    // Pins the table's size, so adding or dropping a block fails here first.
    ASSERT_EQ(blocks.size(), 191u);
    for (const auto& block : blocks) {
        // One below, at, inside, at the end of and one above each range; if a block started at 0
        // or ended at the largest value, the unsigned arithmetic would wrap, and both searches
        // would still be given the same address.
        const uint32_t probes[] = {block.first - 1, block.first, (block.first + block.last) / 2, block.last,
                                   block.last + 1};
        for (uint32_t address : probes) {
            // Compares pointers, not names, so both searches must land on the very same table
            // entry.
            EXPECT_EQ(findCountryBlock(address), scanForBlock(address)) << std::hex << address;
        }
    }
}

// The rule: spaces become underscores and ".bmp" is appended, so "United States" gives
// "United_States.bmp", while the three rows checked below map to fixed names.
TEST(CountryTableTest, FlagFileIsCountryWithUnderscoresExceptThreeRows) {
    for (const auto& block : countryBlocks()) {
        std::string country = block.country;
        std::string expected = country;
        if (country == "Aruba_P4-RMK") {
            expected = "Aruba.bmp";
        } else if (country == "ICAO_(1)" || country == "ICAO_(2)") {
            expected = "ICAO.bmp";
        } else {
            for (char& c : expected) {
                if (c == ' ') {
                    c = '_';
                }
            }
            expected += ".bmp";
        }
        EXPECT_EQ(block.flagFile, expected) << country;
    }
}

}  // namespace
}  // namespace vantrel

// CountryTable: the static table of ICAO 24-bit address blocks with their country and flag file.
// Read-only; any thread may use it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantrel {

struct CountryBlock {
    uint32_t first;
    uint32_t last;  // inclusive
    const char* country;
    const char* flagFile;
};

// Every block, ascending by first address, never overlapping.
std::span<const CountryBlock> countryBlocks();

// The block that holds the address, or nullptr when none does.
const CountryBlock* findCountryBlock(uint32_t address);

// The country name of the address, "" when no block holds it.
std::string countryOf(uint32_t address);

}  // namespace vantrel

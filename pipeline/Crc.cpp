/*
 * Table-driven checksums: a 24-bit CRC over Mode S frame bytes, a residue that compares it with
 * the frame's last three bytes, and a 16-bit CRC for SBS data. A bitwise single-byte step is also
 * offered for any 16-bit polynomial. Both tables are built at compile time from the same bit
 * loops.
 */
#include "pipeline/Crc.h"

#include <array>

namespace vantrel {
namespace {

constexpr uint32_t kModesPolynomial = 0xFFF409;
constexpr uint16_t kSbsPolynomial = 0x1021;

constexpr std::array<uint32_t, 256> makeCrc24Table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Byte i goes into the top eight bits of the 24-bit register and is shifted out one bit at
        // a time, XORing the polynomial whenever bit 23 leaves.
        uint32_t c = i << 16;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x800000) ? (c << 1) ^ kModesPolynomial : c << 1;
        }
        table[i] = c & 0xFFFFFF;
    }
    return table;
}

constexpr uint16_t stepCrc16(uint16_t crc, uint16_t polynomial, uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        bool high = ((crc >> 15) & 1) != ((byte >> bit) & 1);
        crc = static_cast<uint16_t>(high ? (crc << 1) ^ polynomial : crc << 1);
    }
    return crc;
}

// Entry i: the register after one step from 0 with byte i, so a whole byte is one look-up.
constexpr std::array<uint16_t, 256> makeCrc16Table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        table[i] = stepCrc16(0, kSbsPolynomial, static_cast<uint8_t>(i));
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrc24Table = makeCrc24Table();
constexpr std::array<uint16_t, 256> kCrc16Table = makeCrc16Table();
// Byte 1 reaches the top bit after seven shifts and leaves on the eighth, so entry 1 must equal
// the polynomial; the same holds for the 16-bit table.
static_assert(kCrc24Table[1] == kModesPolynomial);
static_assert(kCrc16Table[1] == kSbsPolynomial);

}  // namespace

uint32_t modesCrc24(const uint8_t* data, uint32_t length) {
    uint32_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        // The register's top byte XOR the data byte picks the entry; bits pushed above bit 23 are
        // cut only by the final mask.
        crc = (crc << 8) ^ kCrc24Table[(data[i] ^ (crc >> 16)) & 0xFF];
    }
    return crc & 0xFFFFFF;
}

uint32_t modesParityResidue(const uint8_t* data, uint32_t length) {
    if (length < 3) {
        return 0;
    }
    // The result is zero when the last three bytes equal the CRC of the rest; a frame shorter than
    // three bytes also gives 0.
    const uint8_t* parity = data + length - 3;
    uint32_t received = (uint32_t{parity[0]} << 16) | (uint32_t{parity[1]} << 8) | parity[2];
    return modesCrc24(data, length - 3) ^ received;
}

uint16_t crc16(const uint8_t* data, uint32_t length) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < length; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    }
    return crc;
}

uint16_t crc16Step(uint16_t crc, uint16_t polynomial, uint8_t byte) {
    return stepCrc16(crc, polynomial, byte);
}

}  // namespace vantrel

#include "core/Crc.h"

#include <array>

namespace vantrel {
namespace {

constexpr uint32_t kModesPolynomial = 0xFFF409;
constexpr uint16_t kSbsPolynomial = 0x1021;

// The CRC-24 runs in the top 24 bits of a 32-bit register (the low 8 bits stay 0), so that the
// frame can be read 4 and 8 bytes at a time ("slicing"): table k gives the effect of a byte that
// is followed by k more bytes. Table 0 is the classic one-byte table, shifted left by 8.
constexpr uint32_t kRegisterPolynomial = kModesPolynomial << 8;
constexpr int kSlices = 8;
using SliceTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr SliceTables makeCrc24Tables() {
    SliceTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000) ? (c << 1) ^ kRegisterPolynomial : c << 1;
        }
        tables[0][i] = c;
    }
    for (int k = 1; k < kSlices; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous << 8) ^ tables[0][previous >> 24];
        }
    }
    return tables;
}

uint32_t loadBigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

constexpr uint16_t stepCrc16(uint16_t crc, uint16_t polynomial, uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        bool high = ((crc >> 15) & 1) != ((byte >> bit) & 1);
        crc = static_cast<uint16_t>(high ? (crc << 1) ^ polynomial : crc << 1);
    }
    return crc;
}

// Sliced like the CRC-24: table k gives the effect of a byte that is followed by k more bytes;
// table 0 (the register after one step from 0 with byte i) makes a whole byte one look-up.
using Crc16Tables = std::array<std::array<uint16_t, 256>, kSlices>;

constexpr Crc16Tables makeCrc16Tables() {
    Crc16Tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        tables[0][i] = stepCrc16(0, kSbsPolynomial, static_cast<uint8_t>(i));
    }
    for (int k = 1; k < kSlices; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint16_t previous = tables[k - 1][i];
            tables[k][i] = static_cast<uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
        }
    }
    return tables;
}

constexpr SliceTables kCrc24Tables = makeCrc24Tables();
constexpr Crc16Tables kCrc16Tables = makeCrc16Tables();
static_assert(kCrc24Tables[0][1] == kRegisterPolynomial);
static_assert(kCrc16Tables[0][1] == kSbsPolynomial);

}  // namespace

uint32_t modesCrc24(const uint8_t* data, uint32_t length) {
    const auto& t = kCrc24Tables;
    uint32_t reg = 0;
    for (; length >= 8; data += 8, length -= 8) {
        uint32_t high = reg ^ loadBigEndian32(data);
        uint32_t low = loadBigEndian32(data + 4);
        reg = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[4][high & 0xFF] ^
              t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[0][low & 0xFF];
    }
    if (length >= 4) {
        uint32_t word = reg ^ loadBigEndian32(data);
        reg = t[3][word >> 24] ^ t[2][(word >> 16) & 0xFF] ^ t[1][(word >> 8) & 0xFF] ^ t[0][word & 0xFF];
        data += 4;
        length -= 4;
    }
    for (; length > 0; ++data, --length) {
        reg = (reg << 8) ^ t[0][(reg >> 24) ^ *data];
    }
    return reg >> 8;
}

uint32_t modesParityResidue(const uint8_t* data, uint32_t length) {
    if (length < 3) {
        return 0;
    }
    const uint8_t* parity = data + length - 3;
    uint32_t received = (uint32_t{parity[0]} << 16) | (uint32_t{parity[1]} << 8) | parity[2];
    return modesCrc24(data, length - 3) ^ received;
}

uint16_t crc16(const uint8_t* data, uint32_t length) {
    const auto& t = kCrc16Tables;
    uint32_t crc = 0;
    for (; length >= 8; data += 8, length -= 8) {
        // The register meets the first two of the eight bytes.
        const uint32_t high = (crc << 16) ^ loadBigEndian32(data);
        const uint32_t low = loadBigEndian32(data + 4);
        crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[4][high & 0xFF] ^
              t[3][low >> 24] ^ t[2][(low >> 16) & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[0][low & 0xFF];
    }
    for (; length > 0; ++data, --length) {
        crc = ((crc << 8) ^ t[0][((crc >> 8) ^ *data) & 0xFF]) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

uint16_t crc16Step(uint16_t crc, uint16_t polynomial, uint8_t byte) {
    return stepCrc16(crc, polynomial, byte);
}

}  // namespace vantrel

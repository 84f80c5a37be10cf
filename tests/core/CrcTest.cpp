/*
 * Checks the 24-bit CRC used on 14-byte and 7-byte frames and the residue derived from it, then
 * the 16-bit CRC and its single-byte step. Known frames fix the expected values, single-bit flips
 * show every damaged bit is caught, and a bit-by-bit reference built from the polynomial checks
 * the table-driven code at every length and at unaligned starts.
 */
#include "core/Crc.h"

#include "tests/support/frames/HexText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::fromHex;

// A 14-byte frame in hex whose last three bytes equal its parity, followed by that parity as a
// number.
struct ExtendedSquitter {
    const char* hex;
    uint32_t parity;
};

constexpr ExtendedSquitter kUndamagedFrames[] = {
    {"8D4840D6202CC371C32CE0576098", 0x576098},
    {"8D40621D58C382D690C8AC2863A7", 0x2863A7},
    {"8D485020994409940838175B284F", 0x5B284F},
};

TEST(CrcTest, Crc24OfUndamagedExtendedSquitterIsItsParity) {
    for (const auto& vector : kUndamagedFrames) {
        auto frame = fromHex(vector.hex);
        ASSERT_EQ(frame.size(), 14u);
        // The CRC covers only the 11 bytes before the parity; the residue takes all 14, so a
        // matching parity leaves zero.
        EXPECT_EQ(modesCrc24(frame.data(), 11), vector.parity) << vector.hex;
        EXPECT_EQ(modesParityResidue(frame.data(), 14), 0u) << vector.hex;
    }
}

TEST(CrcTest, EverySingleBitFlipChangesTheResidue) {
    auto frame = fromHex(kUndamagedFrames[0].hex);
    for (uint32_t bit = 0; bit < 112; ++bit) {
        auto damaged = frame;
        // Bits are counted from the most significant bit of byte 0: bit 13 is byte 1, mask 0x80 >>
        // 5 = 0x04; the parity bytes are flipped too.
        damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
        EXPECT_NE(modesParityResidue(damaged.data(), 14), 0u) << "bit " << bit;
    }
}

TEST(CrcTest, ResidueOfShortFrameCarriesAddressOverlay) {
    // A DF4 reply: parity = CRC of the first 4 bytes exclusive-or the address 0x4840D6.
    std::array<uint8_t, 7> frame{0x20, 0x00, 0x17, 0x18, 0, 0, 0};
    // The parity is stored big-endian in bytes 4 to 6, so the residue gives back exactly the
    // address that was mixed in.
    uint32_t parity = modesCrc24(frame.data(), 4) ^ 0x4840D6;
    frame[4] = static_cast<uint8_t>(parity >> 16);
    frame[5] = static_cast<uint8_t>(parity >> 8);
    frame[6] = static_cast<uint8_t>(parity);
    EXPECT_EQ(modesParityResidue(frame.data(), 7), 0x4840D6u);
}

// Bit by bit, straight from the polynomial: the reference for the table-driven code.
uint32_t bitwiseCrc24(const uint8_t* data, size_t length) {
    // Each byte enters the top 8 bits of a 24-bit register and is shifted out one bit at a time,
    // with feedback whenever bit 23 is set; the mask drops bits pushed past 24.
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t{data[i]} << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x800000) ? (crc << 1) ^ 0xFFF409 : crc << 1;
        }
        crc &= 0xFFFFFF;
    }
    return crc;
}

TEST(CrcTest, Crc24AgreesWithBitwiseReferenceAtEveryLength) {
    std::vector<uint8_t> bytes(40);
    uint32_t seed = 12345;
    for (auto& byte : bytes) {
        // A fixed seed makes the bytes the same on every run; the unsigned multiply wraps mod
        // 2^32, and each byte takes bits 16 to 23.
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    for (size_t length = 0; length <= bytes.size(); ++length) {
        // Offsets 0 to 2 start the data off alignment; offset <= length keeps length - offset from
        // wrapping, so length 1 tries offsets 0 and 1, the latter being an empty input.
        for (size_t offset = 0; offset < 3 && offset <= length; ++offset) {
            EXPECT_EQ(modesCrc24(bytes.data() + offset, static_cast<uint32_t>(length - offset)),
                      bitwiseCrc24(bytes.data() + offset, length - offset))
                << length << " " << offset;
        }
    }
}

TEST(CrcTest, ResidueOfTooShortInputIsZero) {
    const uint8_t bytes[2] = {0xFF, 0xFF};
    // Two bytes are too few to hold a 24-bit parity, so the residue is defined as zero rather than
    // reading past the data.
    EXPECT_EQ(modesParityResidue(bytes, 2), 0u);
    EXPECT_EQ(modesParityResidue(nullptr, 0), 0u);
    EXPECT_EQ(modesCrc24(nullptr, 0), 0u);
}

TEST(CrcTest, Crc16CheckValues) {
    const char* digits = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(digits);
    EXPECT_EQ(crc16(bytes, 9), 0x31C3);
    EXPECT_EQ(crc16(nullptr, 0), 0);

    // The single-byte step with any polynomial: 0x1021 gives crc16, 0x8005 the CRC-16/UMTS check value.
    uint16_t xmodem = 0;
    uint16_t umts = 0;
    for (size_t i = 0; i < std::strlen(digits); ++i) {
        xmodem = crc16Step(xmodem, 0x1021, bytes[i]);
        umts = crc16Step(umts, 0x8005, bytes[i]);
    }
    EXPECT_EQ(xmodem, 0x31C3);
    EXPECT_EQ(umts, 0xFEE8);
}

TEST(CrcTest, Crc16StepAgreesWithCrc16OverEveryByteValue) {
    std::array<uint8_t, 256> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Since 37 is odd, i * 37 + 11 mod 256 visits every byte value exactly once, in a
        // scrambled order.
        bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    uint16_t stepped = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        stepped = crc16Step(stepped, 0x1021, bytes[i]);
        // Each step must equal `crc16` over the first i + 1 bytes; ASSERT stops at the first
        // prefix that differs.
        ASSERT_EQ(stepped, crc16(bytes.data(), static_cast<uint32_t>(i + 1))) << i;
    }
}

}  // namespace
}  // namespace vantrel

/*
 * Tests the seeded stream generator: equal seeds give equal streams, its frames pass the CRC,
 * address, format and position checks a receiver makes, the decoder reads its Comm-B registers and
 * status squitters, and each wire format gets its own framing. bitsAt reads fields straight from
 * the frame bytes, so the validity checks do not rely on the decoder under test. The two frame
 * tests each draw 5000 frames from next().
 */
#include "tools/support/StreamGenerator.h"

#include "core/CountryTable.h"
#include "core/Crc.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "tests/support/frames/CprPair.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace vantrel::tools {
namespace {

// Reads count bits from bit first onwards, most significant bit first across bytes; for example
// first 0, count 5 on a first byte of 0x8D gives 10001, which is 17.
uint64_t bitsAt(const ModesMessage& m, int first, int count) {
    uint64_t value = 0;
    for (int i = first; i < first + count; ++i) {
        value = (value << 1) | ((m.data[i / 8] >> (7 - i % 8)) & 1);
    }
    return value;
}

TEST(StreamGeneratorTest, SameSeedSameStream) {
    StreamGenerator a(42), b(42), c(43);
    const std::string first = a.stream(500, MessageFormat::beast);
    EXPECT_EQ(first, b.stream(500, MessageFormat::beast));
    EXPECT_NE(first, c.stream(500, MessageFormat::beast));
}

// Every frame is CRC-correct: frames that announce their address have a zero residue, the others
// carry the address of an aircraft of the set; every address lies in a country block; every kind
// of frame appears; positions decode (even/odd pairs) to where the aircraft fly.
TEST(StreamGeneratorTest, FramesAreValid) {
    // The second argument is checked below as the number of distinct announced addresses, 10.
    StreamGenerator generator(9, 10);
    std::set<uint32_t> announced;
    std::set<uint32_t> addressed;
    std::map<int, int> downlinkFormats;
    std::map<uint32_t, std::pair<std::optional<CprCode>, std::optional<CprCode>>> positions;
    int decoded = 0;
    int modeA = 0;
    for (int i = 0; i < 5000; ++i) {
        const ModesMessage m = generator.next();
        ASSERT_EQ(m.format, MessageFormat::beast);
        // Two-byte frames are counted as Mode A/C and skip every Mode S check.
        if (m.length() == 2) {
            ++modeA;
            continue;
        }
        const int df = m.data[0] >> 3;
        ++downlinkFormats[df];
        // DF17 and DF11 must leave a zero residue; for DF4, 5, 20 and 21 the residue is kept as
        // the address the frame carries, and each one must match an announced address.
        const uint32_t residue = modesParityResidue(m.data.data(), m.length());
        if (df == 17 || df == 11) {
            ASSERT_EQ(m.length(), df == 17 ? 14u : 7u);
            ASSERT_EQ(residue, 0u) << "frame " << i;
            const uint32_t address = static_cast<uint32_t>(bitsAt(m, 8, 24));
            ASSERT_NE(findCountryBlock(address), nullptr);
            announced.insert(address);
            // Type code 11 frames carry CPR latitude in bits 54 to 70 and longitude in bits 71 to
            // 87, with bit 53 telling odd from even.
            if (df == 17 && bitsAt(m, 32, 5) == 11) {
                const CprCode cpr{static_cast<uint32_t>(bitsAt(m, 54, 17)),
                                  static_cast<uint32_t>(bitsAt(m, 71, 17))};
                auto& pair = positions[address];
                // An odd frame is decoded with the latest even frame of the same address; an even
                // frame only replaces the stored one.
                if (bitsAt(m, 53, 1)) {
                    pair.second = cpr;
                    if (pair.first) {
                        const auto position = test::decodeCprPair(*pair.first, cpr, true);
                        if (position) {
                            ++decoded;
                            EXPECT_NEAR(position->lat, 50, 3) << "frame " << i;
                            EXPECT_NEAR(position->lon, 8, 5) << "frame " << i;
                        }
                    }
                } else {
                    pair.first = cpr;
                }
            }
        } else {
            ASSERT_TRUE(df == 4 || df == 5 || df == 20 || df == 21) << df;
            // Downlink formats below 16 are 7 bytes long and the others 14.
            ASSERT_EQ(m.length(), df < 16 ? 7u : 14u);
            addressed.insert(residue);
        }
    }
    EXPECT_EQ(announced.size(), 10u);
    for (uint32_t address : addressed) {
        EXPECT_TRUE(announced.count(address)) << std::hex << address;
    }
    for (int df : {4, 5, 11, 17, 20, 21}) {
        EXPECT_GT(downlinkFormats[df], 0) << "DF" << df;
    }
    EXPECT_GT(modeA, 0);
    EXPECT_GT(decoded, 100);
}

// The Comm-B replies decode as the registers they carry, in about equal shares, and the status
// squitters as what they are: the decoder's paths for them all are exercised.
TEST(StreamGeneratorTest, CommBRegistersAndStatusSquittersDecode) {
    StreamGenerator generator(5, 10);
    ModesDecoder decoder;
    ModesData data;
    std::map<ModesFlag, int> decoded;
    int commB = 0;
    int targetStates = 0;
    for (int i = 0; i < 5000; ++i) {
        const ModesMessage m = generator.next();
        // Mode A/C frames and frames the decoder rejects are left out of every count.
        if (m.length() < 7 || !decoder.decode(m.toMessage(), data)) {
            continue;
        }
        commB += data.df == 20 || data.df == 21;
        targetStates += data.df == 17 && data.type == 29;
        for (ModesFlag flag : {ModesFlag::BDS20, ModesFlag::BDS40, ModesFlag::BDS44, ModesFlag::BDS50,
                               ModesFlag::BDS60, ModesFlag::BDS65, ModesFlag::MCP, ModesFlag::THDG}) {
            decoded[flag] += data.has(flag);
        }
    }
    for (ModesFlag flag :
         {ModesFlag::BDS20, ModesFlag::BDS40, ModesFlag::BDS44, ModesFlag::BDS50, ModesFlag::BDS60}) {
        // Each of the five registers must be near a fifth of the Comm-B replies; with 1000 replies
        // that means 200 plus or minus 50.
        EXPECT_NEAR(decoded[flag], commB / 5, commB / 20) << static_cast<int>(flag);
    }
    EXPECT_GT(targetStates, 0);
    EXPECT_GE(decoded[ModesFlag::THDG], targetStates);
    // MCP must cover at least every target-state squitter plus every BDS40 reply.
    EXPECT_GE(decoded[ModesFlag::MCP], targetStates + decoded[ModesFlag::BDS40]);
    EXPECT_GT(decoded[ModesFlag::BDS65], 0);
}

TEST(StreamGeneratorTest, WireFormats) {
    StreamGenerator generator(1);
    const ModesMessage m = generator.next();
    std::string avr, avrMlat, beast, none;
    StreamGenerator::appendWire(m, MessageFormat::avr, avr);
    StreamGenerator::appendWire(m, MessageFormat::avrmlat, avrMlat);
    StreamGenerator::appendWire(m, MessageFormat::beast, beast);
    StreamGenerator::appendWire(m, MessageFormat::msg, none);
    EXPECT_EQ(avr.front(), '*');
    EXPECT_EQ(avr.substr(avr.size() - 3), ";\r\n");
    // AVR is '*', two hex digits per byte, then ";\r\n", so a 7-byte frame gives 18 characters;
    // the MLAT form adds 12 characters after '@', and msg writes nothing.
    EXPECT_EQ(avr.size(), 1 + 2 * m.length() + 3);
    EXPECT_EQ(avrMlat.front(), '@');
    EXPECT_EQ(avrMlat.size(), 1 + 12 + 2 * m.length() + 3);
    EXPECT_EQ(static_cast<uint8_t>(beast[0]), 0x1A);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vantrel::tools

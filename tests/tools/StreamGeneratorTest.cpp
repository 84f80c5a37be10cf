#include "tools/support/StreamGenerator.h"

#include "pipeline/CountryTable.h"
#include "pipeline/Crc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>

namespace vantrel::tools {
namespace {

uint64_t bitsAt(const ModesMessage& m, int first, int count) {
    uint64_t value = 0;
    for (int i = first; i < first + count; ++i) {
        value = (value << 1) | ((m.data[i / 8] >> (7 - i % 8)) & 1);
    }
    return value;
}

double positiveModulo(double value, double modulus) {
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

// Global airborne CPR decoding of an even and an odd position; the position of the newest.
std::optional<std::pair<double, double>> decodeCpr(CprPosition evenCpr, CprPosition oddCpr, bool oddNewest) {
    const double scale = 131072.0;
    const double evenZone = 360.0 / 60, oddZone = 360.0 / 59;
    const double evenLat = evenCpr.lat, evenLon = evenCpr.lon, oddLat = oddCpr.lat, oddLon = oddCpr.lon;
    const double j = std::floor((59 * evenLat - 60 * oddLat) / scale + 0.5);
    double latEven = evenZone * (positiveModulo(j, 60) + evenLat / scale);
    double latOdd = oddZone * (positiveModulo(j, 59) + oddLat / scale);
    if (latEven >= 270) {
        latEven -= 360;
    }
    if (latOdd >= 270) {
        latOdd -= 360;
    }
    const int nl = cprLongitudeZones(latOdd);
    if (nl != cprLongitudeZones(latEven)) {
        return std::nullopt;
    }
    const double m = std::floor((evenLon * (nl - 1) - oddLon * nl) / scale + 0.5);
    const int n = std::max(nl - (oddNewest ? 1 : 0), 1);
    double lon = (360.0 / n) * (positiveModulo(m, n) + (oddNewest ? oddLon : evenLon) / scale);
    if (lon >= 180) {
        lon -= 360;
    }
    return std::make_pair(oddNewest ? latOdd : latEven, lon);
}

TEST(StreamGeneratorTest, PublicCprVector) {
    // The well-known pair 8D40621D58C382D690C8AC2863A7 (even, newest) / 8D40621D58C386435CC412692AD6
    // (odd) decodes to 52.2572, 3.91937 at 38000 ft; encoding that position gives the even frame's fields.
    const CprPosition even = encodeAirborneCpr(52.2572, 3.91937, false);
    EXPECT_NEAR(even.lat, 93000, 1);
    EXPECT_NEAR(even.lon, 51372, 1);
    EXPECT_EQ(altitudeCode12(38000), 0xC38);
    const auto position = decodeCpr({93000, 51372}, {74158, 50194}, false);
    ASSERT_TRUE(position);
    EXPECT_NEAR(position->first, 52.2572, 1e-4);
    EXPECT_NEAR(position->second, 3.91937, 1e-4);
}

TEST(StreamGeneratorTest, FieldCodes) {
    EXPECT_EQ(identityCode(07700), 0x0AAA);
    EXPECT_EQ(identityCode(01200), 0x0808);
    EXPECT_EQ(identityCode(0), 0);
    // 13-bit altitude: N = (feet + 1000) / 25 around the M (bit 6) and Q (bit 4) bits.
    const uint16_t code = altitudeCode13(38000);
    const unsigned n = ((code & 0x1F80) >> 2) | ((code & 0x0020) >> 1) | (code & 0x000F);
    EXPECT_EQ(n * 25 - 1000, 38000u);
    EXPECT_TRUE(code & 0x10);
    EXPECT_FALSE(code & 0x40);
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
    StreamGenerator generator(9, 10);
    std::set<uint32_t> announced;
    std::set<uint32_t> addressed;
    std::map<int, int> downlinkFormats;
    std::map<uint32_t, std::pair<std::optional<CprPosition>, std::optional<CprPosition>>> positions;
    int decoded = 0;
    int modeA = 0;
    for (int i = 0; i < 5000; ++i) {
        const ModesMessage m = generator.next();
        ASSERT_EQ(m.format, MessageFormat::beast);
        if (m.length() == 2) {
            ++modeA;
            continue;
        }
        const int df = m.data[0] >> 3;
        ++downlinkFormats[df];
        const uint32_t residue = modesParityResidue(m.data.data(), m.length());
        if (df == 17 || df == 11) {
            ASSERT_EQ(m.length(), df == 17 ? 14u : 7u);
            ASSERT_EQ(residue, 0u) << "frame " << i;
            const uint32_t address = static_cast<uint32_t>(bitsAt(m, 8, 24));
            ASSERT_NE(findCountryBlock(address), nullptr);
            announced.insert(address);
            if (df == 17 && bitsAt(m, 32, 5) == 11) {
                const CprPosition cpr{static_cast<uint32_t>(bitsAt(m, 54, 17)),
                                      static_cast<uint32_t>(bitsAt(m, 71, 17))};
                auto& pair = positions[address];
                if (bitsAt(m, 53, 1)) {
                    pair.second = cpr;
                    if (pair.first) {
                        const auto position = decodeCpr(*pair.first, cpr, true);
                        if (position) {
                            ++decoded;
                            EXPECT_NEAR(position->first, 50, 3) << "frame " << i;
                            EXPECT_NEAR(position->second, 8, 5) << "frame " << i;
                        }
                    }
                } else {
                    pair.first = cpr;
                }
            }
        } else {
            ASSERT_TRUE(df == 4 || df == 5 || df == 20 || df == 21) << df;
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
    EXPECT_EQ(avr.size(), 1 + 2 * m.length() + 3);
    EXPECT_EQ(avrMlat.front(), '@');
    EXPECT_EQ(avrMlat.size(), 1 + 12 + 2 * m.length() + 3);
    EXPECT_EQ(static_cast<uint8_t>(beast[0]), 0x1A);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace vantrel::tools

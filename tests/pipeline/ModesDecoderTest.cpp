/*
 * Tests the Mode S decoder by feeding it frames and checking the decoded record field by field and
 * flag by flag. Some frames are fixed hex vectors; the rest are built bit by bit with
 * FrameBuilder, using two independent encoders for squawk identities and Gillham altitudes. Each
 * test gets a fresh fixture whose decoder and ModesData record are reused by every decode in that
 * test. State carried between frames, in the decoder or in a ReceiverLocation passed in, therefore
 * links one call to the next, as the three-frame position test and the random-frame test rely on.
 * A passing decode returns true; a refused frame returns false.
 */
#include "pipeline/ModesDecoder.h"

#include "pipeline/ModesData.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"
#include "tests/support/frames/FrameParity.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/TestFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <random>
#include <tuple>
#include <vector>

namespace vantrel {
namespace {

using test::fromHex;

using F = ModesFlag;
using Frame = std::vector<uint8_t>;

// One ME / MB field: bits first..last (numbered 1 to 56) and its value.
struct Field {
    int first;
    int last;
    // Written with its lowest bit at `last`; any value bits beyond the width last - first + 1 are
    // dropped.
    uint64_t value;
};

// Builds a frame bit by bit: bit 1 is the top bit of the first byte; the ME or MB field of a long
// frame is bits 33 to 88.
class FrameBuilder {
  public:
    // The bytes start zeroed, so every bit not written later stays 0. The length is 7 or 14 bytes
    // for a short or long frame, and the downlink format goes in bits 1 to 5.
    FrameBuilder(uint32_t length, uint32_t df) : bytes(length) { bits(1, 5, df); }

    FrameBuilder& bits(int first, int last, uint64_t value) {
        // Walks from the last bit upward while shifting the value right, so the value lands most
        // significant bit first. For example, bits(1, 5, 17) writes 10001 and makes byte 0 read
        // 0x88.
        for (int n = last; n >= first; --n, value >>= 1) {
            const int index = (n - 1) / 8;
            // Bit n sits at position (n - 1) % 8 from the top of byte (n - 1) / 8; bit 9 is mask
            // 0x80 of byte 1.
            const auto mask = static_cast<uint8_t>(0x80 >> ((n - 1) % 8));
            // Each bit is set or cleared, so a later call overwrites an earlier value in the same
            // bits. first..last must lie inside the frame.
            bytes[index] = static_cast<uint8_t>((value & 1) ? bytes[index] | mask : bytes[index] & ~mask);
        }
        return *this;
    }
    // Bits of the ME / MB field, numbered 1 to 56.
    FrameBuilder& field(int first, int last, uint64_t value) { return bits(first + 32, last + 32, value); }
    FrameBuilder& fields(const std::vector<Field>& list) {
        for (const auto& f : list) {
            field(f.first, f.last, f.value);
        }
        return *this;
    }
    // The 24-bit address field, bits 9 to 32.
    FrameBuilder& address(uint32_t aa) { return bits(9, 32, aa); }

    // The frame with its parity field: the CRC exclusive-or overlay (0 for a squitter, the
    // address for an address/parity reply, the interrogator code for DF 11).
    Frame build(uint32_t overlay = 0) const {
        // A copy, so the builder itself stays unchanged and can yield several frames with
        // different overlays or after further edits.
        Frame frame = bytes;
        test::setParity(frame.data(), static_cast<uint32_t>(frame.size()), overlay);
        return frame;
    }

  private:
    Frame bytes;
};

// A 14-byte extended squitter with capability 5 in bits 6 to 8, the given address, the type code
// in ME bits 1 to 5 and the subtype in ME bits 6 to 8. Passing df 18 or 19 reuses the layout for
// other formats.
FrameBuilder squitter(uint32_t typeCode, uint32_t subtype = 0, uint32_t df = 17, uint32_t aa = 0x4840D6) {
    FrameBuilder b(14, df);
    b.bits(6, 8, 5).address(aa).field(1, 5, typeCode).field(6, 8, subtype);
    return b;
}

// A 14-byte Comm-B reply (DF 20 unless told otherwise) with an all-zero MB field.
FrameBuilder commB(uint32_t df = 20) {
    return FrameBuilder(14, df);
}

// The 13-bit identity field of a squawk (four octal digits held as nibbles): C1 A1 C2 A2 C4 A4 X
// B1 D1 B2 D2 B4 D4 from bit 12 down.
uint32_t encodeIdentity(uint32_t squawk) {
    // The squawk is written as a hex literal whose nibbles are the octal digits, so 0x7700 gives a
    // = 7, b = 7, c = 0, d = 0.
    const uint32_t a = (squawk >> 12) & 7, b = (squawk >> 8) & 7, c = (squawk >> 4) & 7, d = squawk & 7;
    // Bit 6, the X bit, has no entry and is always 0. Example: 0x1200 gives a = 1 and b = 2, which
    // set bits 11 (A1) and 3 (B2), so id = 0x808.
    const struct {
        uint32_t digit;
        uint32_t weight;
        int position;
    } bitsOf[] = {{c, 1, 12}, {a, 1, 11}, {c, 2, 10}, {a, 2, 9}, {c, 4, 8}, {a, 4, 7},
                  {b, 1, 5},  {d, 1, 4},  {b, 2, 3},  {d, 2, 2}, {b, 4, 1}, {d, 4, 0}};
    uint32_t id = 0;
    for (const auto& bit : bitsOf) {
        if (bit.digit & bit.weight) {
            id |= 1u << bit.position;
        }
    }
    return id;
}

// Gillham (Mode C) encoding of an altitude in 100-foot steps from -1200 to 126700 feet into the
// 13-bit altitude field with M = 0 and Q = 0.
uint32_t encodeGillham(int feet) {
    // The 500-foot band counted from -1200 ft. For 38000 ft, 39200 / 500 = 78, and hundreds =
    // (38000 + 1300 - 39000) / 100 = 3.
    const int fiveHundreds = (feet + 1200) / 500;
    int hundreds = (feet + 1300 - 500 * fiveHundreds) / 100;  // 1 to 5
    if (fiveHundreds % 2 == 1) {
        // In an odd band, hundreds 1 becomes 5 and so on. Band 78 is even, so 38000 ft keeps 3 and
        // gets code 0b010.
        hundreds = 6 - hundreds;  // the 100-foot code runs backwards in odd 500-foot bands
    }
    // The 100-foot code C1 C2 C4 for 1 to 5.
    static constexpr uint32_t hundredsCode[] = {0, 0b001, 0b011, 0b010, 0b110, 0b100};
    const uint32_t c = hundredsCode[hundreds];
    // Gray code of the band number, at most 255 for 126700 ft, so 8 bits are enough. Band 78
    // (1001110) gives 1101001.
    const uint32_t g = static_cast<uint32_t>(fiveHundreds ^ (fiveHundreds >> 1));  // D2 D4 A1 A2 A4 B1 B2 B4
    // Moves bit `from` of a value to bit `to` of the result.
    auto at = [](uint32_t value, int from, int to) { return ((value >> from) & 1) << to; };
    // The 13-bit layout is C1 A1 C2 A2 C4 A4 M B1 Q B2 D2 B4 D4 from bit 12 down. Bits 6 (M) and 4
    // (Q) are never set, and D1 is unused.
    return at(c, 2, 12) | at(c, 1, 10) | at(c, 0, 8) |  // C1 C2 C4
           at(g, 7, 2) | at(g, 6, 0) |                  // D2 D4
           at(g, 5, 11) | at(g, 4, 9) | at(g, 3, 7) |   // A1 A2 A4
           at(g, 2, 5) | at(g, 1, 3) | at(g, 0, 1);     // B1 B2 B4
}

// A fresh decoder and record per test. Within one test, later decodes read d after earlier ones
// have filled it, so each check names a flag or field set by the frame just decoded.
class ModesDecoderTest : public ::testing::Test {
  protected:
    ModesDecoder decoder;
    ModesData d;

    // Wraps the frame with a receive time (1000 by default) and an optional receiver location, and
    // returns whether the decoder accepted it into d.
    bool decode(const Frame& frame, uint32_t time = 1000, ReceiverLocation* location = nullptr) {
        return decoder.decode(test::receivedFrame(frame, time, location), d);
    }

    // A 7-byte DF 4 surveillance reply carrying the altitude code in bits 20 to 32. The parity is
    // overlaid with address 0x3C6589.
    Frame df4WithAltitudeCode(uint32_t ac) { return FrameBuilder(7, 4).bits(20, 32, ac).build(0x3C6589); }
};

TEST_F(ModesDecoderTest, IdentificationVector) {
    // A complete identification squitter given as hex: type code 4 reaches d.type and d.cat, and
    // subtype 0 reaches d.cat2.
    ASSERT_TRUE(decode(fromHex("8D4840D6202CC371C32CE0576098")));
    EXPECT_EQ(d.df, 17u);
    EXPECT_EQ(d.type, 4u);
    EXPECT_EQ(d.icao, 0x4840D6u);
    EXPECT_EQ(d.receiveTime, 1000u);
    ASSERT_TRUE(d.has(F::CALLSIGN));
    EXPECT_EQ(d.callsignText(), "KLM1023");
    EXPECT_EQ(d.cat, 4);
    EXPECT_EQ(d.cat2, 0);
    EXPECT_EQ(d.ca, 5);
    EXPECT_TRUE(d.has(F::GR));
    EXPECT_FALSE(d.gr);
}

TEST_F(ModesDecoderTest, GroundSpeedVelocityVector) {
    // A DF 17 airborne velocity vector, ground speed subtype. With no heading flag, the track
    // comes from the velocity components.
    ASSERT_TRUE(decode(fromHex("8D485020994409940838175B284F")));
    EXPECT_NEAR(d.gs, 159.2, 0.01);
    EXPECT_NEAR(d.tt, 182.88, 0.01);
    EXPECT_EQ(d.vr, -832);
    EXPECT_EQ(d.vsrc, 0);
    EXPECT_FALSE(d.ssc);
    EXPECT_FALSE(d.has(F::HDG));
}

TEST_F(ModesDecoderTest, AirspeedVelocityVector) {
    // An airspeed subtype: the true airspeed is copied into gs, and no indicated airspeed is set.
    ASSERT_TRUE(decode(fromHex("8DA05F219B06B6AF189400CBC33F")));
    EXPECT_NEAR(d.hdg, 243.98, 0.01);
    EXPECT_TRUE(d.hab);
    EXPECT_EQ(d.ast, 1);
    EXPECT_EQ(d.tas, 375);
    EXPECT_EQ(d.gs, 375);
    EXPECT_FALSE(d.has(F::IAS));
    EXPECT_EQ(d.vr, -2304);
}

TEST_F(ModesDecoderTest, PublicPositionPairGivesThePositionOnTheThirdFrame) {
    const Frame even = fromHex("8D40621D58C382D690C8AC2863A7");
    const Frame odd = fromHex("8D40621D58C386435CC412692AD6");
    ReceiverLocation location;
    // The first even half alone gives altitude and NIC but no position and no CPR flag.
    ASSERT_TRUE(decode(even, 100, &location));
    EXPECT_FALSE(d.has(F::LAT));
    EXPECT_FALSE(d.cpr);
    EXPECT_EQ(d.altitude, 38000);
    EXPECT_EQ(d.nic, 8);
    // The odd half sets cpr but still yields no position.
    ASSERT_TRUE(decode(odd, 101, &location));
    EXPECT_FALSE(d.has(F::LAT));
    EXPECT_TRUE(d.cpr);
    // A fresh even half paired with the stored odd one yields the position, and the location
    // records exactly one.
    ASSERT_TRUE(decode(even, 105, &location));  // 4 s on: the halves lie 1.6 km apart
    ASSERT_TRUE(d.has(F::LAT) && d.has(F::LON));
    EXPECT_NEAR(d.lat, 52.2572, 1e-4);
    EXPECT_NEAR(d.lon, 3.9194, 1e-4);
    EXPECT_EQ(location.positionCount(), 1u);
}

TEST_F(ModesDecoderTest, GillhamAltitudesMatchAnIndependentEncoder) {
    // Every 100-foot step from -1200 to 126700 ft, 1280 altitudes in all, must round-trip through
    // the Gillham code with Q = 0.
    for (int feet = -1200; feet <= 126700; feet += 100) {
        ASSERT_TRUE(decode(df4WithAltitudeCode(encodeGillham(feet))));
        ASSERT_TRUE(d.has(F::ALTITUDE)) << feet;
        ASSERT_EQ(d.altitude, feet);
        ASSERT_EQ(d.qbit, 0);
    }
}

TEST_F(ModesDecoderTest, TwentyFiveAndMetricAltitudeSteps) {
    // N = 1560 in the 11 bits around M (bit 6) and Q (bit 4).
    auto withN = [](uint32_t n, bool m) {
        // Places N's bits 10-5 at code bits 12-7, M at bit 6, N bit 4 at bit 5, Q = 1 at bit 4 and
        // N bits 3-0 at bits 3-0. With 25-foot steps, 1560 * 25 - 1000 = 38000 ft.
        return ((n & 0x7E0) << 2) | (m ? 0x40u : 0u) | ((n & 0x10) << 1) | 0x10u | (n & 0xF);
    };
    ASSERT_TRUE(decode(df4WithAltitudeCode(withN(1560, false))));
    EXPECT_EQ(d.altitude, 38000);
    EXPECT_EQ(d.qbit, 1);
    EXPECT_EQ(d.mbit, 0);
    ASSERT_TRUE(decode(df4WithAltitudeCode(withN(1560, true))));
    // With M set, N is read as metres in 10 m steps from -300 m, converted at 3.281 ft per metre
    // and rounded.
    EXPECT_EQ(d.altitude, static_cast<int>(std::floor((10 * 1560 - 300) * 3.281 + 0.5)));
    EXPECT_EQ(d.mbit, 1);
}

// A missing altitude must never read as 0 feet.
TEST_F(ModesDecoderTest, AbsentOrInvalidAltitudeCodeGivesNoAltitude) {
    // An all-zero code gives no altitude, though the Q bit is still reported.
    ASSERT_TRUE(decode(df4WithAltitudeCode(0)));
    EXPECT_FALSE(d.has(F::ALTITUDE));
    EXPECT_TRUE(d.has(F::QBIT));
    // Valid 500-foot bands with the 100-foot codes that decode to 0, 5 and 6.
    for (uint32_t hundreds : {0b000u, 0b111u, 0b101u}) {
        // Band 7 of 2500 ft with bits 12, 10 and 8 (mask 0x1500) cleared, then refilled with
        // 100-foot codes that the encoder's table never produces.
        const uint32_t band = encodeGillham(2500) & ~0x1500u;  // C1 C2 C4 cleared
        const uint32_t ac =
            band | ((hundreds >> 2) << 12) | (((hundreds >> 1) & 1) << 10) | ((hundreds & 1) << 8);
        ASSERT_TRUE(decode(df4WithAltitudeCode(ac)));
        EXPECT_FALSE(d.has(F::ALTITUDE)) << hundreds;
    }
    // A DF 0 reply and a type 11 position squitter, both with an empty altitude field.
    ASSERT_TRUE(decode(FrameBuilder(7, 0).build(0x3C6589)));
    EXPECT_FALSE(d.has(F::ALTITUDE));
    ASSERT_TRUE(decode(squitter(11).build()));  // airborne position with no altitude
    EXPECT_FALSE(d.has(F::ALTITUDE));
    EXPECT_TRUE(d.has(F::QBIT));
}

TEST_F(ModesDecoderTest, PositionAltitudeUsesTwelveBits) {
    // Q = 1 at ME bit 16, N = 1560 in ME bits 9-15 and 17-20.
    ASSERT_TRUE(decode(squitter(11).fields({{9, 15, 1560 >> 4}, {16, 16, 1}, {17, 20, 1560 & 15}}).build()));
    EXPECT_EQ(d.altitude, 38000);
    EXPECT_EQ(d.qbit, 1);
    EXPECT_FALSE(d.has(F::MBIT));
    // Gillham: the 13-bit code without M.
    const uint32_t ac = encodeGillham(12300);
    // Drops the M bit from the 13-bit code: bits 12-7 shift down to 11-6, while bits 5-0 stay put.
    const uint32_t ac12 = ((ac >> 1) & 0xFC0) | (ac & 0x3F);
    ASSERT_TRUE(decode(squitter(11).field(9, 20, ac12).build()));
    EXPECT_EQ(d.altitude, 12300);
}

TEST_F(ModesDecoderTest, InterrogatorCodesOfAllCallReplies) {
    struct Case {
        uint32_t cl;
        uint32_t ic;
        std::optional<int32_t> stored;
    } cases[] = {{0, 0, {}},  {0, 5, 5},  {1, 0, {}},  {1, 1, 17}, {2, 3, 35},
                 {4, 15, 79}, {5, 3, {}}, {7, 15, {}}, {3, 0, 48}};
    for (const auto& c : cases) {
        // The interrogator code goes into the DF 11 parity overlay as (cl << 4) | ic.
        ASSERT_TRUE(decode(FrameBuilder(7, 11).bits(6, 8, 5).address(0x4840D6).build((c.cl << 4) | c.ic)));
        EXPECT_EQ(d.icao, 0x4840D6u);
        EXPECT_EQ(d.ca, 5);
        ASSERT_EQ(d.has(F::IISI), c.stored.has_value()) << c.cl << "/" << c.ic;
        if (c.stored) {
            EXPECT_EQ(d.iisi, *c.stored);
        }
    }
}

TEST_F(ModesDecoderTest, FlightStatusSetsGroundSpiAndAlert) {
    struct Case {
        uint32_t fs;
        // FS 0-3 set ground status from the odd values. FS 2, 3 and 4 raise the alert, FS 4 and 5
        // raise SPI, and FS 6 and 7 set none of the three.
        std::optional<bool> gr, spi, acas;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, false, true},
                 {3, true, false, true},   {4, {}, true, true},     {5, {}, true, false},
                 {6, {}, {}, {}},          {7, {}, {}, {}}};
    for (const auto& c : cases) {
        ASSERT_TRUE(
            decode(FrameBuilder(7, 5).bits(6, 8, c.fs).bits(9, 13, 3).bits(14, 19, 9).build(0x123456)));
        EXPECT_EQ(d.fs, static_cast<int32_t>(c.fs));
        EXPECT_EQ(d.dr, 3);
        EXPECT_EQ(d.um, 9);
        EXPECT_EQ(d.icao, 0x123456u);
        // Each tuple copies the field from d after this decode, next to the expected optional.
        for (auto [flag, value, expected] : {std::tuple{F::GR, d.gr, c.gr}, std::tuple{F::SPI, d.spi, c.spi},
                                             std::tuple{F::ACAS, d.acas, c.acas}}) {
            ASSERT_EQ(d.has(flag), expected.has_value()) << c.fs;
            if (expected) {
                EXPECT_EQ(value, *expected) << c.fs;
            }
        }
    }
}

TEST_F(ModesDecoderTest, SquawksOfIdentityReplies) {
    // Includes the codes 7500, 7600 and 7700, which set the emergency flag pa, and digit patterns
    // that exercise every identity bit but X.
    for (uint32_t squawk : {0x0000u, 0x1200u, 0x7500u, 0x7600u, 0x7700u, 0x7777u, 0x0001u, 0x4321u}) {
        ASSERT_TRUE(decode(FrameBuilder(7, 5).bits(20, 32, encodeIdentity(squawk)).build(0xABCDEF)));
        ASSERT_TRUE(d.has(F::SQUAWK));
        EXPECT_EQ(d.squawk, squawk);
        EXPECT_TRUE(d.has(F::PA));
        EXPECT_EQ(d.pa, squawk == 0x7500 || squawk == 0x7600 || squawk == 0x7700) << std::hex << squawk;
        // The same identity in a DF 21 reply decodes alike, and it carries no altitude.
        ASSERT_TRUE(decode(commB(21).bits(20, 32, encodeIdentity(squawk)).build(0xABCDEF)));
        EXPECT_EQ(d.squawk, squawk);
        EXPECT_FALSE(d.has(F::ALTITUDE));
    }
}

TEST_F(ModesDecoderTest, AirAirSurveillanceFields) {
    // DF 0 with bit 6 (read back as gr), bit 7 (cc), SL in bits 9-11 and RI in bits 14-17.
    ASSERT_TRUE(decode(FrameBuilder(7, 0)
                           .bits(6, 6, 1)
                           .bits(7, 7, 1)
                           .bits(9, 11, 5)
                           .bits(14, 17, 9)
                           .bits(20, 32, encodeGillham(3000))
                           .build(0x3C6589)));
    EXPECT_EQ(d.icao, 0x3C6589u);
    EXPECT_TRUE(d.gr);
    EXPECT_TRUE(d.cc);
    EXPECT_EQ(d.sl, 5);
    EXPECT_EQ(d.ri, 9);
    EXPECT_EQ(d.altitude, 3000);
    ASSERT_TRUE(
        decode(commB(16).bits(9, 11, 2).bits(14, 17, 3).bits(20, 32, encodeGillham(3000)).build(0x3C6589)));
    EXPECT_FALSE(d.has(F::CC));
    EXPECT_EQ(d.sl, 2);
    EXPECT_EQ(d.ri, 3);
    EXPECT_EQ(d.altitude, 3000);
}

TEST_F(ModesDecoderTest, FramesThatAreNotDecoded) {
    // Refused for wrong length against DF, a DF with no decoding, or bad content. DF 19 is
    // accepted only with AF 0 in bits 6-8.
    EXPECT_FALSE(decode(fromHex("8D4840D6202C")));                   // too short
    EXPECT_FALSE(decode(fromHex("8D4840D6202CC3")));                 // DF 17 in 7 bytes
    EXPECT_FALSE(decode(fromHex("5D4840D6202CC371C32CE0576098")));   // DF 11 in 14 bytes
    EXPECT_FALSE(decode(FrameBuilder(14, 4).build()));               // DF 4 in 14 bytes
    EXPECT_FALSE(decode(FrameBuilder(14, 24).build()));              // DF 24
    EXPECT_FALSE(decode(FrameBuilder(7, 1).build()));                // DF 1
    EXPECT_FALSE(decode(squitter(4, 0, 19).bits(6, 8, 1).build()));  // DF 19 with AF 1
    EXPECT_TRUE(decode(squitter(4, 0, 19).bits(6, 8, 0).field(9, 14, 1).build()));
    // Type codes 24-27, and velocity subtypes 0 and 5 to 7, are refused outright.
    for (uint32_t type : {24u, 25u, 26u, 27u}) {
        EXPECT_FALSE(decode(squitter(type).build())) << type;
    }
    for (uint32_t subtype : {0u, 5u, 6u, 7u}) {
        EXPECT_FALSE(decode(squitter(19, subtype).build())) << subtype;
    }
}

TEST_F(ModesDecoderTest, IdentificationWithoutCharactersHasNoCallsign) {
    // Type 3 subtype 6 with all-zero character codes decodes but has no callsign.
    ASSERT_TRUE(decode(squitter(3, 6).build()));
    EXPECT_EQ(d.cat, 3);
    EXPECT_EQ(d.cat2, 6);
    EXPECT_FALSE(d.has(F::CALLSIGN));
    // Blanks at both ends are trimmed.
    ASSERT_TRUE(
        decode(squitter(4).fields({{9, 14, 32}, {15, 20, 1}, {21, 26, 50}, {27, 56, 0x20820820}}).build()));
    EXPECT_EQ(d.callsignText(), "A2");
}

TEST_F(ModesDecoderTest, VerticalRateAndAirspeedEdges) {
    // A vertical rate field of 0 means no rate; a raw 1 means 0 ft/min.
    ASSERT_TRUE(decode(squitter(19, 1).fields({{14, 24, 1}, {25, 35, 1}, {38, 46, 0}}).build()));
    EXPECT_FALSE(d.has(F::VR));
    ASSERT_TRUE(decode(squitter(19, 1).field(38, 46, 1).build()));
    EXPECT_EQ(d.vr, 0);
    EXPECT_FALSE(d.has(F::GS));  // east-west and north-south of 0: no speed
    // Airspeed fields store value + 1: 252 gives 251 kt. Without the heading status bit (ME 14),
    // no heading is reported.
    ASSERT_TRUE(decode(squitter(19, 3).field(25, 25, 1).field(26, 35, 252).build()));
    EXPECT_EQ(d.tas, 251);
    EXPECT_EQ(d.gs, 251);
    EXPECT_FALSE(d.has(F::HDG));
    // Subtype 4 is supersonic, with steps of 4 kt after the offset, so (101 - 1) * 4 = 400 kt.
    ASSERT_TRUE(decode(squitter(19, 4).field(25, 25, 0).field(26, 35, 101).build()));
    EXPECT_EQ(d.ias, 400);
    EXPECT_TRUE(d.ssc);
    // Supersonic ground speed, GNSS difference below the barometric altitude.
    ASSERT_TRUE(
        decode(squitter(19, 2).fields({{14, 24, 11}, {25, 35, 1}, {49, 49, 1}, {50, 56, 5}}).build()));
    EXPECT_EQ(d.gs, 40);
    EXPECT_EQ(d.tt, 90);
    EXPECT_EQ(d.gnss, -100);
}

TEST_F(ModesDecoderTest, SurfaceMovementAndTrack) {
    struct Case {
        uint32_t movement;
        std::optional<double> knots;
    } cases[] = {{0, {}},    {1, 0},     {2, 0.125}, {3, 0.125}, {9, 1},    {13, 2},
                 {38, 14.5}, {39, 15},   {93, 69},   {94, 70},   {108, 98}, {109, 100},
                 {123, 170}, {124, 175}, {125, {}},  {126, {}},  {127, {}}};
    for (const auto& c : cases) {
        // Track status ME 13 is set, and track 64 of 128 steps reads as 180 degrees.
        ASSERT_TRUE(decode(squitter(6).fields({{6, 12, c.movement}, {13, 13, 1}, {14, 20, 64}}).build()));
        EXPECT_TRUE(d.gr);
        EXPECT_EQ(d.nic, 10);
        EXPECT_EQ(d.tt, 180);
        ASSERT_EQ(d.has(F::GS), c.knots.has_value()) << c.movement;
        if (c.knots) {
            EXPECT_DOUBLE_EQ(d.gs, *c.knots) << c.movement;
        }
    }
}

TEST_F(ModesDecoderTest, AirbornePositionStatusAndGnssHeight) {
    const struct {
        uint32_t status;
        F flag;
    } cases[] = {{1, F::PA}, {2, F::ALRT}, {3, F::SPI}};
    for (const auto& c : cases) {
        // Surveillance status in ME bits 6-7 selects PA, ALRT or SPI. ME bit 21 is the time flag
        // ts.
        ASSERT_TRUE(decode(squitter(12).field(6, 7, c.status).field(21, 21, 1).build()));
        EXPECT_TRUE(d.has(c.flag));
        EXPECT_TRUE(d.ts);
        EXPECT_EQ(d.nic, 7);
    }
    ASSERT_TRUE(decode(squitter(21).field(9, 20, 0x5A5).build()));
    // 0x5A5 without its bit 4, which is ME bit 16, gives (45 << 4) | 5 = 725.
    EXPECT_EQ(d.hae, ((0x5A5 >> 5) << 4) | (0x5A5 & 0xF));  // ME bit 16 is not part of it
    EXPECT_FALSE(d.has(F::ALTITUDE));
    EXPECT_EQ(d.nic, 10);
}

TEST_F(ModesDecoderTest, MultilaterationFrameCarriesModeACodeInItsAddress) {
    const uint32_t id = encodeIdentity(0x1200);
    // DF 18 with CF 2: the 0x1200 identity, 0x808, sits in the upper address bits, and subtype 1
    // sets the IMF bit that makes it a squawk.
    ASSERT_TRUE(decode(squitter(11, 1, 18, id << 12).bits(6, 8, 2).build()));
    EXPECT_EQ(d.cf, 2);
    EXPECT_EQ(d.imf, 1u);
    ASSERT_TRUE(d.has(F::SQUAWK));
    EXPECT_EQ(d.squawk, 0x1200u);
    ASSERT_TRUE(decode(squitter(11, 0, 18, id << 12).bits(6, 8, 2).build()));
    EXPECT_TRUE(d.has(F::IMF));
    EXPECT_FALSE(d.has(F::SQUAWK));
    // The same layout as DF 17 carries no IMF.
    ASSERT_TRUE(decode(squitter(11, 1, 17, id << 12).build()));
    EXPECT_FALSE(d.has(F::IMF));
}

// The identity of a type 23 test message keeps all 13 bits, D4 included.
TEST_F(ModesDecoderTest, TestMessageSquawkKeepsItsLowestBit) {
    // Subtype 7 reads the 13-bit identity from ME bits 9-21; subtype 6 gives no squawk.
    ASSERT_TRUE(decode(squitter(23, 7).field(9, 21, encodeIdentity(0x0001)).build()));
    ASSERT_TRUE(d.has(F::SQUAWK));
    EXPECT_EQ(d.squawk, 0x0001u);
    ASSERT_TRUE(decode(squitter(23, 7).field(9, 21, encodeIdentity(0x7745)).build()));
    EXPECT_EQ(d.squawk, 0x7745u);
    ASSERT_TRUE(decode(squitter(23, 6).field(9, 21, encodeIdentity(0x7745)).build()));
    EXPECT_FALSE(d.has(F::SQUAWK));
}

TEST_F(ModesDecoderTest, AircraftStatusEmergency) {
    // Subtype 1 carries the emergency state in ME bits 9-11 and the identity in ME 12-24. Subtype
    // 2 sets the register flag but no emergency state.
    ASSERT_TRUE(decode(squitter(28, 1).field(9, 11, 1).field(12, 24, encodeIdentity(0x7700)).build()));
    EXPECT_TRUE(d.has(F::BDS61));
    EXPECT_EQ(d.ps, 1);
    EXPECT_EQ(d.squawk, 0x7700u);
    EXPECT_TRUE(d.pa);
    ASSERT_TRUE(decode(squitter(28, 2).build()));
    EXPECT_TRUE(d.has(F::BDS61));
    EXPECT_FALSE(d.has(F::PS));
}

TEST_F(ModesDecoderTest, OperationalStatusAndReservedFormat) {
    // Subtype 1 sets gr, and ME bit 54 sets hrd.
    ASSERT_TRUE(decode(squitter(31, 1).field(54, 54, 1).build()));
    EXPECT_TRUE(d.has(F::BDS65));
    EXPECT_TRUE(d.gr);
    EXPECT_TRUE(d.hrd);
    ASSERT_TRUE(decode(squitter(31, 0).build()));
    EXPECT_FALSE(d.gr);
    EXPECT_FALSE(d.hrd);
    ASSERT_TRUE(decode(squitter(30).build()));
    EXPECT_TRUE(d.has(F::FMT30));
    // Type code 0 with an empty altitude field gives neither altitude nor Q bit.
    ASSERT_TRUE(decode(squitter(0).field(9, 20, 0).build()));
    EXPECT_FALSE(d.has(F::ALTITUDE));
    EXPECT_FALSE(d.has(F::QBIT));
    EXPECT_FALSE(d.gr);
}

// Target state and status, version 2: the selected heading is a 9-bit angle.
TEST_F(ModesDecoderTest, TargetStateVersion2) {
    // ME bits 6-7 = 1 select version 2. Altitude 1095 gives (1095 - 1) * 32 = 35008 ft, stored as
    // mcp 350 in hundreds. Setting 267 gives 800 + 266 * 0.8 = 1012.8 hPa, stored as 1013.
    auto frame = [](uint32_t top, uint32_t value) {
        // Selected altitude 35008 ft (MCP), setting 1012.8 hPa, heading, autopilot modes.
        const std::vector<Field> fields = {{6, 7, 1},   {9, 9, 0},     {10, 20, 1095},  {21, 29, 267},
                                           {30, 30, 1}, {31, 31, top}, {32, 39, value}, {47, 47, 1},
                                           {48, 48, 1}, {50, 50, 1},   {52, 52, 1},     {53, 53, 1}};
        return squitter(29).fields(fields).build();
    };
    ASSERT_TRUE(decode(frame(1, 64)));
    EXPECT_EQ(d.mcp, 350);
    EXPECT_FALSE(d.has(F::FMS));
    EXPECT_EQ(d.qnh, 1013);
    // The 9-bit heading, with top bit at ME 31 and value in ME 32-39, reads as (256 * top + value)
    // * 360 / 512: 320 gives 225.
    EXPECT_EQ(d.thdg, 225);
    EXPECT_TRUE(d.ap);
    EXPECT_FALSE(d.vnav);
    EXPECT_TRUE(d.ahold);
    EXPECT_TRUE(d.appr);
    EXPECT_EQ(d.tcas, 1);
    const struct {
        uint32_t top, value;
        int32_t heading;
    } headings[] = {{0, 0, 0}, {1, 0, 180}, {0, 128, 90}, {1, 128, 270}, {1, 255, 359}, {0, 1, 1}};
    for (const auto& h : headings) {
        ASSERT_TRUE(decode(frame(h.top, h.value)));
        EXPECT_EQ(d.thdg, h.heading) << h.top << "/" << h.value;
    }
}

// Target state, version 1: the target altitude's lowest bit is ME bit 25.
TEST_F(ModesDecoderTest, TargetStateVersion1) {
    // ME bits 6-7 = 0 select version 1. The source in ME 8-9 decides the altitude's home: 1 is
    // MCP, 3 is FMS and 2 is neither.
    auto frame = [](uint32_t source, uint32_t altitude) {
        const std::vector<Field> fields = {{6, 7, 0},          {8, 9, source}, {10, 10, 1},   {14, 15, 2},
                                           {16, 25, altitude}, {26, 27, 1},    {28, 36, 270}, {37, 37, 1},
                                           {38, 39, 3},        {52, 52, 0},    {53, 53, 1}};
        return squitter(29).fields(fields).build();
    };
    // Altitude 361 gives 361 * 100 - 1000 = 35100 ft, so 351. The angle type 1 makes 270 a target
    // track rather than a heading.
    ASSERT_TRUE(decode(frame(1, 361)));
    EXPECT_EQ(d.mcps, 1);
    EXPECT_EQ(d.mcp, 351);
    EXPECT_EQ(d.tat, 1);
    EXPECT_EQ(d.vmi, 2);
    EXPECT_EQ(d.hda, 1);
    EXPECT_EQ(d.ttrk, 270);
    EXPECT_FALSE(d.has(F::THDG));
    EXPECT_EQ(d.hmi, 3);
    EXPECT_EQ(d.tcas, 1);
    EXPECT_TRUE(d.tcasrun);
    ASSERT_TRUE(decode(frame(3, 361)));
    EXPECT_EQ(d.fms, 351);
    EXPECT_FALSE(d.has(F::MCP));
    ASSERT_TRUE(decode(frame(2, 361)));
    EXPECT_FALSE(d.has(F::MCP) || d.has(F::FMS));
    // 1011 would be 100100 ft, which is not accepted as a selected altitude.
    ASSERT_TRUE(decode(frame(1, 1011)));
    EXPECT_FALSE(d.has(F::MCP));
}

// Which Comm-B register a reply is read as, for MB fields built bit by bit.
TEST_F(ModesDecoderTest, CommBRegisterAcceptance) {
    struct Case {
        const char* name;
        std::vector<Field> fields;
        std::optional<F> kind;
    } cases[] = {
        {"empty", {}, {}},
        {"4,4 wind and temperature",
         {{1, 4, 1}, {5, 5, 1}, {6, 14, 50}, {15, 23, 100}, {25, 34, 40}},
         F::BDS44},
        {"4,4 pressure only", {{1, 4, 2}, {35, 35, 1}, {36, 46, 500}}, F::BDS44},
        {"4,4 without source", {{5, 5, 1}, {6, 14, 50}, {15, 23, 100}, {25, 34, 40}}, {}},
        {"4,4 at -81 C", {{1, 4, 1}, {5, 5, 1}, {6, 14, 50}, {15, 23, 100}, {24, 24, 1}, {25, 34, 700}}, {}},
        {"4,4 wind bits without status", {{1, 4, 1}, {6, 14, 50}, {35, 35, 1}}, {}},
        {"4,4 temperature only", {{1, 4, 1}, {24, 24, 1}, {25, 34, 1024 - 160}}, F::BDS44},
        {"4,4 temperature only, out of range", {{1, 4, 1}, {25, 34, 241}}, {}},
        {"4,4 temperature and a bit without status", {{1, 4, 1}, {25, 34, 40}, {56, 56, 1}}, {}},
        {"4,0 selected altitude", {{1, 1, 1}, {2, 13, 2187}}, F::BDS40},
        {"4,0 with a reserved bit", {{1, 1, 1}, {2, 13, 2187}, {45, 45, 1}}, {}},
        {"5,0 roll beyond 30",
         {{1, 1, 1}, {3, 11, 177}, {12, 12, 1}, {14, 23, 512}, {46, 46, 1}, {47, 56, 200}},
         F::BDS50},
        {"6,0 heading and speeds",
         {{1, 1, 1}, {3, 12, 568}, {13, 13, 1}, {14, 23, 250}, {24, 24, 1}, {25, 34, 195}},
         F::BDS60},
        {"2,0 identification", {{1, 8, 0x20}, {9, 56, 0x2CC371C32CE0}}, F::BDS20},
    };
    // Each case is checked in both DF 20 and DF 21 against all five register flags, so at most one
    // may be set.
    const F kinds[] = {F::BDS20, F::BDS40, F::BDS44, F::BDS50, F::BDS60};
    for (const auto& c : cases) {
        for (uint32_t df : {20u, 21u}) {
            FrameBuilder b = commB(df);
            b.bits(6, 8, 0).bits(20, 32, encodeGillham(30000));
            b.fields(c.fields);
            // The altitude reply fields keep FS present, whatever the MB field holds.
            ASSERT_TRUE(decode(b.build(0x4840D6))) << c.name;
            EXPECT_EQ(d.icao, 0x4840D6u);
            EXPECT_TRUE(d.has(F::FS));
            for (F kind : kinds) {
                EXPECT_EQ(d.has(kind), c.kind == kind) << c.name << " DF" << df;
            }
        }
    }
}

TEST_F(ModesDecoderTest, CommBRegisterValues) {
    const std::vector<Field> intention = {{1, 1, 1},   {2, 13, 2187},  {14, 14, 1}, {15, 26, 2200},
                                          {27, 27, 1}, {28, 39, 2132}, {48, 48, 1}, {49, 51, 5},
                                          {54, 54, 1}, {55, 56, 3}};
    ASSERT_TRUE(decode(commB().fields(intention).build(1)));
    // The FMS value follows the same scale: 2200 * 16 = 35200 ft gives 352. Setting 2132 gives 800
    // + 213.2 hPa.
    EXPECT_EQ(d.mcp, 349);  // 2187 * 16 = 34992 ft
    EXPECT_EQ(d.fms, 352);
    EXPECT_EQ(d.qnh, 1013);  // 1013.2
    EXPECT_EQ(d.fcu, 5);
    EXPECT_EQ(d.mcps, 3);

    const std::vector<Field> trackAndTurn = {{1, 1, 1},   {2, 2, 1},   {3, 11, 512 - 91},
                                             {12, 12, 1}, {13, 13, 1}, {14, 23, 1024 - 57},
                                             {35, 35, 1}, {36, 36, 1}, {37, 45, 512 - 16}};
    ASSERT_TRUE(decode(commB().fields(trackAndTurn).build(1)));
    EXPECT_TRUE(d.has(F::BDS50));
    // Roll sign at MB 2 with 512 - 91 in bits 3-11 gives -91 steps of 45/256 degree.
    EXPECT_NEAR(d.ra, -91 * 45.0 / 256, 1e-9);
    EXPECT_EQ(d.tt, 350);  // -57 * 90 / 512 = -10.02, truncated to -10
    // Rate sign at MB 36 with 512 - 16 gives -16 * 8 / 256 = -0.5.
    EXPECT_NEAR(d.tr, -0.5, 1e-9);
    EXPECT_FALSE(d.has(F::TAS));

    ASSERT_TRUE(
        decode(commB()
                   .fields({{1, 1, 1}, {3, 12, 568}, {13, 13, 1}, {14, 23, 250}, {24, 24, 1}, {25, 34, 195}})
                   .build(1)));
    // Heading 568 * 90 / 512 = 99.8 truncates to 99. Mach 195 is stored in thousandths, 195 * 4 =
    // 780.
    EXPECT_EQ(d.hdg, 99);
    EXPECT_FALSE(d.hab);
    EXPECT_EQ(d.ias, 250);
    EXPECT_EQ(d.mach, 780);

    ASSERT_TRUE(decode(commB().field(1, 8, 0x20).field(9, 56, 0x2CC371C32CE0).build(1)));
    EXPECT_EQ(d.callsignText(), "KLM1023");
}

// Meteorological report: a 9-bit wind direction at MB bits 15-23, no temperature status bit: an
// in-range temperature is content enough.
TEST_F(ModesDecoderTest, MeteorologicalReportWindAndTemperature) {
    ASSERT_TRUE(decode(
        commB()
            .fields({{1, 4, 1}, {5, 5, 1}, {6, 14, 50}, {15, 23, 448}, {24, 24, 1}, {25, 34, 1024 - 160}})
            .build(1)));
    ASSERT_TRUE(d.has(F::BDS44));
    EXPECT_EQ(d.wspd, 50);
    // Direction 448 * 180 / 256 = 315. The temperature with sign bit MB 24 is -160 quarter
    // degrees, -40.
    EXPECT_EQ(d.wdir, 315);
    EXPECT_EQ(d.temp, -40);
    // 511 steps give 359.3, truncated to 359. 240 quarters give 60 degrees, still accepted.
    ASSERT_TRUE(decode(commB().fields({{1, 4, 1}, {5, 5, 1}, {15, 23, 511}, {25, 34, 240}}).build(1)));
    EXPECT_EQ(d.wdir, 359);
    EXPECT_EQ(d.temp, 60);
    // 241 quarters, 60.25 degrees, is out of range, so the whole register is refused and no wind
    // is kept.
    ASSERT_TRUE(decode(commB().fields({{1, 4, 1}, {5, 5, 1}, {15, 23, 256}, {25, 34, 241}}).build(1)));
    EXPECT_FALSE(d.has(F::BDS44));
    EXPECT_FALSE(d.has(F::WDIR));
    // A report of the temperature alone: no status bit is set, and its temperature is read.
    ASSERT_TRUE(decode(commB().fields({{1, 4, 2}, {24, 24, 1}, {25, 34, 1024 - 225}}).build(1)));
    ASSERT_TRUE(d.has(F::BDS44));
    EXPECT_EQ(d.temp, -56.25);
    EXPECT_FALSE(d.has(F::WSPD) || d.has(F::WDIR));
}

// Random bytes of every length a frame can have: decoded or refused, never a fault (the test
// build checks reads and arithmetic), and any position produced is a real one. Random halves
// of a few aircraft drive the CPR states through global and local decodes.
TEST_F(ModesDecoderTest, RandomFramesAreReadSafely) {
    std::mt19937 random(12345);
    ReceiverLocation location;
    Frame frame;
    for (int i = 0; i < 20000; ++i) {
        // Every third frame is short. DF i % 25 covers 0 to 24.
        frame.resize(i % 3 == 0 ? 7 : 14);
        for (auto& byte : frame) {
            byte = static_cast<uint8_t>(random());
        }
        frame[0] = static_cast<uint8_t>((frame[0] & 7) | ((i % 25) << 3));  // every DF up to 24
        frame[3] = static_cast<uint8_t>(i % 4);  // few aircraft, so that positions pair up
        // The fixed address bytes plus byte 3 = i % 4 leave a handful of addresses. Time advances
        // one second per 50 frames, so position halves from the same address fall within pairing
        // time.
        frame[1] = frame[2] = 0x40;
        decode(frame, 1000 + i / 50, &location);
        if (d.has(F::LAT)) {
            EXPECT_LE(std::fabs(d.lat), 90);
            EXPECT_LT(d.lon, 180);
            EXPECT_GE(d.lon, -180);
        }
    }
}

}  // namespace
}  // namespace vantrel

/*
 * Tests ModesData, a decoded-message record whose flags sit in two 64-bit words, flags and flags2.
 * The tests check that set() and has() address the right bits, that clear() resets the fields but
 * keeps parity, that setCallsign() truncates, and that describe() prints, in a fixed order, the
 * fields whose flags are set.
 */
#include "pipeline/ModesData.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Once cleared, df, icao and receiveTime are zero, and describe() still prints them even with no
// flags set.
TEST(ModesDataTest, ClearedRecordDescribesOnlyFormatAddressAndTime) {
    ModesData d;
    d.df = 17;
    d.icao = 0xABCDEF;
    d.set(ModesFlag::ALTITUDE);
    d.set(ModesFlag::TCASRUN);
    d.clear();
    EXPECT_EQ(d.flags, 0u);
    EXPECT_EQ(d.flags2, 0u);
    EXPECT_EQ(d.describe(), "DF0 ICAO: 000000 RECEIVE TIME 0");
}

// Parity survives clear() while the callsign and announce flags are dropped.
TEST(ModesDataTest, ClearDropsCallsignFlagAndKeepsParity) {
    ModesData d;
    d.setCallsign("KLM1023");
    d.parity = 0x123456;
    d.set(ModesFlag::ANNOUNCED);
    d.clear();
    EXPECT_FALSE(d.has(ModesFlag::CALLSIGN));
    EXPECT_FALSE(d.has(ModesFlag::ANNOUNCED));
    EXPECT_EQ(d.parity, 0x123456u);
}

TEST(ModesDataTest, FlagsLandInTheirWords) {
    ModesData d;
    d.set(ModesFlag::TTRK);
    d.set(ModesFlag::AP);
    d.set(ModesFlag::ANNOUNCED);
    // TTRK is the top bit of the first word; AP and ANNOUNCED take bits 0 and 12 of flags2.
    EXPECT_EQ(d.flags, uint64_t{1} << 63);
    EXPECT_EQ(d.flags2, (uint64_t{1} << 0) | (uint64_t{1} << 12));
    EXPECT_TRUE(d.has(ModesFlag::AP));
    EXPECT_FALSE(d.has(ModesFlag::CALLSIGN));
}

TEST(ModesDataTest, CallsignIsCutToEightCharacters) {
    ModesData d;
    d.setCallsign("ABCDEFGHIJ");
    EXPECT_EQ(d.callsignText(), "ABCDEFGH");
    // The stored callsign stays NUL-terminated after its eight characters.
    EXPECT_STREQ(d.callsign.data(), "ABCDEFGH");
}

// Squawks print as four hexadecimal digits, so 0x0042 prints as "0042". iisi 3 prints as II 3,
// while 21 prints as SI 5, i.e. 21 - 16.
TEST(ModesDataTest, SquawkAndInterrogatorCodesPrintTheirOwnForms) {
    struct Case {
        uint32_t squawk;
        int32_t iisi;
        const char* expected;
    } cases[] = {
        {0x1200, 3, "DF11 ICAO: 000000 SQUAWK 1200 II 3 RECEIVE TIME 0"},
        {0x0042, 21, "DF11 ICAO: 000000 SQUAWK 0042 SI 5 RECEIVE TIME 0"},
    };
    for (const auto& c : cases) {
        ModesData d;
        d.df = 11;
        d.squawk = c.squawk;
        d.iisi = c.iisi;
        d.set(ModesFlag::SQUAWK);
        d.set(ModesFlag::IISI);
        EXPECT_EQ(d.describe(), c.expected);
    }
}

TEST(ModesDataTest, FullyPopulatedRecordDescribesEveryFieldInOrder) {
    ModesData d;
    // With every bit of both words set, every field prints, including the trailing BDS and FMT
    // tags.
    d.flags = ~uint64_t{0};
    d.flags2 = ~uint64_t{0};
    d.df = 17;
    d.type = 11;
    d.icao = 0x4840D6;
    d.setCallsign("KLM1023");
    d.cat = 4;
    d.cat2 = 1;
    d.fs = 2;
    d.ca = 5;
    d.cf = 6;
    d.dr = 7;
    d.um = 8;
    d.squawk = 0x7700;
    // Doubles print with six significant digits, so this latitude prints as 52.2572 and gs
    // 159.20088 as 159.201.
    d.lat = 52.25720214843750;
    d.lon = 3.919372558593750;
    d.nic = 8;
    d.nucr = 3;
    d.altitude = 38000;
    d.mbit = 0;
    d.qbit = 1;
    d.gnss = -125;
    d.vsrc = 1;
    d.vr = -832;
    d.tt = 182.88;
    d.ast = 1;
    d.ias = 250;
    d.tas = 375;
    d.gs = 159.20088;
    d.pa = true;
    d.acas = false;
    d.alrt = true;
    d.spi = false;
    d.gr = true;
    d.ic = 1;
    // This iisi prints as SI 3, following the same subtraction of 16 as iisi 21 above.
    d.iisi = 19;
    d.ssc = true;
    d.ifr = 1;
    d.ts = true;
    d.ri = 15;
    d.cc = true;
    d.cpr = true;
    d.ps = 5;
    d.wdir = 271;
    d.wspd = 44;
    d.temp = -54.25;
    d.pressure = 0;
    d.mcp = 350;
    d.mcps = 3;
    d.fms = 360;
    d.qnh = 1013;
    d.fcu = 5;
    d.ra = -12.3046875;
    d.tr = 0.5;
    d.hae = 1234;
    d.hab = true;
    d.mach = 784;
    d.hdg = 243.984375;
    d.hrd = true;
    d.thdg = 90;
    d.ttrk = 91;
    d.ap = true;
    d.vnav = false;
    d.ahold = true;
    d.appr = false;
    d.tcas = 1;
    d.tat = 0;
    d.vmi = 2;
    d.hda = 3;
    d.hmi = 1;
    d.tcasrun = true;
    d.sl = 7;
    d.receiveTime = 1700000000;
    EXPECT_EQ(d.describe(),
              "DF17 Type 11 ICAO: 4840D6 CALLSIGN KLM1023 CAT 4 CAT2 1 FS 2 CA 5 CF 6 DR 7 UM 8 SQUAWK 7700"
              " LAT 52.2572 LON 3.91937 NIC 8 NUCR 3 ALTITUDE 38000 MBIT 0 QBIT 1 GNSS -125 VSRC 1 VR -832"
              " TT 182.88 AST 1 IAS 250 TAS 375 GS 159.201 PA 1 ACAS 0 ALRT 1 SPI 0 GR 1 IC 1 SI 3 SSC 1"
              " IFR 1 TS 1 RI 15 CC 1 SL 7 PS 5 CPR 1 WDIR 271 WSPD 44 TEMP -54.25 PRESSURE 0 MCP 350"
              " MCPS 3 FMS 360 QNH 1013 FCU 5 RA -12.3047 TR 0.5 MACH 784 HDG 243.984 HAE 1234 HAB 1"
              " HRD 1 THDG 90 TTRK 91 AP 1 VNAV 0 AHOLD 1 APPR 0 TCAS 1 TAT 0 VMI 2 HDA 3 HMI 1 TCASRUN 1"
              " BDS20 BDS40 BDS44 BDS50 BDS60 BDS61 BDS65 FMT30 RECEIVE TIME 1700000000");
}

}  // namespace
}  // namespace vantrel

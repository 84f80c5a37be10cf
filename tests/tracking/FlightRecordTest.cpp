/*
 * Checks FlightRecord, the per-flight summary that update folds each ModesData into. Message
 * counters are chosen by downlink format and type code. Values are kept as first and last, each
 * with a has flag. Alert, emergency and SPI are sticky flags. The callsign and end time are kept
 * as well. reset returns the record to an empty flight, and update is required to allocate
 * nothing.
 */
#include "tracking/FlightRecord.h"

#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/AllocationCount.h"

#include <gtest/gtest.h>

#include <array>

namespace vantrel {
namespace {

using test::ModesDataBuilder;

constexpr uint32_t aircraft = 0x4CA1F2;

// The eleven counters in a fixed order, for comparing a record with a row of expectations.
std::array<uint32_t, 11> counters(const FlightRecord& r) {
    // The order matches the comment row in the counter test, so whole arrays compare element by
    // element.
    return {r.NumPosMsgRec,    r.NumADSBMsgRec,     r.NumModeSMsgRec,     r.NumIDMsgRec,
            r.NumSurPosMsgRec, r.NumAirPosMsgRec,   r.NumAirVelMsgRec,    r.NumSurAltMsgRec,
            r.NumSurIDMsgRec,  r.NumAirToAirMsgRec, r.NumAirCallRepMsgRec};
}

// Each case feeds one message into a fresh record. DF 17, 18 and 19 count as ADS-B. Type 19 counts
// an airborne velocity, 1 and 4 an identification, and 5 and 8 a surface position. 9, 18, 20 and
// 22 count an airborne position, while 0, 23 and 31 count no position. Mode S splits as: DF 0 and
// 16 air-to-air, 4 and 20 surveillance altitude, 5 and 21 surveillance identity, 11 all-call
// reply. DF 24 only counts as Mode S.
TEST(FlightRecordTest, CountersByDownlinkFormatAndTypeCode) {
    struct Case {
        uint32_t df;
        uint32_t typeCode;
        // Pos, ADSB, ModeS, ID, SurPos, AirPos, AirVel, SurAlt, SurID, AirToAir, AirCallRep
        std::array<uint32_t, 11> expected;
    };
    const Case cases[] = {
        {17, 19, {0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}},  // airborne velocity
        {17, 1, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},   // identification
        {19, 4, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
        {17, 5, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},  // surface position
        {18, 8, {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}},  // DF 18 is ADS-B, not Mode S
        {17, 9, {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}},  // airborne position
        {17, 18, {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {17, 20, {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}},  // GNSS-height position
        {17, 22, {1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
        {17, 0, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // no position
        {17, 23, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {17, 31, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
        {16, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0}},
        {4, 0, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {20, 0, {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
        {5, 0, {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
        {21, 0, {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}},
        {11, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {24, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}},  // Comm-D: Mode S only
    };
    for (const Case& c : cases) {
        FlightRecord record;
        // The builder converts to ModesData for update, so each case needs no other setup.
        record.update(ModesDataBuilder(c.df, aircraft).type(c.typeCode));
        EXPECT_EQ(counters(record), c.expected) << "DF " << c.df << " type " << c.typeCode;
    }
}

// Four messages at 1000 to 1003 each carry only some values. first keeps the value from the
// earliest message that had it, and last the latest. Altitude, for example, ends with first 3000
// and last 3500.
TEST(FlightRecordTest, FirstAndLastValuesAndTheirFlags) {
    FlightRecord record;
    record.update(ModesDataBuilder(17, aircraft, 1000).altitude(3000).squawk(0x1200));
    record.update(ModesDataBuilder(17, aircraft, 1001).position(51.5, -0.25).groundSpeed(250.5).track(90));
    record.update(ModesDataBuilder(17, aircraft, 1002)
                      .altitude(3500)
                      .position(51.6, -0.5)
                      .verticalRate(-640)
                      .onGround(false)
                      .callsign("KLM1023"));
    // This message carries no position or altitude, so those values keep what the earlier messages
    // gave.
    record.update(ModesDataBuilder(17, aircraft, 1003).squawk(0x7700).track(95.5));

    EXPECT_TRUE(record.altitude.has);
    EXPECT_EQ(record.altitude.first, 3000);
    EXPECT_EQ(record.altitude.last, 3500);
    EXPECT_EQ(record.squawk.first, 0x1200u);
    EXPECT_EQ(record.squawk.last, 0x7700u);
    EXPECT_FLOAT_EQ(record.latitude.first, 51.5f);
    EXPECT_FLOAT_EQ(record.latitude.last, 51.6f);
    EXPECT_FLOAT_EQ(record.longitude.first, -0.25f);
    EXPECT_FLOAT_EQ(record.longitude.last, -0.5f);
    EXPECT_TRUE(record.groundSpeed.has);
    EXPECT_FLOAT_EQ(record.groundSpeed.first, 250.5f);
    EXPECT_FLOAT_EQ(record.groundSpeed.last, 250.5f);  // one report: first and last alike
    EXPECT_EQ(record.verticalRate.first, -640);
    EXPECT_TRUE(record.isOnGround.has);
    EXPECT_FALSE(record.isOnGround.last);
    EXPECT_FLOAT_EQ(record.track.first, 90.0f);
    EXPECT_FLOAT_EQ(record.track.last, 95.5f);
    EXPECT_TRUE(record.hasCallsign);
    EXPECT_EQ(record.callsign, "KLM1023");
    // endTime follows the time of the last message, not the first.
    EXPECT_EQ(record.endTime, 1003u);
}

// One velocity message carries only ground speed and vertical rate. Every value it did not carry
// keeps has false, including the sticky flags.
TEST(FlightRecordTest, ValuesNeverReportedHaveNoFlag) {
    FlightRecord record;
    record.update(ModesDataBuilder(17, aircraft, 1000).type(19).groundSpeed(300).verticalRate(64));
    EXPECT_FALSE(record.altitude.has);  // written as NULL
    EXPECT_FALSE(record.latitude.has);
    EXPECT_FALSE(record.longitude.has);
    EXPECT_FALSE(record.track.has);
    EXPECT_FALSE(record.squawk.has);
    EXPECT_FALSE(record.isOnGround.has);  // written as 0
    EXPECT_FALSE(record.hadAlert.has);
    EXPECT_FALSE(record.hadEmergency.has);
    EXPECT_FALSE(record.hadSpi.has);
    EXPECT_FALSE(record.hasCallsign);  // written as NULL
    EXPECT_TRUE(record.groundSpeed.has);
    EXPECT_TRUE(record.verticalRate.has);
}

// Each message sends the same report for emergency, alert and SPI. Once any report is true the
// flag stays true through later false reports. has is set by the first report even when every
// report is false.
TEST(FlightRecordTest, AlertEmergencyAndSpiStayTrueOnceSeen) {
    struct Case {
        const char* what;
        std::vector<bool> reports;
        bool value;
    };
    const Case cases[] = {
        {"false only", {false, false}, false},
        {"false then true then false", {false, true, false}, true},
        {"true first", {true, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlightRecord record;
        for (const bool report : c.reports) {
            record.update(ModesDataBuilder(17, aircraft).emergency(report).alert(report).spi(report));
        }
        // The flags are copied into the list, which is enough because only their fields are read.
        for (const StickyFlag& flag : {record.hadEmergency, record.hadAlert, record.hadSpi}) {
            EXPECT_TRUE(flag.has);
            EXPECT_EQ(flag.value, c.value);
        }
    }
}

TEST(FlightRecordTest, ResetStartsANewFlight) {
    FlightRecord record;
    // Type 11 and the emergency report make the counters, callsign, altitude and sticky flag all
    // nonzero, so reset has something to clear in each.
    record.update(
        ModesDataBuilder(17, aircraft, 1000).type(11).callsign("KLM1023").altitude(1000).emergency(true));
    // flightId is set by hand, so reset is seen to clear it too.
    record.flightId = 42;
    record.reset();
    EXPECT_EQ(record.flightId, 0);
    EXPECT_EQ(counters(record), (std::array<uint32_t, 11>{}));
    EXPECT_FALSE(record.hasCallsign);
    EXPECT_EQ(record.callsign, "");
    EXPECT_FALSE(record.altitude.has);
    EXPECT_FALSE(record.hadEmergency.has);
    EXPECT_EQ(record.endTime, 0u);
    // The next flight's first values are its own.
    record.update(ModesDataBuilder(17, aircraft, 2000).altitude(2000));
    EXPECT_EQ(record.altitude.first, 2000);
    EXPECT_FALSE(record.hasCallsign);
}

// One message with a callsign and five values is applied 100 times inside an AllocationScope, and
// update must make no heap allocation. Type 11 makes each message count as an airborne position,
// so that counter reaches 100.
TEST(FlightRecordTest, AMessageAllocatesNothing) {
    FlightRecord record;
    const ModesData message = ModesDataBuilder(17, aircraft, 1000)
                                  .type(11)
                                  .callsign("KLM1023")
                                  .altitude(35000)
                                  .position(52.1, 4.9)
                                  .groundSpeed(450)
                                  .squawk(0x1000);
    test::AllocationScope allocations;
    for (int i = 0; i < 100; ++i) {
        record.update(message);
    }
    EXPECT_EQ(allocations.made(), 0u);
    EXPECT_EQ(record.NumAirPosMsgRec, 100u);
}

}  // namespace
}  // namespace vantrel

/*
 * Tests how one AircraftState record takes in decoded frames, through test::RecordFeed, which
 * builds frames with ModesDataBuilder, sends them to its single record and returns the
 * ChangeSerial of that change. Most fields are versioned pairs of a value and the serial that last
 * set it, so the tests check both the value and which send stamped it. The tests cover the plain
 * message fields and the values derived from several messages: declination, distance and azimuth,
 * true heading, temperature, wind and the airspeed filter. They also cover reset, the country and
 * route look-ups, and a steady feed that must not allocate once warmed up.
 */
#include "tracking/AircraftState.h"

#include "core/CountryTable.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/AllocationCount.h"
#include "tests/tracking/RecordFeed.h"
#include "tracking/MagneticDeclination.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>

namespace vantrel {
namespace {

using test::ModesDataBuilder;

// The address every Feed sends from; its hex form is checked below as "4CA1F2".
constexpr uint32_t aircraft = test::RecordFeed::aircraft;
// Metres per degree of latitude on the sphere the distances are measured on.
constexpr double metresPerDegree = 12745590.0 / 2 * std::numbers::pi / 180;

using Feed = test::RecordFeed;

// A position inside the declination grid cell whose value is tenths (searched in the northern
// and eastern quarter, where truncation toward zero keeps the cell), or none.
std::optional<std::pair<double, double>> positionWithDeclination(int tenths) {
    // Rows 91 to 169 and columns 181 to 359 give cells centred at latitudes 1.5 to 79.5 and
    // longitudes 1.5 to 179.5; for example row 141 and column 185 give (51.5, 5.5), which
    // truncates back to 51 and 5.
    for (int row = 91; row < 170; ++row) {
        for (int column = 181; column < 360; ++column) {
            if (magneticDeclinationGrid[row][column] == tenths) {
                return std::make_pair(row - 90 + 0.5, column - 180 + 0.5);
            }
        }
    }
    // Callers assert on the result, so a grid without the value fails the test instead of testing
    // nothing.
    return std::nullopt;
}

TEST(AircraftStateTest, FirstMessageWithoutPositionTakesTheDeclinationAtZeroZeroAndItsTimes) {
    Feed feed;
    const ChangeSerial serial = feed.send(feed.at(1000).altitude(12000));
    const AircraftState& r = feed.r();
    EXPECT_EQ(r.icao, aircraft);
    EXPECT_EQ(r.icaoHex(), "4CA1F2");
    EXPECT_FLOAT_EQ(r.magneticDeclination.value, -4.6f);
    EXPECT_EQ(r.firstSeen, 1000u);
    EXPECT_EQ(r.firstSeenSerial, serial);
    EXPECT_EQ(r.lastSeen.value, 1000u);
    EXPECT_EQ(r.lastSeen.version, serial);
    EXPECT_EQ(r.messageCount.value, 1u);
    EXPECT_FALSE(r.lost.value);
    EXPECT_EQ(r.lost.version, serial);  // set to false once: the browser is told
    EXPECT_EQ(r.country.value, countryOf(aircraft));
    EXPECT_FALSE(r.country.value.empty());
    EXPECT_EQ(r.countryFlag.value, findCountryBlock(aircraft)->flagFile);
    EXPECT_FLOAT_EQ(r.altitude.value, 12000.0f);
    // Built directly rather than through the feed, from a DF11 frame for address 0xA0B1, to show
    // that the hex form is zero-padded to six digits.
    AircraftState padded(1, feed.settings, Message{}, ModesDataBuilder(11, 0xA0B1, 5), nullptr);
    EXPECT_EQ(padded.icaoHex(), "00A0B1");
}

TEST(AircraftStateTest, MessageWithoutFlagsStillMovesTheMessageFieldsAndClearsHiddenAndLost) {
    Feed feed;
    // Signal level 100 here and 200 below, so the mean of the two is 150.
    feed.send(feed.at(1000), 100);
    // Marking the record hidden and lost at serial 5 stands for the table having aged it out
    // before the next frame arrives.
    feed.r().hidden.set(true, 5);
    feed.r().lost.set(true, 5);
    const std::string tag = "RX1";
    const ChangeSerial serial = feed.send(feed.at(1010, 11), 200, &tag);
    const AircraftState& r = feed.r();
    EXPECT_EQ(r.lastSeen.value, 1010u);
    EXPECT_EQ(r.messageCount.value, 2u);
    EXPECT_EQ(r.messageCount.version, serial);
    EXPECT_EQ(r.signalLevel.value, 150u);
    EXPECT_EQ(r.sourceId.value, "RX1");
    EXPECT_FALSE(r.hidden.value);
    EXPECT_FALSE(r.lost.value);
    EXPECT_EQ(r.firstSeen, 1010u);  // re-acquired after being lost
    EXPECT_EQ(r.firstSeenSerial, serial);
    EXPECT_EQ(feed.queue.aircraft, std::vector<uint32_t>{aircraft});  // looked up again
}

TEST(AircraftStateTest, SignalLevelIsTheMeanOfTheLastTen) {
    Feed feed;
    // Eleven sends, so the first level, 10, has already left the ten-value window; the loop stops
    // at 120 and stays inside uint8_t.
    for (uint8_t level = 10; level <= 110; level += 10) {
        feed.send(feed.at(1000), level);
    }
    EXPECT_EQ(feed.r().signalCount, 10u);
    EXPECT_EQ(feed.r().signalLevel.value, 65u);  // (20 + 30 + ... + 110) / 10
}

TEST(AircraftStateTest, MultilaterationByControlFieldAndItsEndAfterSixtySeconds) {
    struct Case {
        int32_t cf;
        bool mlat;
    };
    // DF18 control fields 2, 3 and 5 mark the aircraft as multilaterated, while 0, 1 and 6 do not;
    // none of these frames sets adsb.
    for (const Case c :
         {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{5, true}, Case{6, false}}) {
        Feed feed;
        feed.send(feed.at(1000, 18).cf(c.cf));
        EXPECT_EQ(feed.r().mlat.value, c.mlat) << c.cf;
        EXPECT_FALSE(feed.r().adsb.value) << c.cf;
    }
    Feed feed;
    feed.send(feed.at(1000, 18).cf(2));
    // Sixty seconds after the DF18 frame, a plain message sets adsb and still keeps mlat; one
    // second later (61 seconds) mlat is cleared.
    feed.send(feed.at(1060));
    EXPECT_TRUE(feed.r().mlat.value);
    EXPECT_TRUE(feed.r().adsb.value);
    feed.send(feed.at(1061));
    EXPECT_FALSE(feed.r().mlat.value);
}

TEST(AircraftStateTest, TrackFromACommBReplyGivesWayToTheComputedTrack) {
    Feed feed;
    feed.send(feed.at(1000).position(51.0, 4.0));
    feed.send(feed.at(1010).position(51.01, 4.0));  // about 1.1 km north
    ASSERT_TRUE(feed.r().trackHistory.hasTrack());
    const float computed = feed.r().trackHistory.track();
    EXPECT_NEAR(computed, 0.0f, 0.5f);
    // A DF20 reply flagged BDS50 that reports a track of 123 is not taken once the history can
    // compute a track; the flight summary also keeps the computed value.
    feed.send(feed.at(1011, 20).track(123).flag(ModesFlag::BDS50));
    EXPECT_FLOAT_EQ(feed.r().track.value, computed);
    EXPECT_TRUE(feed.r().flight.track.has);
    EXPECT_FLOAT_EQ(feed.r().flight.track.last, computed);
    feed.send(feed.at(1012).track(123));  // from a velocity message it is taken
    EXPECT_FLOAT_EQ(feed.r().track.value, 123.0f);
}

TEST(AircraftStateTest, GroundStateChangeZeroesTheVerticalRateWithTheSameSerial) {
    Feed feed;
    feed.send(feed.at(1000).onGround(false));
    // Sent in the same second, so the vertical rate of -800 is in place before the ground state
    // flips.
    feed.send(feed.at(1000).verticalRate(-800));
    const ChangeSerial serial = feed.send(feed.at(1001).onGround(true));
    EXPECT_FLOAT_EQ(feed.r().verticalRate.value, 0.0f);
    EXPECT_EQ(feed.r().verticalRate.version, serial);
    EXPECT_EQ(feed.r().onGround.version, serial);
    feed.send(feed.at(1002).verticalRate(500).onGround(true));  // unchanged ground state
    EXPECT_FLOAT_EQ(feed.r().verticalRate.value, 500.0f);
}

TEST(AircraftStateTest, DistanceAndAzimuthFromTheReferencePoint) {
    for (const bool metric : {true, false}) {
        Feed feed;
        feed.settings.metricUnits = metric;
        feed.settings.hasReferencePoint = true;
        feed.settings.referenceLatitude = 51.0;
        feed.settings.referenceLongitude = 4.0;
        // 10000 / 111226.25 metres per degree is about 0.0899 degrees due north; in nautical miles
        // 10 km is 10 / 1.852 = 5.399568.
        feed.send(feed.at(1000).position(51.0 + 10000.0 / metresPerDegree, 4.0));
        EXPECT_NEAR(feed.r().distance.value, metric ? 10.0f : 5.399568f, 1e-4) << metric;
        EXPECT_NEAR(feed.r().azimuth.value, 0.0f, 1e-3) << metric;
    }
    Feed none;  // without a reference point neither is set
    none.send(none.at(1000).position(51.0, 4.0));
    // Version 0 means the field was never set, so the browser is never sent it.
    EXPECT_EQ(none.r().distance.version, 0u);
    EXPECT_EQ(none.r().azimuth.version, 0u);
    EXPECT_FLOAT_EQ(none.r().latitude.value, 51.0f);
}

TEST(AircraftStateTest, MagneticHeadingIsTurnedIntoATrueHeading) {
    const auto east = positionWithDeclination(50);
    const auto west = positionWithDeclination(-50);
    ASSERT_TRUE(east && west);
    struct Case {
        std::pair<double, double> position;
        double heading;
        std::optional<bool> reference;  // the HRD field, when reported
        float expected;
    };
    // Worked cases: 358 + 5.0 = 363 wraps to 3, and 2 - 5.0 = -3 wraps to 357; with the reference
    // field true, the heading is corrected (100 to 105), and with it false, it is left as
    // reported.
    const Case cases[] = {
        {*east, 358, std::nullopt, 3.0f},
        {*west, 2, std::nullopt, 357.0f},
        {*east, 100, true, 105.0f},
        {*east, 100, false, 100.0f},  // reported as a true heading
    };
    for (const Case& c : cases) {
        Feed feed;
        feed.send(feed.at(1000).position(c.position.first, c.position.second));
        if (c.reference) {
            // Sent one second after the position, so the DF20 heading below sees both the position
            // and the reference field.
            feed.send(feed.at(1001).headingReference(*c.reference));
        }
        feed.send(feed.at(1002, 20).heading(c.heading));
        const DecodedField* heading = feed.r().decoded.find(DecodedFieldId::HDG);
        ASSERT_NE(heading, nullptr);
        EXPECT_NEAR(heading->floatValue(), c.expected, 1e-3) << c.heading;
    }
    Feed stale;  // a position older than 30 seconds does not correct the heading
    stale.send(stale.at(1000).position(east->first, east->second));
    // 1031 - 1000 = 31 seconds, one past the 30-second limit.
    stale.send(stale.at(1031, 20).heading(100));
    EXPECT_FLOAT_EQ(stale.r().decoded.find(DecodedFieldId::HDG)->floatValue(), 100.0f);
}

TEST(AircraftStateTest, TemperatureFromAirspeedAndMachOnlyInsideItsBand) {
    struct Case {
        int32_t mach;
        bool stored;
    };
    // 450 knots true airspeed: Mach 0.780 gives -54 degrees, 0.705 gives -5, 0.842 gives -85.
    for (const Case c : {Case{780, true}, Case{705, false}, Case{842, false}}) {
        Feed feed;
        // A single DF20 frame carries both inputs, so the derived value appears in the same send.
        feed.send(feed.at(1000, 20).trueAirspeed(450).mach(c.mach));
        const DecodedField* temperature = feed.r().decoded.find(DecodedFieldId::TEMP);
        EXPECT_EQ(temperature != nullptr, c.stored) << c.mach;
        if (temperature != nullptr) {
            // Only the in-band case reaches this check; the other two must leave no TEMP field at
            // all.
            EXPECT_NEAR(temperature->floatValue(), -54.04f, 0.01f);
        }
    }
    Feed reported;  // a reported temperature is never overwritten by the derived one
    reported.send(reported.at(1000, 20).trueAirspeed(450).mach(780).temperature(-40.0));
    EXPECT_FLOAT_EQ(reported.r().decoded.find(DecodedFieldId::TEMP)->floatValue(), -40.0f);
}

TEST(AircraftStateTest, WindFromAirAndGroundVectorsBelow180Knots) {
    struct Case {
        double groundSpeed;
        double track;
        std::optional<int32_t> speed;  // none: not stored
        int32_t direction;
    };
    // 400 knots true airspeed on a heading of 0.
    const Case cases[] = {
        {300, 0, 100, 0},            // a head wind, from the north
        {350, 10, 82, 312},          // 82.2 knots from 312.3 degrees
        {210, 0, std::nullopt, 0},   // 190 knots
        {400, 90, std::nullopt, 0},  // 565 knots
    };
    for (const Case& c : cases) {
        Feed feed;
        // The ground vector comes first in a plain message; the air vector follows a second later
        // in DF20.
        feed.send(feed.at(1000).groundSpeed(c.groundSpeed).track(c.track));
        feed.send(feed.at(1001, 20).trueAirspeed(400).heading(0));
        const DecodedField* speed = feed.r().decoded.find(DecodedFieldId::WS);
        const DecodedField* direction = feed.r().decoded.find(DecodedFieldId::WD);
        if (!c.speed) {
            EXPECT_EQ(speed, nullptr) << c.groundSpeed << " " << c.track;
            EXPECT_EQ(direction, nullptr);
            continue;
        }
        ASSERT_NE(speed, nullptr) << c.groundSpeed << " " << c.track;
        EXPECT_EQ(speed->intValue(), *c.speed);
        EXPECT_EQ(direction->intValue(), c.direction);
    }
}

TEST(AircraftStateTest, WindFollowsEveryChangeOfItsInputs) {
    Feed feed;
    feed.send(feed.at(1000).groundSpeed(300).track(0));
    feed.send(feed.at(1001, 20).trueAirspeed(400).heading(0));
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WS)->intValue(), 100);
    feed.send(feed.at(1002).groundSpeed(350).track(10));  // the same air vector, a new ground vector
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WS)->intValue(), 82);
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WD)->intValue(), 312);
    feed.send(feed.at(1003).groundSpeed(350).track(10));  // unchanged: the same wind, refreshed
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WS)->intValue(), 82);
    // An unchanged result still moves the field's time to the latest send.
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WS)->time, 1003u);
    feed.send(feed.at(1004).groundSpeed(300).track(0));  // back to the first inputs
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WS)->intValue(), 100);
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::WD)->intValue(), 0);
}

TEST(AircraftStateTest, DecodedFieldsAreCopiedWithAirspeedThroughItsFilter) {
    Feed feed;
    for (uint32_t i = 0; i < 10; ++i) {  // the filter's warm-up
        // Ten frames of 450 knots fill the filter's warm-up so that the 700-knot value below is
        // judged against them.
        feed.send(feed.at(1000 + i, 20).trueAirspeed(450).selectedAltitude(350).rollAngle(-2.5));
    }
    const ChangeSerial serial = feed.send(feed.at(1020, 20).trueAirspeed(700));  // an outlier
    const DecodedField* airspeed = feed.r().decoded.find(DecodedFieldId::TAS);
    EXPECT_EQ(airspeed->intValue(), 450);
    EXPECT_EQ(airspeed->time, 1020u);  // refreshed all the same
    // The value is not replaced, so its version stays at an earlier serial, while its time still
    // moves.
    EXPECT_LT(airspeed->version, serial);
    EXPECT_EQ(feed.r().decoded.find(DecodedFieldId::MCP)->intValue(), 350);
    EXPECT_FLOAT_EQ(feed.r().decoded.find(DecodedFieldId::RA)->floatValue(), -2.5f);
    // Only TAS, MCP and RA were ever decoded, so nothing else has been added.
    EXPECT_EQ(feed.r().decoded.size(), 3u);
}

TEST(AircraftStateTest, DatabaseCountryReplacesTheAddressBlocksOnce) {
    Feed feed;
    feed.send(feed.at(1000));
    const std::string fromTable = feed.r().country.value;
    // An empty database answer at version 50 must not replace the country taken from the address
    // blocks.
    feed.r().setInfo(AircraftInfoField::ModeSCountry, "", 50);
    feed.send(feed.at(1001));
    EXPECT_EQ(feed.r().country.value, fromTable);  // an empty database text changes nothing
    feed.r().setInfo(AircraftInfoField::ModeSCountry, "Eire", 60);
    const ChangeSerial serial = feed.send(feed.at(1002));
    EXPECT_EQ(feed.r().country.value, "Eire");
    EXPECT_EQ(feed.r().country.version, serial);
    feed.send(feed.at(1003));
    // A send with no new database text leaves the country's version at the serial that set "Eire".
    EXPECT_EQ(feed.r().country.version, serial);  // set once: later messages leave it
    feed.r().reset();  // as when the table marks it lost: the database's answer goes too
    const ChangeSerial again = feed.send(feed.at(1004));
    EXPECT_EQ(feed.r().country.value, fromTable);
    EXPECT_EQ(feed.r().country.version, again);
    EXPECT_EQ(feed.r().countryFlag.version, again);

    uint32_t outside = 0;  // an address outside every block
    while (findCountryBlock(outside) != nullptr) {
        ++outside;
    }
    Feed nowhere;  // neither is set
    // Sent without feed.at(), because that helper always uses the fixed address.
    nowhere.send(ModesDataBuilder(17, outside, 1000));
    EXPECT_EQ(nowhere.r().country.version, 0u);
    EXPECT_EQ(nowhere.r().countryFlag.version, 0u);
}

TEST(AircraftStateTest, NewCallsignAsksForItsRouteOnce) {
    Feed feed;
    feed.send(feed.at(1000).callsign("KLM1023"));
    // The same callsign twice queues a single route request; the change to KLM1024 queues the
    // second one.
    feed.send(feed.at(1001).callsign("KLM1023"));
    feed.send(feed.at(1002).callsign("KLM1024"));
    const std::vector<std::pair<uint32_t, std::string>> expected{{aircraft, "KLM1023"},
                                                                 {aircraft, "KLM1024"}};
    EXPECT_EQ(feed.queue.routes, expected);
    EXPECT_TRUE(feed.queue.aircraft.empty());  // the table asks for new aircraft, not the record
}

TEST(AircraftStateTest, ResetClearsTheBrowserFieldsButKeepsLostAndTheTimes) {
    Feed feed;
    feed.send(feed.at(1000).position(51.0, 4.0).altitude(3000).callsign("KLM1023").squawk(0x7700));
    feed.send(feed.at(1001, 20).selectedAltitude(350));
    AircraftState& r = feed.r();
    r.setInfo(AircraftInfoField::Registration, "EI-ABC", 10);
    // Set by hand as the table would, so the test can check that reset clears the open flight and
    // its id.
    r.flightId = 5;
    r.flightOpen = true;
    r.lost.set(true, 11);
    r.reset();
    EXPECT_EQ(r.messageCount.value, 0u);
    EXPECT_EQ(r.messageCount.version, 0u);
    EXPECT_EQ(r.callsign.version, 0u);
    EXPECT_EQ(r.squawk.version, 0u);
    EXPECT_EQ(r.latitude.version, 0u);
    EXPECT_TRUE(r.lost.value);
    EXPECT_EQ(r.lastSeen.value, 1001u);
    EXPECT_EQ(r.firstSeen, 1000u);
    // firstSeen keeps its time but loses its serial, so a later message can stamp it again.
    EXPECT_EQ(r.firstSeenSerial, 0u);
    EXPECT_TRUE(r.info.empty());
    EXPECT_TRUE(r.trackHistory.points().empty());
    EXPECT_FALSE(r.flightOpen);
    EXPECT_EQ(r.flightId, 0);
    EXPECT_EQ(r.flight.NumADSBMsgRec, 0u);
    EXPECT_NE(r.decoded.find(DecodedFieldId::MCP), nullptr);  // kept
}

TEST(AircraftStateTest, FlightsAreAccumulatedOnlyWhenTheWorkerWritesThem) {
    for (const bool written : {true, false}) {
        Feed feed;
        feed.settings.flightsWritten = written;
        feed.send(feed.at(1000).callsign("KLM1023").altitude(3000));
        // With flight writing off, the flight summary counts nothing and keeps no callsign.
        EXPECT_EQ(feed.r().flight.NumADSBMsgRec, written ? 1u : 0u);
        EXPECT_EQ(feed.r().flight.hasCallsign, written);
    }
}

TEST(AircraftStateTest, SteadyMessagesAllocateNothing) {
    Feed feed;
    const std::string tag = "RX1";
    for (uint32_t i = 0; i < 20; ++i) {
        // Twenty warm-up rounds of both frame kinds let every buffer and history reach its working
        // size before counting starts.
        feed.send(feed.at(1000 + i).altitude(30000).groundSpeed(400).track(90).callsign("KLM1023"), 80, &tag);
        feed.send(feed.at(1000 + i, 20).trueAirspeed(450).mach(780).heading(91).selectedAltitude(350), 80,
                  &tag);
    }
    test::AllocationScope scope;
    for (uint32_t i = 20; i < 200; ++i) {
        // The altitude, speed and track vary on each send, so values really change inside the
        // counted rounds.
        feed.send(feed.at(1000 + i)
                      .altitude(30000 + static_cast<int32_t>(i))
                      .groundSpeed(400 + i % 7)
                      .track(90 + i % 3)
                      .callsign("KLM1023"),
                  80, &tag);
        feed.send(feed.at(1000 + i, 20).trueAirspeed(450).mach(780).heading(91).selectedAltitude(350), 80,
                  &tag);
    }
    // Counts every allocation made while the scope is alive, over 360 sends.
    EXPECT_EQ(scope.made(), 0u);
}

}  // namespace
}  // namespace vantrel

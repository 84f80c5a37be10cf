// The JSON delta of one aircraft: which keys a client holding a serial receives, the 30-second
// rule with its empty values, and the value texts.
#include "tracking/AircraftJsonDelta.h"
#include "tracking/AircraftState.h"

#include "tests/tracking/FlightsReply.h"
#include "tests/tracking/RecordFeed.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using boost::property_tree::ptree;
using test::AircraftObject;

// One aircraft's record whose replies the test reads with the serials under its control.
class Record : public test::RecordFeed {
  public:
    ChangeSerial send(const ModesData& data, const std::string* tag = nullptr) {
        return RecordFeed::send(data, 0, tag);
    }

    // The object sent to a client holding since, at now (a query moves the serial by one, as the
    // table's tick does); without values or track when the aircraft has nothing to send.
    AircraftObject query(ChangeSerial since, uint32_t now, bool full = false, ChangeSerial trackSince = 0) {
        ++serial;
        AircraftJsonDelta delta;
        record->toJson(delta, full, since, serial, now, trackSince);
        const ptree reply = test::readJsonText(test::flightsText(delta));
        const ptree& flights = reply.get_child("flights");
        EXPECT_LE(flights.size(), 1u);
        return flights.empty() ? AircraftObject{} : test::readAircraftObject(flights.front().second);
    }
};

TEST(AircraftStateJsonTest, SinceZeroSendsEverySetFreshFieldInItsOrderAndForm) {
    Record r;
    r.settings.hasReferencePoint = true;
    r.settings.referenceLatitude = 51.0;
    r.settings.referenceLongitude = 0.0;
    const std::string tag = "RX1";
    r.send(r.at(1000).position(51.4775, -0.4614).altitude(35000).squawk(0x0040).callsign("KLM1023"), &tag);
    r.send(r.at(1001).groundSpeed(420.5).track(271.25).verticalRate(-64).onGround(false), &tag);
    r.send(r.at(1002, 20).selectedAltitude(350), &tag);
    const auto object = r.query(0, 1002);
    const std::vector<std::string> order{"SQ", "A",   "S",   "V", "T",  "AZ",  "D",   "G",
                                         "LA", "LO",  "SID", "C", "AB", "L",   "F",   "Z",
                                         "CS", "MCP", "R",   "Y", "I",  "TAM", "CFL", "MC"};
    EXPECT_EQ(object.keys(), order);
    EXPECT_EQ(object["SQ"], "0040");
    EXPECT_EQ(object["A"], "35000");
    EXPECT_EQ(object["S"], "420.5");
    EXPECT_EQ(object["V"], "0");  // the ground state was reported: the vertical rate went to 0
    EXPECT_EQ(object["T"], "271.25");
    EXPECT_EQ(object["G"], "false");
    EXPECT_EQ(object["LA"], "51.4775009");
    EXPECT_EQ(object["LO"], "-0.461400002");
    EXPECT_EQ(object["SID"], "RX1");
    EXPECT_EQ(object["C"], "3");
    EXPECT_EQ(object["AB"], "true");
    EXPECT_EQ(object["L"], "0");
    EXPECT_EQ(object["F"], "1000");
    EXPECT_EQ(object["Z"], "1002");
    EXPECT_EQ(object["CS"], "KLM1023");
    EXPECT_EQ(object["MCP"], "350");
    EXPECT_EQ(object["R"], "false");
    EXPECT_EQ(object["Y"], "false");
    EXPECT_EQ(object["I"], "4CA1F2");
    EXPECT_FALSE(object.has("MLAT"));  // never set
    EXPECT_EQ(object["CFL"], "/img/flags/" + r.record->countryFlag.value);
    EXPECT_EQ(object["MC"], r.record->country.value);
    EXPECT_FALSE(object.hasTrack);
}

TEST(AircraftStateJsonTest, SquawkIsFourLowerCaseHexDigits) {
    for (const auto& [code, text] :
         {std::pair{0x7700u, "7700"}, std::pair{0x0040u, "0040"}, std::pair{0u, "0000"}}) {
        Record r;
        r.send(r.at(1000).squawk(code));
        EXPECT_EQ(r.query(0, 1000)["SQ"], text);
    }
}

TEST(AircraftStateJsonTest, StaleValueIsSentEmptyInTheStampingReplyAndTheNextOneOnly) {
    Record r;
    r.send(r.at(1000).altitude(35000));
    r.query(0, 1000);
    const ChangeSerial seen = r.serial;
    // 30 seconds old: still sent with its value to a client that has not seen it.
    EXPECT_EQ(r.query(0, 1030)["A"], "35000");
    EXPECT_FALSE(r.query(seen, 1030).has("A"));
    // 31 seconds: stamped with this query's serial and sent empty.
    EXPECT_EQ(r.query(seen, 1031)["A"], "");
    const ChangeSerial stamp = r.serial;
    EXPECT_EQ(r.record->altitude.invalidatedAt, stamp);
    EXPECT_EQ(r.query(stamp, 1032)["A"], "");  // a client holding the stamping reply's epoch
    EXPECT_FALSE(r.query(stamp + 1, 1033).has("A"));
    EXPECT_EQ(r.query(0, 1034)["A"], "");                // a new client is told to drop it too
    EXPECT_EQ(r.record->altitude.invalidatedAt, stamp);  // stamped once
    // A new value, even an equal one, clears the stamp.
    const ChangeSerial set = r.send(r.at(1040).altitude(35000));
    EXPECT_EQ(r.record->altitude.invalidatedAt, 0u);
    EXPECT_EQ(r.query(set - 1, 1040)["A"], "35000");
}

TEST(AircraftStateJsonTest, UntimedFieldsAreSentHoweverOldAndSourceIdNeverEmptied) {
    Record r;
    const std::string tag = "RX1";
    r.send(r.at(1000).callsign("KLM1023").squawk(0x7700), &tag);
    r.send(r.at(1001, 18).cf(2).position(51.4775, -0.4614));  // multilateration
    r.send(r.at(1002, 18).cf(2));                             // the declination at that position
    r.record->route.set("EHAM-EIDW", ++r.serial, 0);
    r.record->setInfo(AircraftInfoField::Registration, "EI-ABC", ++r.serial);
    r.record->hidden.set(true, ++r.serial);
    // A new client long after the last message (the record is not aged here).
    const auto object = r.query(0, 5000);
    for (const char* key :
         {"C", "Z", "CS", "FR", "RG", "Y", "R", "AB", "F", "SQ", "TAM", "CFL", "MC", "MLAT"}) {
        EXPECT_TRUE(object.has(key)) << key;
        EXPECT_NE(object[key], "") << key;
    }
    EXPECT_EQ(object["SQ"], "7700");
    EXPECT_EQ(object["MLAT"], "true");
    EXPECT_FALSE(object.has("SID"));  // older than 30 seconds: neither sent nor emptied
    EXPECT_EQ(object["RG"], "EI-ABC");
    EXPECT_EQ(object["FR"], "EHAM-EIDW");
    EXPECT_EQ(object["Y"], "true");
    EXPECT_EQ(object["L"], "");  // the signal level is timed
}

TEST(AircraftStateJsonTest, WithoutAClockNothingAgesAndEveryChangeIsSent) {
    Record r;
    r.send(r.at(1000).altitude(35000).groundSpeed(400));
    const auto object = r.query(0, 0);
    EXPECT_EQ(object["A"], "35000");
    EXPECT_EQ(object["S"], "400");
    EXPECT_EQ(r.record->altitude.invalidatedAt, 0u);
}

TEST(AircraftStateJsonTest, DecodedFieldsFollowTheTimedRuleByTheirType) {
    Record r;
    r.send(r.at(1000, 20).selectedAltitude(350).rollAngle(-2.5).flag(ModesFlag::ALRT));
    const auto object = r.query(0, 1000);
    EXPECT_EQ(object["MCP"], "350");
    EXPECT_EQ(object["RA"], "-2.5");
    const auto stale = r.query(0, 1031);
    EXPECT_EQ(stale["MCP"], "");
    EXPECT_EQ(stale["RA"], "");
}

TEST(AircraftStateJsonTest, TrackResetAsksClientsToReloadButNeverOnAFirstLoad) {
    Record r;
    r.send(r.at(1000).position(51.0, 4.0));
    const ChangeSerial before = r.serial;
    r.send(r.at(1005).position(51.5, 4.0));  // 55 km in 5 seconds: the track is dropped
    ASSERT_GT(r.record->trackHistory.resetSerial(), before);
    EXPECT_EQ(r.query(before, 1005)["FSYNC"], "true");
    EXPECT_FALSE(r.query(0, 1005).has("FSYNC"));
    EXPECT_FALSE(r.query(r.record->trackHistory.resetSerial(), 1005).has("FSYNC"));
}

TEST(AircraftStateJsonTest, DatabaseCountryAndRecordCountryShareOneKey) {
    Record r;
    r.send(r.at(1000));
    r.record->setInfo(AircraftInfoField::ModeSCountry, "Eire", ++r.serial);
    r.record->setInfo(AircraftInfoField::Registration, "EI-ABC", r.serial);
    r.send(r.at(1001));  // the country becomes the database's
    const auto object = r.query(0, 1001);
    const auto keys = object.keys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "MC"), 1);
    EXPECT_EQ(object["MC"], "Eire");
    EXPECT_LT(std::find(keys.begin(), keys.end(), "MC") - keys.begin(),
              std::find(keys.begin(), keys.end(), "I") - keys.begin());  // in the database field's place
}

TEST(AircraftStateJsonTest, ANewTrackPointAloneIsSentOnlyToFullQueries) {
    Record r;
    r.send(r.at(1000).position(51.0, 4.0).altitude(3000));
    const ChangeSerial seen = r.serial;
    r.record->trackHistory.update(++r.serial, r.at(1020).position(51.001, 4.0).altitude(3000));
    const AircraftObject full = r.query(seen, 0, true, seen + 1);
    EXPECT_EQ(full.keys(), std::vector<std::string>{"I"});
    ASSERT_EQ(full.track.size(), 1u);
    EXPECT_EQ(full.track[0], (std::vector<std::string>{"51.00100", "4.00000", "3000", "U"}));
    EXPECT_TRUE(r.query(seen, 0, false).values.empty());
    const AircraftObject none = r.query(seen, 0, true, r.serial + 1);  // no point that recent
    EXPECT_TRUE(none.values.empty());
    EXPECT_FALSE(none.hasTrack);
}

}  // namespace
}  // namespace vantrel

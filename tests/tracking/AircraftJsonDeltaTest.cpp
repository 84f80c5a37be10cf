// The aircraft objects of a reply as the browser receives them: the exact text of every kind of
// value, of a track, and of the list of aircraft.
#include "tracking/AircraftJsonDelta.h"

#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/FlightsReply.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Add = std::function<void(AircraftJsonDelta&)>;

// A track of four points in the air (the third after a gap) and then points on the ground.
struct Flown {
    Flown() {
        const auto at = [](uint32_t time) { return test::ModesDataBuilder(17, 0x4CA1F2, time); };
        track.update(++serial, at(1000).position(51.4775, -0.4614).altitude(35000));
        track.update(++serial, at(1001).position(51.5, -0.5).altitude(1250));
        track.update(++serial, at(1100).position(51.6, -0.6).altitude(1300));
        for (uint32_t time = 1101; time < 1110; ++time) {
            track.update(++serial, at(time).position(51.6 + (time - 1100) * 0.001, -0.6).onGround(true));
        }
    }

    TrackHistory track;
    ChangeSerial serial = 0;
};

// {"flights": ...} of one aircraft object per entry of adds, each made by its function.
std::string flightsOf(const std::vector<Add>& adds) {
    AircraftJsonDelta delta;
    for (const Add& add : adds) {
        delta.beginAircraft();
        add(delta);
        delta.endAircraft();
    }
    return test::flightsText(delta);
}

TEST(AircraftJsonDeltaTest, EveryKindOfValueIsWrittenAsTheBrowserReadsIt) {
    struct Case {
        Add add;
        const char* object;
    };
    const Case cases[] = {
        {[](AircraftJsonDelta& d) { d.addEmpty("E"); }, "{\"E\":\"\"}"},
        {[](AircraftJsonDelta& d) { d.addFloat("F", 271.25f); }, "{\"F\":271.25}"},
        {[](AircraftJsonDelta& d) { d.addFloat("FN", -0.4614f); }, "{\"FN\":-0.461400002}"},
        // An exponent: quoted.
        {[](AircraftJsonDelta& d) { d.addFloat("FX", 1.5e-7f); }, "{\"FX\":\"1.50000005e-07\"}"},
        {[](AircraftJsonDelta& d) { d.addFloat("FB", 3.0e12f); }, "{\"FB\":\"3.00000005e+12\"}"},
        {[](AircraftJsonDelta& d) { d.addFloat("FI", std::numeric_limits<float>::infinity()); },
         "{\"FI\":\"inf\"}"},
        {[](AircraftJsonDelta& d) { d.addFloat("FM", -std::numeric_limits<float>::infinity()); },
         "{\"FM\":\"-inf\"}"},
        {[](AircraftJsonDelta& d) { d.addFloat("FQ", std::nanf("")); }, "{\"FQ\":\"nan\"}"},
        {[](AircraftJsonDelta& d) { d.addBool("BT", true); }, "{\"BT\":true}"},
        {[](AircraftJsonDelta& d) { d.addBool("BF", false); }, "{\"BF\":false}"},
        {[](AircraftJsonDelta& d) { d.addUnsigned("U0", 0); }, "{\"U0\":0}"},
        {[](AircraftJsonDelta& d) { d.addUnsigned("UM", std::numeric_limits<uint64_t>::max()); },
         "{\"UM\":18446744073709551615}"},
        {[](AircraftJsonDelta& d) { d.addSigned("SN", -64); }, "{\"SN\":-64}"},
        // Squawks and addresses of digits only go out bare, unless they start with a zero.
        {[](AircraftJsonDelta& d) { d.addSquawk("SQ", 0x1200); }, "{\"SQ\":1200}"},
        {[](AircraftJsonDelta& d) { d.addSquawk("SZ", 0x0040); }, "{\"SZ\":\"0040\"}"},
        {[](AircraftJsonDelta& d) { d.addSquawk("SH", 0x7a00); }, "{\"SH\":\"7a00\"}"},
        {[](AircraftJsonDelta& d) { d.addIcao("ID", 0x123456); }, "{\"ID\":123456}"},
        {[](AircraftJsonDelta& d) { d.addIcao("IZ", 0x012345); }, "{\"IZ\":\"012345\"}"},
        {[](AircraftJsonDelta& d) { d.addIcao("IH", 0x4CA1F2); }, "{\"IH\":\"4CA1F2\"}"},
        {[](AircraftJsonDelta& d) { d.addText("CS", "KLM1023"); }, "{\"CS\":\"KLM1023\"}"},
        {[](AircraftJsonDelta& d) { d.addText("TN", "1234"); }, "{\"TN\":1234}"},
        {[](AircraftJsonDelta& d) { d.addText("TW", "true"); }, "{\"TW\":true}"},
        {[](AircraftJsonDelta& d) { d.addText("TE", ""); }, "{\"TE\":\"\"}"},
        {[](AircraftJsonDelta& d) { d.addText("CFL", "nl.png", "/img/flags/"); },
         "{\"CFL\":\"\\/img\\/flags\\/nl.png\"}"},
        // Four control characters become a backslash and a letter (escaped), the others \u escapes.
        {[](AircraftJsonDelta& d) { d.addText("TC", "line\nfeed\r\b\f\ttab \"q\" back\\slash \x01"); },
         "{\"TC\":\"line\\\\nfeed\\\\r\\\\b\\\\f\\u0009tab \\\"q\\\" back\\\\slash \\u0001\"}"},
        {[](AircraftJsonDelta& d) { d.addText("TU", "K\xc3\xb6ln"); }, "{\"TU\":\"K\xC3\xB6ln\"}"},
        {[](AircraftJsonDelta& d) { d.replaceText(d.addText("TR", "old"), "new/er"); },
         "{\"TR\":\"new\\/er\"}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(flightsOf({c.add}), std::string("{\"flights\":[") + c.object + "]}");
    }
}

TEST(AircraftJsonDeltaTest, TheListKeepsTheOrderOfTheAircraftAndTheirKeysWithTracksFromTheirSerial) {
    const Flown flown;
    ASSERT_GE(flown.track.points().size(), 4u);
    const TrackHistory& track = flown.track;
    const ChangeSerial last = flown.serial;
    // The whole track among values, the track's later points alone, an aircraft without keys
    // (left out) and one whose track has nothing new.
    EXPECT_EQ(flightsOf({[&](AircraftJsonDelta& d) {
                             d.addIcao("I", 0x4CA1F2);
                             d.addTrack(track, 0);
                             d.addBool("G", true);
                         },
                         [&](AircraftJsonDelta& d) { d.addTrack(track, 2); }, [](AircraftJsonDelta&) {},
                         [&](AircraftJsonDelta& d) {
                             d.addIcao("I", 0x3C6586);
                             d.addTrack(track, last + 1);
                         }}),
              "{\"flights\":["
              "{\"I\":\"4CA1F2\",\"TRACK\":[[51.47750,-0.46140,35000],[51.50000,-0.50000,1250],"
              "[51.60000,-0.60000,1300,\"U\"],[51.60300,-0.60000,1300],[51.60600,-0.60000,-10000],"
              "[51.60700,-0.60000,-10000],[51.60800,-0.60000,-10000],[51.60900,-0.60000,-10000]],"
              "\"G\":true},"
              "{\"TRACK\":[[51.50000,-0.50000,1250],[51.60000,-0.60000,1300,\"U\"],[51.60300,-0.60000,1300],"
              "[51.60600,-0.60000,-10000],[51.60700,-0.60000,-10000],[51.60800,-0.60000,-10000],"
              "[51.60900,-0.60000,-10000]]},"
              "{\"I\":\"3C6586\"}]}");
    EXPECT_EQ(flightsOf({}), "{\"flights\":\"\"}");
    EXPECT_EQ(flightsOf({[](AircraftJsonDelta&) {}}), "{\"flights\":\"\"}");
}

}  // namespace
}  // namespace vantrel

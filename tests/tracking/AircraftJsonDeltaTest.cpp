// The aircraft objects of a reply written straight as text against the same objects written
// through the property tree and its writer: the bytes must be the same for every kind of value.
#include "tracking/AircraftJsonDelta.h"

#include "http/JsonTextWriter.h"
#include "http/JsonTinyWriter.h"
#include "tests/support/frames/ModesDataBuilder.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using boost::property_tree::ptree;

// The reply {"flights": ...} both ways.
std::string asText(const AircraftJsonDelta& delta) {
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    out.key("flights");
    delta.writeTo(out);
    out.endObject();
    return text + '\n';
}

std::string throughTheTree(const AircraftJsonDelta& delta) {
    ptree reply;
    delta.writeTo(reply.push_back(ptree::value_type("flights", ptree()))->second);
    return jsonTinyText(reply);
}

TEST(AircraftJsonDeltaTest, TextAndTreeRepliesAreTheSameBytesForEveryKindOfValue) {
    // A track with a gap and a ground point, beside points in the air.
    TrackHistory track;
    ChangeSerial serial = 0;
    const auto at = [](uint32_t time) { return test::ModesDataBuilder(17, 0x4CA1F2, time); };
    track.update(++serial, at(1000).position(51.4775, -0.4614).altitude(35000));
    track.update(++serial, at(1001).position(51.5, -0.5).altitude(1250));
    track.update(++serial, at(1100).position(51.6, -0.6).altitude(1300));
    for (uint32_t time = 1101; time < 1110; ++time) {
        track.update(++serial, at(time).position(51.6 + (time - 1100) * 0.001, -0.6).onGround(true));
    }
    ASSERT_GE(track.points().size(), 4u);

    using Add = std::function<void(AircraftJsonDelta&)>;
    const std::vector<Add> values{
        [](AircraftJsonDelta& d) { d.addEmpty("E"); },
        [](AircraftJsonDelta& d) { d.addFloat("F", 271.25f); },
        [](AircraftJsonDelta& d) { d.addFloat("FN", -0.4614f); },
        [](AircraftJsonDelta& d) { d.addFloat("FX", 1.5e-7f); },  // an exponent: quoted
        [](AircraftJsonDelta& d) { d.addFloat("FI", std::numeric_limits<float>::infinity()); },
        [](AircraftJsonDelta& d) { d.addFloat("FQ", std::nanf("")); },
        [](AircraftJsonDelta& d) { d.addBool("BT", true); },
        [](AircraftJsonDelta& d) { d.addBool("BF", false); },
        [](AircraftJsonDelta& d) { d.addUnsigned("U0", 0); },
        [](AircraftJsonDelta& d) { d.addUnsigned("UM", std::numeric_limits<uint64_t>::max()); },
        [](AircraftJsonDelta& d) { d.addSigned("SN", -64); },
        [](AircraftJsonDelta& d) { d.addSquawk("SQ", 0x1200); },  // digits only: bare
        [](AircraftJsonDelta& d) { d.addSquawk("SZ", 0x0040); },  // a leading zero: quoted
        [](AircraftJsonDelta& d) { d.addSquawk("SH", 0x7a00); },
        [](AircraftJsonDelta& d) { d.addIcao("ID", 0x123456); },
        [](AircraftJsonDelta& d) { d.addIcao("IH", 0x4CA1F2); },
        [](AircraftJsonDelta& d) { d.addText("CS", "KLM1023"); },
        [](AircraftJsonDelta& d) { d.addText("TN", "1234"); },
        [](AircraftJsonDelta& d) { d.addText("TW", "true"); },
        [](AircraftJsonDelta& d) { d.addText("TE", ""); },
        [](AircraftJsonDelta& d) { d.addText("CFL", "nl.png", "/img/flags/"); },
        [](AircraftJsonDelta& d) { d.addText("TC", "line\nfeed\r\b\f\ttab \"q\" back\\slash \x01"); },
        [](AircraftJsonDelta& d) { d.addText("TU", "K\xc3\xb6ln"); },
        [](AircraftJsonDelta& d) { d.replaceText(d.addText("TR", "old"), "new/er"); },
    };
    // One aircraft with every value and its whole track, then one per value, one with only the
    // track's later points, one without keys (left out) and one whose track has nothing new.
    AircraftJsonDelta delta;
    delta.beginAircraft();
    for (const Add& add : values) {
        add(delta);
    }
    delta.addTrack(track, 0);
    delta.endAircraft();
    for (const Add& add : values) {
        delta.beginAircraft();
        add(delta);
        delta.endAircraft();
    }
    delta.beginAircraft();
    delta.addTrack(track, 2);
    delta.endAircraft();
    delta.beginAircraft();
    delta.endAircraft();
    delta.beginAircraft();
    delta.addIcao("I", 0x3C6586);
    delta.addTrack(track, serial + 1);
    delta.endAircraft();
    ASSERT_EQ(delta.aircraftCount(), values.size() + 3);

    const std::string text = asText(delta);
    EXPECT_EQ(text, throughTheTree(delta));
    // The text path writes what the browser reads: spot checks of the rules on the bytes.
    for (const char* expected :
         {"\"F\":271.25,", "\"SQ\":1200,", "\"SZ\":\"0040\"", "\"ID\":123456,", "\"TN\":1234,",
          "\"TW\":true,", "\"TE\":\"\"", "\"E\":\"\"", "\"CFL\":\"\\/img\\/flags\\/nl.png\"",
          "line\\\\nfeed\\\\r\\\\b\\\\f\\u0009tab", "\\\"q\\\" back\\\\slash \\u0001", "\"TR\":\"new\\/er\"",
          "\"TRACK\":[[51.47750,-0.46140,35000],", ",\"U\"],", ",-10000]"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
    }

    AircraftJsonDelta empty;
    EXPECT_EQ(asText(empty), "{\"flights\":\"\"}\n");
    EXPECT_EQ(asText(empty), throughTheTree(empty));
}

}  // namespace
}  // namespace vantrel

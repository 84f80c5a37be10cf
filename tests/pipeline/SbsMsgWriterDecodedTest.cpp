// Decoded frames into BaseStation lines: real frames through the decoder and the writer.
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"
#include "pipeline/SbsMsgWriter.h"
#include "tests/support/frames/FrameParity.h"
#include "tests/support/frames/TestFrames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Date and time of the writer's clock below, cut to milliseconds and repeated for the two
// date-time pairs that every expected line carries.
const std::string dt = "2024/03/05,07:08:09.123,2024/03/05,07:08:09.123";

using test::withParity;

class SbsMsgWriterDecodedTest : public ::testing::Test {
  protected:
    ModesDecoder decoder;
    ModesData data;
    ReceiverLocation location;
    // The clock is fixed at 07:08:09.123456, so every line shows .123: the microseconds are
    // dropped, not rounded.
    SbsMsgWriter writer{[] { return sys_days{2024y / March / 5} + 7h + 8min + 9s + 123456us; }};

    // The line of one frame, or "no line".
    std::string lineOf(const std::vector<uint8_t>& frame, uint32_t time = 1000) {
        // The decoder and data are fixture members and outlive each call, so what one frame leaves
        // behind reaches the next frame of the same test; the position pair test depends on that.
        if (!decoder.decode(test::receivedFrame(frame, time, &location), data)) {
            return "not decoded";
        }
        std::string out;
        // "no line" separates a frame the decoder took but the writer declined from one the
        // decoder refused ("not decoded").
        return writer.writeMessage(out, data) ? out : "no line";
    }
};

struct DecodedCase {
    const char* name;
    const char* hex;
    uint32_t overlay;  // parity overlay: 0 for squitters and all-call replies, else the address
    std::string line;
};

TEST_F(SbsMsgWriterDecodedTest, OneLinePerDecodedFrame) {
    // The surveillance replies below carry their address only through the parity overlay; the
    // expected lines show it as 3C6586.
    const uint32_t aa = 0x3C6586;
    const DecodedCase cases[] = {
        {"identification", "8D4840D6202CC371C32CE0000000", 0,
         "MSG,1,0,0,4840D6,0," + dt + ",KLM1023,,,,,,,,,,,0\r\n"},
        {"velocity", "8D485020994409940838175B284F", 0,
         "MSG,4,0,0,485020,0," + dt + ",,,159.2,182.9,,,-832,,,,,0\r\n"},
        {"DF4 altitude", "20001838000000", aa, "MSG,5,0,0,3C6586,0," + dt + ",,38000,,,,,,,,,0,0\r\n"},
        {"DF20 identification: callsign not written", "A0001838202CC371C32CE0000000", aa,
         "MSG,5,0,0,3C6586,0," + dt + ",,38000,,,,,,,,,0,0\r\n"},
        {"DF5 squawk", "28000808000000", aa, "MSG,6,0,0,3C6586,0," + dt + ",,,,,,,,1200,,0,0,0\r\n"},
        {"DF21 squawk", "A800080800000000000000000000", aa,
         "MSG,6,0,0,3C6586,0," + dt + ",,,,,,,,1200,,0,0,0\r\n"},
        {"DF11", "5D4840D6000000", 0, "MSG,8,0,0,4840D6,0," + dt + ",,,,,,,,,,,,0\r\n"},
        {"DF0 altitude", "00001838000000", aa, "MSG,7,0,0,3C6586,0," + dt + ",,38000,,,,,,,,,,0\r\n"},
        {"DF16 altitude", "8000183800000000000000000000", aa,
         "MSG,7,0,0,3C6586,0," + dt + ",,38000,,,,,,,,,,0\r\n"},
        {"target state (type code 29)", "8D4840D6EA000000000000000000", 0, "no line"},
    };
    // withParity fills in each frame's trailing parity bytes, overlaid with c.overlay, before the
    // frame is decoded.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineOf(withParity(c.hex, c.overlay)), c.line);
    }
}

// An even and an odd airborne position frame of one address, then the even one again.
TEST_F(SbsMsgWriterDecodedTest, AirbornePositionPair) {
    const auto even = withParity("8D40621D58C382D690C8AC000000", 0);
    const auto odd = withParity("8D40621D58C386435CC412000000", 0);
    const std::string noPosition = "MSG,3,0,0,40621D,0," + dt + ",,38000,,,,,,,,,,0\r\n";
    // Neither frame of the pair yields a position on its own, so the latitude and longitude fields
    // stay empty while the altitude is written.
    EXPECT_EQ(lineOf(even, 100), noPosition);
    EXPECT_EQ(lineOf(odd, 101), noPosition);
    // After both halves have been seen, the repeated even frame yields 52.257202, 3.919373,
    // written with six decimals.
    EXPECT_EQ(lineOf(even, 105), "MSG,3,0,0,40621D,0," + dt + ",,38000,,,52.257202,3.919373,,,,,,0\r\n");
}

// Two multilateration frames of one address: the second line keeps the first frame's callsign and
// adds speed, track and vertical rate, which MLAT lines write as whole numbers.
TEST_F(SbsMsgWriterDecodedTest, MultilaterationFramesMerge) {
    EXPECT_EQ(lineOf(withParity("92A1B2C3202CC371C32CE0000000", 0), 100),
              "MLAT,3,1,1,A1B2C3,1," + dt + ",KLM1023,,,,,,,,,,,,,,\r\n");
    EXPECT_EQ(lineOf(withParity("92A1B2C399440994083817000000", 0), 101),
              "MLAT,3,1,1,A1B2C3,1," + dt + ",KLM1023,,159,183,,,-832,,,,,,,,\r\n");
}

}  // namespace
}  // namespace vantrel

// BaseStation lines read back into fields, and the frames synthesized from them.
#include "core/Crc.h"
#include "pipeline/CprState.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"
#include "pipeline/SbsMsg.h"
#include "pipeline/SbsMsgWriter.h"
#include "tests/support/frames/FrameParity.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/TestFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using test::toHex;

using Fields = std::vector<std::pair<size_t, std::string>>;
using Frame = std::vector<uint8_t>;

// A line of the given kind and number of fields: transmission type and address first, then the
// given fields; every other field empty.
std::string line(int type, Fields fields, const char* kind = "MSG", size_t count = 22) {
    // parts starts as count empty strings, so unset fields stay empty. Each given index must be
    // below count, and a given index of 0, 1 or 4 replaces the kind, type or address. Joining with
    // commas gives count - 1 commas, e.g. 21 for the default 22 fields.
    std::vector<std::string> parts(count);
    parts[0] = kind;
    parts[1] = std::to_string(type);
    parts[4] = "3C6444";
    for (auto& [index, value] : fields) {
        parts[index] = std::move(value);
    }
    std::string out = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) {
        out += "," + parts[i];
    }
    return out;
}

bool parse(SbsMsg& msg, const std::string& text) {
    return msg.parse(text.data(), text.size());
}

// The frames synthesized from a line, one vector each, split as the text demultiplexor splits
// them (one 7-byte frame, or 14-byte frames).
std::vector<Frame> framesOf(const SbsMsg& msg) {
    // toAvr writes into a zeroed FrameBytes and returns how many bytes it used. A count of 7 is
    // one short frame; any other count is cut into 14-byte frames, so 28 gives two and 0 gives
    // none. A tail shorter than 14 bytes is dropped by the loop bound.
    SbsMsg::FrameBytes out{};
    const size_t n = msg.toAvr(out);
    std::vector<Frame> frames;
    const size_t size = n == 7 ? 7 : 14;
    for (size_t at = 0; at + size <= n; at += size) {
        frames.emplace_back(out.begin() + at, out.begin() + at + size);
    }
    return frames;
}

std::vector<Frame> framesOf(const std::string& text) {
    SbsMsg msg;
    // EXPECT_TRUE records a refused line but does not stop; the frames of whatever parse left in
    // msg are still returned.
    EXPECT_TRUE(parse(msg, text)) << text;
    return framesOf(msg);
}

// The DEBUG lines a capture holds, without its own marker.
std::vector<std::string> debugLines(const test::LogCapture& log) {
    auto lines = log.texts(LOG_DEBUG);
    // std::erase removes every entry equal to the marker, leaving only the lines logged by the
    // code under test.
    std::erase(lines, "log capture");
    return lines;
}

// The parity a frame must carry: 0 for squitters and all-call replies, the address otherwise.
uint32_t expectedResidue(const Frame& frame, uint32_t address) {
    // The downlink format is the top five bits of byte 0; for example 0x88 >> 3 = 17, which gives
    // a residue of 0.
    const uint32_t df = frame[0] >> 3;
    return (df == 11 || df == 17 || df == 18) ? 0 : address;
}

TEST(SbsMsgParseTest, RefusedLinesLogTheirField) {
    // MSG lines of 21 and 23 fields and an MLAT line of 21 are refused, while MLAT lines of 22 and
    // 25 fields are accepted in AcceptedValues.
    const std::string shortMsg = line(3, {}, "MSG", 21);
    const std::string longMsg = line(3, {}, "MSG", 23);
    const std::string shortMlat = line(3, {}, "MLAT", 21);
    struct Case {
        std::string text;
        std::string log;
    };
    const Case cases[] = {
        {"MSX,3,0,0,3C6444", "SbsMsg() raw message MSX"},
        {"*8D4840D6202CC371C32CE0576098", "SbsMsg() raw message *8D4840D6202CC371C32CE0576098"},
        {"", "SbsMsg() raw message "},
        {shortMsg, "SbsMsg() invalid format " + shortMsg},
        {longMsg, "SbsMsg() invalid format " + longMsg},
        {shortMlat, "SbsMsg() invalid format " + shortMlat},
        {line(0, {}), "SbsMsg() invalid Transmission Type 0"},
        {line(9, {}), "SbsMsg() invalid Transmission Type 9"},
        {line(3, {{1, "x"}}), "SbsMsg() invalid Transmission Type x"},
        {line(3, {{1, "99999999999999999999"}}), "SbsMsg() invalid Transmission Type 99999999999999999999"},
        {line(3, {{4, "000000"}}), "SbsMsg() invalid HexIdent 000000"},
        {line(3, {{4, "XYZ"}}), "SbsMsg() invalid HexIdent XYZ"},
        {line(3, {{4, "1000000"}}), "SbsMsg() invalid HexIdent 1000000"},
        {line(3, {{4, "FFFFFFFFFF"}}), "SbsMsg() invalid HexIdent FFFFFFFFFF"},
        {line(3, {{11, "abc"}}), "SbsMsg() invalid Altitude abc"},
        {line(3, {{11, "-"}}), "SbsMsg() invalid Altitude -"},
        {line(3, {{11, "nan"}}), "SbsMsg() invalid Altitude nan"},
        {line(3, {{11, "inf"}}), "SbsMsg() invalid Altitude inf"},
        {line(3, {{11, std::string(400, '9')}}), "SbsMsg() invalid Altitude " + std::string(400, '9')},
        {line(4, {{12, "fast"}}), "SbsMsg() invalid Ground Speed fast"},
        {line(4, {{13, "360.5"}}), "SbsMsg() invalid track 360.5"},
        {line(4, {{13, "-nan"}}), "SbsMsg() invalid track -nan"},
        {line(3, {{14, "90.000001"}}), "SbsMsg() invalid Latitude 90.000001"},
        {line(3, {{14, "-91"}}), "SbsMsg() invalid Latitude -91"},
        {line(3, {{14, "north"}}), "SbsMsg() invalid Latitude north"},
        {line(3, {{15, "180.5"}}), "SbsMsg() invalid Longitude 180.5"},
        {line(3, {{15, "-inf"}}), "SbsMsg() invalid Longitude -inf"},
        {line(4, {{16, "up"}}), "SbsMsg() invalid Vertical Rate up"},
        {line(6, {{17, "ZZZZ"}}), "SbsMsg() invalid Squawk ZZZZ"},
        {line(6, {{17, "123456789"}}), "SbsMsg() invalid Squawk 123456789"},
        // Every field is read whole and checked: absurd values refuse the line.
        {line(3, {{14, "1e309"}}), "SbsMsg() invalid Latitude 1e309"},
        {line(3, {{11, "99999999999999999999"}}), "SbsMsg() invalid Altitude 99999999999999999999"},
        {line(3, {{11, "126751"}}), "SbsMsg() invalid Altitude 126751"},
        {line(3, {{11, "-1201"}}), "SbsMsg() invalid Altitude -1201"},
        {line(3, {{11, "0x10"}}), "SbsMsg() invalid Altitude 0x10"},
        {line(3, {{11, "1000 ft"}}), "SbsMsg() invalid Altitude 1000 ft"},
        {line(3, {{14, "51.5xyz"}}), "SbsMsg() invalid Latitude 51.5xyz"},
        {line(4, {{12, "1e30"}}), "SbsMsg() invalid Ground Speed 1e30"},
        {line(4, {{12, "-1"}}), "SbsMsg() invalid Ground Speed -1"},
        {line(4, {{13, "-0.5"}}), "SbsMsg() invalid track -0.5"},
        {line(4, {{16, "40000"}}), "SbsMsg() invalid Vertical Rate 40000"},
        {line(6, {{17, "abcd"}}), "SbsMsg() invalid Squawk abcd"},
        {line(6, {{17, "77777"}}), "SbsMsg() invalid Squawk 77777"},
        {line(6, {{17, "7780"}}), "SbsMsg() invalid Squawk 7780"},
        {line(6, {{17, "770"}}), "SbsMsg() invalid Squawk 770"},
        {line(1, {{10, std::string(60, 'K')}}), "SbsMsg() invalid Callsign " + std::string(60, 'K')},
        {line(1, {{10, "KLM1023 A"}}), "SbsMsg() invalid Callsign KLM1023 A"},
        {line(3, {{18, "2"}}), "SbsMsg() invalid Alert 2"},
        {line(3, {{19, "x"}}), "SbsMsg() invalid Emergency x"},
        {line(3, {{20, "-2"}}), "SbsMsg() invalid SPI -2"},
        {line(3, {{21, "true"}}), "SbsMsg() invalid IsOnGround true"},
        {line(3, {{1, "3abc"}}), "SbsMsg() invalid Transmission Type 3abc"},
        {line(3, {{4, "3C6444zz"}}), "SbsMsg() invalid HexIdent 3C6444zz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        test::LogCapture log;
        SbsMsg msg;
        // present is filled before parsing so that the check below shows a refused line clears it
        // rather than leaving old bits.
        msg.present = 0xFFF;
        EXPECT_FALSE(parse(msg, c.text));
        // Each refused line logs exactly one DEBUG line, naming the first bad field and its raw
        // text.
        EXPECT_EQ(debugLines(log), std::vector<std::string>{c.log});
        EXPECT_EQ(msg.present, 0u);
        EXPECT_EQ(msg.hexIdent, 0u);
    }
}

TEST(SbsMsgParseTest, AcceptedValues) {
    struct Case {
        const char* name;
        std::string text;
        SbsMsg::Field bit;
        double SbsMsg::*field;
        double value;
    };
    // These pair with the refused table to mark the bounds. Altitude 126750 passes and 126751
    // fails, and -500 passes while -1201 fails. Track 360 passes and 360.5 fails, latitude -90
    // passes and -91 fails, and speed 0.0 passes and -1 fails. A leading blank and a plus sign are
    // allowed, but trailing text such as "1000 ft" is not.
    const Case cases[] = {
        {"altitude 0", line(5, {{11, "0"}}), SbsMsg::Altitude, &SbsMsg::altitude, 0},
        {"altitude 0.0", line(5, {{11, "0.0"}}), SbsMsg::Altitude, &SbsMsg::altitude, 0},
        {"altitude with a fraction", line(5, {{11, "1000.75"}}), SbsMsg::Altitude, &SbsMsg::altitude,
         1000.75},
        {"altitude with an exponent", line(5, {{11, "1e3"}}), SbsMsg::Altitude, &SbsMsg::altitude, 1000},
        {"latitude with an exponent", line(3, {{14, "5.15e1"}}), SbsMsg::Latitude, &SbsMsg::latitude, 51.5},
        {"highest altitude", line(5, {{11, "126750"}}), SbsMsg::Altitude, &SbsMsg::altitude, 126750},
        {"negative altitude", line(5, {{11, "-500"}}), SbsMsg::Altitude, &SbsMsg::altitude, -500},
        {"leading blank and plus", line(5, {{11, " +250"}}), SbsMsg::Altitude, &SbsMsg::altitude, 250},
        {"ground speed 0.0", line(4, {{12, "0.0"}}), SbsMsg::GroundSpeed, &SbsMsg::groundSpeed, 0},
        {"ground speed 12.5", line(4, {{12, "12.5"}}), SbsMsg::GroundSpeed, &SbsMsg::groundSpeed, 12.5},
        {"track 360", line(4, {{13, "360"}}), SbsMsg::Track, &SbsMsg::track, 360},
        {"latitude -90", line(3, {{14, "-90"}}), SbsMsg::Latitude, &SbsMsg::latitude, -90},
        {"longitude 180", line(3, {{15, "180.000000"}}), SbsMsg::Longitude, &SbsMsg::longitude, 180},
        {"vertical rate", line(4, {{16, "-832"}}), SbsMsg::VerticalRate, &SbsMsg::verticalRate, -832},
        {"MLAT line of 25 fields", line(3, {{11, "1200"}}, "MLAT", 25), SbsMsg::Altitude, &SbsMsg::altitude,
         1200},
        {"MLAT line of 22 fields", line(3, {{11, "1300"}}, "MLAT", 22), SbsMsg::Altitude, &SbsMsg::altitude,
         1300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SbsMsg msg;
        ASSERT_TRUE(parse(msg, c.text));
        // present must equal exactly the one bit set, so empty fields mark nothing.
        EXPECT_EQ(msg.present, static_cast<uint32_t>(c.bit));
        // The member pointer in each case picks which double field is read back.
        EXPECT_EQ(msg.*c.field, c.value);
        EXPECT_EQ(msg.hexIdent, 0x3C6444u);
    }
}

TEST(SbsMsgParseTest, TextFlagsAndSquawk) {
    SbsMsg msg;
    ASSERT_TRUE(
        parse(msg, line(1, {{10, "KLM1023 "}, {17, "7700"}, {18, "-1"}, {19, "0"}, {20, "1"}, {21, "0"}})));
    // The flags read "-1" and "1" as true and "0" as false, and squawk digits are kept as hex
    // nibbles, so "7700" becomes 0x7700.
    EXPECT_EQ(msg.transmissionType, 1);
    EXPECT_FALSE(msg.isMlat);
    EXPECT_EQ(msg.callsignText(), "KLM1023 ");
    EXPECT_EQ(msg.squawk, 0x7700u);
    EXPECT_TRUE(msg.alert);
    EXPECT_FALSE(msg.emergency);
    EXPECT_TRUE(msg.spi);
    EXPECT_FALSE(msg.onGround);
    EXPECT_EQ(msg.present, uint32_t{SbsMsg::Callsign | SbsMsg::Squawk | SbsMsg::Alert | SbsMsg::Emergency |
                                    SbsMsg::Spi | SbsMsg::OnGround});

    // The same msg is parsed again: an MLAT line with only the address sets isMlat and leaves
    // present at 0, so nothing from the previous line survives.
    ASSERT_TRUE(parse(msg, line(3, {}, "MLAT", 25)));
    EXPECT_TRUE(msg.isMlat);
    EXPECT_EQ(msg.present, 0u);
}

TEST(SbsMsgFramesTest, GoldenFrames) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"MSG5 altitude 1000", line(5, {{11, "1000"}}), {"20000130B32EF3"}},
        {"MSG6 squawk 7700", line(6, {{17, "7700"}}), {"28000AAA76C08D"}},
        {"MSG8", line(8, {}), {"5E3C6444A06A9F"}},
    };
    // The exact bytes of the single 7-byte frame each of these lines yields, compared as hex text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> frames;
        for (const auto& frame : framesOf(c.text)) {
            frames.push_back(toHex(frame));
        }
        EXPECT_EQ(frames, c.frames);
    }
}

TEST(SbsMsgFramesTest, FramesOfEachLineKind) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<uint8_t> firstBytes;  // byte 0 of each frame
        std::vector<uint8_t> typeBytes;   // byte 4 of each long frame
        const char* noData;               // the DEBUG text when no frame is made
    };
    // everything combines position, velocity and altitude 38000; onGround is position plus
    // IsOnGround -1.
    const Fields position = {{14, "52.257202"}, {15, "3.919373"}};
    const Fields velocity = {{12, "159.2"}, {13, "182.9"}, {16, "-832"}};
    Fields everything = position;
    everything.insert(everything.end(), velocity.begin(), velocity.end());
    everything.push_back({11, "38000"});
    Fields onGround = position;
    onGround.push_back({21, "-1"});
    // Position lines yield a pair of frames. An MLAT airborne line with velocity yields three. An
    // empty firstBytes with a noData text means toAvr made no frame and logged that text, while
    // "MLAT without data" makes none and logs nothing.
    const Case cases[] = {
        {"identification", line(1, {{10, "KLM1023"}}), {0x8E}, {0x20}, nullptr},
        {"identification on the ground", line(1, {{10, "KLM1023"}, {21, "-1"}}), {0x8C}, {0x20}, nullptr},
        {"identification in the air", line(1, {{10, "KLM1023"}, {21, "0"}}), {0x8D}, {0x20}, nullptr},
        {"identification without callsign", line(1, {}), {}, {}, "SbsMsg::toAvr() MSG1 no data"},
        {"surface position", line(2, position), {0x8C, 0x8C}, {0x38, 0x38}, nullptr},
        {"surface without longitude", line(2, {{14, "1"}}), {}, {}, "SbsMsg::toAvr() MSG2 no data"},
        {"airborne position", line(3, everything), {0x8D, 0x8D}, {0x58, 0x58}, nullptr},
        {"airborne position with emergency",
         line(3, {{11, "1000"}, {14, "1"}, {15, "2"}, {19, "-1"}}),
         {0x8D, 0x8D},
         {0x5A, 0x5A},
         nullptr},
        {"altitude without position", line(3, {{11, "38000"}, {18, "-1"}}), {0x8D}, {0x04}, nullptr},
        {"nothing but the address", line(3, {}), {0x8D}, {0x00}, nullptr},
        {"latitude without longitude",
         line(3, {{11, "38000"}, {14, "52"}}),
         {},
         {},
         "SbsMsg::toAvr() MSG3 no data"},
        {"position without altitude", line(3, position), {}, {}, "SbsMsg::toAvr() MSG3 no data"},
        {"velocity", line(4, velocity), {0x8E}, {0x99}, nullptr},
        {"velocity without vertical rate",
         line(4, {{12, "100"}, {13, "90"}}),
         {},
         {},
         "SbsMsg::toAvr() MSG4 no data"},
        {"altitude reply", line(5, {{11, "38000"}, {18, "-1"}, {21, "0"}}), {0x22}, {}, nullptr},
        {"altitude reply without altitude", line(5, {}), {}, {}, "SbsMsg::toAvr() MSG5 no data"},
        {"identity reply with SPI", line(6, {{17, "1200"}, {20, "-1"}}), {0x2D}, {}, nullptr},
        {"identity reply without squawk", line(6, {}), {}, {}, "SbsMsg::toAvr() MSG6 no data"},
        {"long altitude reply on the ground", line(7, {{11, "0"}, {21, "-1"}}), {0x84}, {0x00}, nullptr},
        {"long altitude reply in the air", line(7, {{11, "38000"}, {21, "0"}}), {0x80}, {0x00}, nullptr},
        {"long altitude reply without ground flag",
         line(7, {{11, "38000"}}),
         {},
         {},
         "SbsMsg::toAvr() MSG7 no data"},
        {"all-call reply in the air", line(8, {{21, "0"}}), {0x5D}, {}, nullptr},
        {"MLAT airborne and velocity",
         line(3, everything, "MLAT", 25),
         {0x92, 0x92, 0x92},
         {0x90, 0x90, 0x99},
         nullptr},
        {"MLAT on the ground", line(3, onGround, "MLAT", 25), {0x92, 0x92}, {0x38, 0x38}, nullptr},
        {"MLAT velocity only", line(3, velocity, "MLAT", 25), {0x92}, {0x99}, nullptr},
        {"MLAT without data", line(3, {}, "MLAT", 25), {}, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        const auto frames = framesOf(c.text);
        std::vector<uint8_t> firstBytes;
        std::vector<uint8_t> typeBytes;
        for (const auto& frame : frames) {
            firstBytes.push_back(frame[0]);
            if (frame.size() == 14) {
                typeBytes.push_back(frame[4]);
            }
            // Each frame's parity residue must be 0 for DF 11, 17 and 18 and the address 3C6444
            // for the other formats.
            EXPECT_EQ(modesParityResidue(frame.data(), static_cast<uint32_t>(frame.size())),
                      expectedResidue(frame, 0x3C6444))
                << toHex(frame);
            // Only 14-byte frames other than DF 16 are required to hold the address in bytes 1 to
            // 3.
            if (frame[0] >> 3 != 16) {
                EXPECT_TRUE(frame.size() == 7 || (frame[1] == 0x3C && frame[2] == 0x64 && frame[3] == 0x44));
            }
        }
        EXPECT_EQ(firstBytes, c.firstBytes);
        EXPECT_EQ(typeBytes, c.typeBytes);
        const auto debug = debugLines(log);
        // A line that makes no frame must log exactly its noData text; any other line must log no
        // DEBUG line at all.
        if (c.noData != nullptr) {
            EXPECT_EQ(debug, std::vector<std::string>{c.noData});
        } else {
            EXPECT_TRUE(debug.empty());
        }
    }
}

// The surface movement code carried by a surface position frame.
uint32_t movementOf(const Frame& frame) {
    // Seven bits: the low three bits of byte 4 above the high four bits of byte 5.
    return ((frame[4] & 7u) << 4) | (frame[5] >> 4);
}

TEST(SbsMsgFramesTest, SurfaceMovementCodes) {
    // Speeds map onto codes in bands of differing width. An empty speed gives 0, and 0.1 and 0.125
    // share code 2. 70 and 71 knots are one code apart, 174.9 gives 123, and anything from 175 on,
    // even 5000, stays at 124. Both frames of the pair must carry the same code.
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 0},      {"0", 1},     {"0.1", 2},     {"0.125", 2}, {"0.2", 3},    {"1.5", 11},
        {"2", 12},    {"10", 29},   {"15", 38},     {"16", 40},   {"70", 93},    {"71", 94},
        {"100", 108}, {"101", 109}, {"174.9", 123}, {"175", 124}, {"5000", 124},
    };
    for (const auto& [speed, code] : cases) {
        SCOPED_TRACE(speed);
        const auto frames = framesOf(line(2, {{12, speed}, {14, "10"}, {15, "20"}}));
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(movementOf(frames[0]), code);
        EXPECT_EQ(movementOf(frames[1]), code);
    }
}

// The 11 bits of 25-foot steps of an airborne position frame (without the Q bit).
uint32_t altitudeStepsOf(const Frame& frame) {
    // Bits 7 to 1 of byte 5 become bits 10 to 4, and the top four bits of byte 6 become bits 3 to
    // 0; bit 0 of byte 5 is the Q bit, checked separately.
    return ((frame[5] & 0xFEu) << 3) | (frame[6] >> 4);
}

TEST(SbsMsgFramesTest, AltitudesOutsideTheFieldAreClamped) {
    // The cases fit steps = (altitude + 1000) / 25: 1000 gives 80, -1000 gives 0 and 50175 gives
    // 2047, while -1200 below and 50200 or 126750 above clamp to 0 or 2047.
    const std::pair<const char*, uint32_t> cases[] = {
        {"-1000", 0}, {"-1200", 0}, {"1000", 80}, {"50175", 2047}, {"50200", 2047}, {"126750", 2047},
    };
    for (const auto& [altitude, steps] : cases) {
        SCOPED_TRACE(altitude);
        const auto position = framesOf(line(3, {{11, altitude}, {14, "10"}, {15, "20"}}));
        ASSERT_EQ(position.size(), 2u);
        EXPECT_EQ(altitudeStepsOf(position[0]), steps);
        EXPECT_EQ(position[0][5] & 1, 1);  // Q
        EXPECT_EQ(position[0][4], 0x58);   // the type code is untouched

        const auto reply = framesOf(line(5, {{11, altitude}}));
        ASSERT_EQ(reply.size(), 1u);
        // The 13-bit altitude code of the DF 4 reply spans the low five bits of byte 2 and all of
        // byte 3.
        const uint32_t code = ((reply[0][2] & 0x1Fu) << 8) | reply[0][3];
        // Dropping the bits at 0x40 (M) and 0x10 (Q) and closing the gaps leaves 11 bits: code
        // bits 12 to 7 move down by 2 and bit 5 moves down by 1. The result must equal the step
        // count of the airborne frame.
        EXPECT_EQ(((code & 0x1F80) >> 2) | ((code & 0x20) >> 1) | (code & 0xF), steps);
        EXPECT_EQ(code & 0x50, 0x10u);        // M = 0, Q = 1
        EXPECT_EQ(reply[0][0] & 0xF8, 0x20);  // still DF 4
    }
}

// The decoder keeps CPR state between calls. receivedFrame is given a pointer to location, so
// assigning a new location changes the reference for every later decode.
class SbsMsgDecodeTest : public ::testing::Test {
  protected:
    ModesDecoder decoder;
    ModesData data;
    ReceiverLocation location;

    bool decode(const Frame& frame, uint32_t time = 1000) {
        return decoder.decode(test::receivedFrame(frame, time, &location), data);
    }

    // Advanced once per frame by decodeAll and never reset, so successive calls continue one
    // second apart.
    uint32_t time = 2000;
    int positions = 0;  // positions decoded by decodeAll
    double lat = 0;     // the last of them
    double lon = 0;

    // Decodes the frames in order, one second apart; the record of the last one stays in data.
    void decodeAll(const std::vector<Frame>& frames) {
        for (const auto& frame : frames) {
            ASSERT_TRUE(decode(frame, time++)) << toHex(frame);
            if (data.has(ModesFlag::LAT)) {
                ++positions;
                lat = data.lat;
                lon = data.lon;
            }
        }
    }
};

// One CPR step of a position, in degrees: the encoded resolution of latitude and longitude.
std::pair<double, double> cprResolution(double lat, bool surface) {
    // The latitude step is span / 59 / 2^17, for example 360 / 59 / 131072 ≈ 4.66e-5 degrees
    // airborne and ≈ 1.16e-5 on the surface. The longitude divisor is NL - 1 but at least 1, so
    // near the poles, where cprNL drops to 1, it uses the full span.
    const double span = surface ? 90 : 360;
    return {span / 59 / 131072, span / std::max(cprNL(lat) - 1, 1) / 131072};
}

// The frames of a position line (surface: type 2, airborne: type 3 at 12000 feet).
std::vector<Frame> positionFrames(double lat, double lon, bool surface) {
    char latText[32];
    char lonText[32];
    std::snprintf(latText, sizeof latText, "%.6f", lat);
    std::snprintf(lonText, sizeof lonText, "%.6f", lon);
    // Six decimals of position. The altitude of 12000 is always included because a MSG3 line with
    // a position but no altitude yields no frame.
    return framesOf(line(surface ? 2 : 3, {{11, "12000"}, {14, latText}, {15, lonText}}));
}

TEST_F(SbsMsgDecodeTest, PositionsInEveryQuadrantDecodeBack) {
    // The cases cover all four quadrants, points near 0/0, points just either side of ±180, and a
    // latitude of 88.1 with few longitude zones.
    const std::pair<double, double> cases[] = {
        {52.257202, 3.919373}, {-33.946111, 151.177222}, {40.639751, -73.778925}, {-22.808903, -43.243647},
        {0.5, -0.5},           {71.2, 179.99},           {-71.2, -179.99},        {88.1, 10.0},
    };
    for (const auto& [expectedLat, expectedLon] : cases) {
        for (const bool surface : {false, true}) {
            SCOPED_TRACE(std::to_string(expectedLat) + " " + std::to_string(expectedLon) +
                         (surface ? " surface" : " airborne"));
            // Each case starts without CPR state, so frames of the previous case cannot pair with
            // these.
            decoder.clearCprStates();
            // Surface positions need a reference within 45 degrees.
            location = ReceiverLocation::fixedAt(expectedLat + 0.1, expectedLon - 0.1);
            // A first fix from one pair, confirmed by the next pair a little further on.
            const double step = surface ? 0.0001 : 0.001;
            decodeAll(positionFrames(expectedLat - step, expectedLon - step, surface));
            // Only the positions from the second pair are counted and compared.
            positions = 0;
            decodeAll(positionFrames(expectedLat, expectedLon, surface));
            ASSERT_GT(positions, 0);
            const auto [latStep, lonStep] = cprResolution(expectedLat, surface);
            EXPECT_NEAR(lat, expectedLat, latStep);
            EXPECT_NEAR(lon, expectedLon, lonStep);
        }
    }
}

// Received frames are decoded and written as BaseStation lines; each line is parsed, its frames
// synthesized and decoded by a second decoder, and what they carry compared with the values the
// line was written from.
class SbsMsgRoundTripTest : public ::testing::Test {
  protected:
    // Two decoders keep their CPR state apart: radioDecoder reads the received frames, and
    // textDecoder reads the frames synthesized from the written lines.
    ModesDecoder radioDecoder;
    ModesDecoder textDecoder;
    // The reference lies at the start of the track that movingAircraft builds.
    ReceiverLocation location = ReceiverLocation::fixedAt(52.3, 4.8);
    SbsMsgWriter writer;
    uint32_t time = 5000;
    int positionsCompared = 0;
    int linesCompared = 0;

    ModesData decode(ModesDecoder& decoder, const Frame& frame) {
        ModesData data;
        EXPECT_TRUE(decoder.decode(test::receivedFrame(frame, time, &location), data)) << toHex(frame);
        return data;
    }

    void roundTrip(const Frame& received) {
        // Each received frame is decoded one second after the previous one.
        ++time;
        const ModesData original = decode(radioDecoder, received);
        std::string text;
        ASSERT_TRUE(writer.writeMessage(text, original)) << toHex(received);
        SCOPED_TRACE(text);
        ASSERT_TRUE(text.ends_with("\r\n"));
        SbsMsg msg;
        // The trailing CRLF is left out of the text that parse sees.
        ASSERT_TRUE(msg.parse(text.data(), text.size() - 2));
        const auto frames = framesOf(msg);
        if (frames.empty()) {
            return;  // a line without the fields its type needs
        }
        ++linesCompared;

        // The line carries what the frame said, to the precision of its text (MLAT lines: the
        // record merged from the aircraft's frames, which holds this frame's values).
        const double speedText = msg.isMlat ? 0.5 : 0.05;
        const double positionText = msg.isMlat ? 0.00005 : 0.0000005;
        if (original.has(ModesFlag::ALTITUDE) && msg.has(SbsMsg::Altitude)) {
            // Altitude and vertical rate must survive the text exactly.
            EXPECT_EQ(msg.altitude, original.altitude);
        }
        if (original.has(ModesFlag::GS) && msg.has(SbsMsg::GroundSpeed)) {
            EXPECT_NEAR(msg.groundSpeed, original.gs, speedText);
        }
        if (original.has(ModesFlag::LAT) && msg.has(SbsMsg::Latitude)) {
            EXPECT_NEAR(msg.latitude, original.lat, positionText);
            EXPECT_NEAR(msg.longitude, original.lon, positionText);
        }
        if (original.has(ModesFlag::VR) && msg.has(SbsMsg::VerticalRate)) {
            EXPECT_EQ(msg.verticalRate, original.vr);
        }

        // The synthesized frames carry what the line says, to the precision of their fields.
        for (const auto& frame : frames) {
            const ModesData back = decode(textDecoder, frame);
            EXPECT_EQ(back.icao, original.icao);
            if (msg.has(SbsMsg::Callsign) && back.has(ModesFlag::CALLSIGN)) {
                EXPECT_EQ(back.callsignText(), original.callsignText());
            }
            if (msg.has(SbsMsg::Altitude) && back.has(ModesFlag::ALTITUDE)) {
                // The altitude is compared within one 25-foot step and the vertical rate within 64
                // feet per minute.
                EXPECT_NEAR(back.altitude, msg.altitude, 25);
            }
            if (msg.has(SbsMsg::Squawk) && back.has(ModesFlag::SQUAWK)) {
                EXPECT_EQ(back.squawk, msg.squawk);
            }
            if (msg.has(SbsMsg::VerticalRate) && back.has(ModesFlag::VR)) {
                EXPECT_NEAR(back.vr, msg.verticalRate, 64);
            }
            // Surface movement codes carry speed in steps of their own; velocity frames to a knot.
            if (back.type == 19 && msg.has(SbsMsg::GroundSpeed)) {
                EXPECT_NEAR(back.gs, msg.groundSpeed, 1);
                EXPECT_NEAR(back.tt, msg.track, 1);
            }
            if (msg.has(SbsMsg::Latitude) && back.has(ModesFlag::LAT)) {
                // Type codes below 9 are read as surface positions, with the finer surface
                // resolution.
                const auto [latStep, lonStep] = cprResolution(msg.latitude, back.type < 9);
                EXPECT_NEAR(back.lat, msg.latitude, latStep);
                EXPECT_NEAR(back.lon, msg.longitude, lonStep);
                ++positionsCompared;
            }
        }
    }

    // The frames an aircraft sends while it moves: position pairs and velocity, from lines of the
    // given kind ("MSG": DF 17 squitters, "MLAT": DF 18 multilateration squitters).
    std::vector<Frame> movingAircraft(const char* kind, bool surface) {
        std::vector<Frame> frames;
        // Eight steps. Each moves the latitude up and the longitude down by one step and the
        // altitude up by 100 feet. Surface lines add the ground flag, speed 12.5 and track 135.0.
        // Airborne steps add a velocity line whose speed rises by a knot and whose vertical rate
        // rises by 64 per step. MLAT lines use 25 fields.
        for (int k = 0; k < 8; ++k) {
            char latText[32];
            char lonText[32];
            const double step = surface ? 0.0002 : 0.002;
            std::snprintf(latText, sizeof latText, "%.6f", 52.3 + step * k);
            std::snprintf(lonText, sizeof lonText, "%.6f", 4.8 - step * k);
            Fields fields = {{11, std::to_string(30000 + 100 * k)}, {14, latText}, {15, lonText}};
            if (surface) {
                fields.push_back({21, "-1"});
                fields.push_back({12, "12.5"});
                fields.push_back({13, "135.0"});
            }
            const bool mlat = std::string(kind) == "MLAT";
            for (const auto& frame : framesOf(line(surface ? 2 : 3, fields, kind, mlat ? 25 : 22))) {
                frames.push_back(frame);
            }
            if (!surface) {
                const std::string speed = std::to_string(420.3 + k);
                const Fields velocity = {{12, speed}, {13, "315.4"}, {16, std::to_string(-1024 + 64 * k)}};
                for (const auto& frame : framesOf(line(4, velocity, kind, mlat ? 25 : 22))) {
                    frames.push_back(frame);
                }
            }
        }
        return frames;
    }
};

TEST_F(SbsMsgRoundTripTest, SingleFramesComeBack) {
    // Formats other than DF 11 and DF 17 get this address laid over their parity by withParity;
    // squitters and the all-call reply get 0.
    const uint32_t aa = 0x3C6586;
    const std::pair<const char*, uint32_t> frames[] = {
        {"8D4840D6202CC371C32CE0000000", 0},   // identification KLM1023
        {"8D485020994409940838175B284F", 0},   // velocity
        {"20001838000000", aa},                // DF 4 altitude
        {"A0001838202CC371C32CE0000000", aa},  // DF 20 altitude
        {"28000808000000", aa},                // DF 5 squawk 1200
        {"2D001FC0000000", aa},                // DF 5 with SPI, squawk 7700 (emergency)
        {"A800080800000000000000000000", aa},  // DF 21 squawk
        {"5D4840D6000000", 0},                 // DF 11
        {"00001838000000", aa},                // DF 0 altitude
        {"8000183800000000000000000000", aa},  // DF 16 altitude
        {"8D40621D00C380000000000000000", 0},  // type code 0: altitude without position
    };
    for (const auto& [text, overlay] : frames) {
        SCOPED_TRACE(text);
        roundTrip(test::withParity(text, overlay));
    }
    // Every one of the eleven frames must come back as a line that yields frames.
    EXPECT_EQ(linesCompared, 11);
}

TEST_F(SbsMsgRoundTripTest, MovingAircraftComeBack) {
    const std::pair<const char*, bool> aircraft[] = {
        {"MSG", false}, {"MSG", true}, {"MLAT", false}, {"MLAT", true}};
    for (const auto& [kind, surface] : aircraft) {
        SCOPED_TRACE(std::string(kind) + (surface ? " surface" : " airborne"));
        // Both decoders and the writer start fresh for each aircraft, so no CPR state or record
        // carries over from the previous track.
        radioDecoder.clearCprStates();
        textDecoder.clearCprStates();
        writer = SbsMsgWriter();
        positionsCompared = 0;
        for (const auto& frame : movingAircraft(kind, surface)) {
            roundTrip(frame);
        }
        // Of the eight steps, at least four positions must decode and match, which leaves room for
        // steps that cannot yet pair.
        EXPECT_GE(positionsCompared, 4);
    }
}

}  // namespace
}  // namespace vantrel

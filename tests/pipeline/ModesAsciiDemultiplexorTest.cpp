#include "pipeline/ModesAsciiDemultiplexor.h"

#include "core/Crc.h"
#include "pipeline/ReceiverLocation.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

std::string textOf(const ModesMessage& m) {
    return std::string(m.data.begin(), m.data.end());
}

// A delivered frame in short: its format, the hexadecimal bytes (the text of a msg frame), and
// the timestamp when it has one.
std::string describe(const ModesMessage& m) {
    if (m.format == MessageFormat::msg) {
        return std::string("msg ") + (m.mlat ? "mlat " : "") + textOf(m);
    }
    std::string out =
        std::string(formatName(m.format)) + (m.synthesized ? " synthesized " : " ") + test::toHex(m.data);
    if (m.timestamp != std::array<uint8_t, 6>{}) {
        out += " @" + test::toHex(m.timestamp);
    }
    return out;
}

const std::string longReply = "8D4840D6202CC371C32CE0576098";
const std::string shortReply = "5D4840D6B1E0F5";
const std::string msg8 = "MSG,8,0,0,3C6444,0,2024/03/05,07:08:09.123,2024/03/05,07:08:09.123,,,,,,,,,,,,";

struct FramingCase {
    const char* name;
    std::string wire;
    int result;
    std::vector<std::string> frames;
};

const std::vector<FramingCase> framingCases = {
    {"LongFrame", "*" + longReply + ";\r\n", 1, {"avr " + longReply}},
    {"LowerCase", "*8d4840d6202cc371c32ce0576098;\r\n", 1, {"avr " + longReply}},
    {"LineFeedOnly", "*" + longReply + ";\n", 1, {"avr " + longReply}},
    {"ColonShortFrame", ":" + shortReply + ";\r\n", 1, {"avr " + shortReply}},
    {"ModeAc", ":1234;\r\n", 1, {"avr 1234"}},
    {"TimestampShortFrame",
     "@0123456789AB" + shortReply + ";\r\n",
     1,
     {"avrmlat " + shortReply + " @0123456789AB"}},
    {"TimestampLongFrame",
     "@00000000ffff" + longReply + ";\r\n",
     1,
     {"avrmlat " + longReply + " @00000000FFFF"}},
    {"TimestampModeAc", "@0000000000011234;\r\n", 1, {"avrmlat 1234 @000000000001"}},
    {"AvPrefix", "AV*" + shortReply + ";\r\n", 1, {"avr " + shortReply}},
    {"TextAfterSemicolon", "*" + shortReply + ";junk\r\n", 1, {"avr " + shortReply}},
    {"NonHexDigitsReadAsZero", "*5D4840D6B1E0GZ;\r\n", 1, {"avr 5D4840D6B1E000"}},
    // Lines of the wrong length reach the readers and give nothing.
    {"TwentyNineCharacters", "*" + longReply.substr(0, 27) + ";\r\n", 1, {}},
    {"ThirtyOneCharacters", "*" + longReply + "0;\r\n", 1, {}},
    {"NoSemicolon", "*" + longReply + "\r\n", 1, {}},
    {"UnknownStart", "#" + longReply + ";\r\n", 1, {}},
    {"TimestampTooShort", "@0123456789A" + shortReply + ";\r\n", 1, {}},
    {"TwoLines", "*" + shortReply + ";\r\n:1234;\r\n", 2, {"avr " + shortReply, "avr 1234"}},
    {"EmptyLinesSkipped",
     "\r\n\r\n*" + shortReply + ";\r\n\n\r\r\n:1234;\r\n",
     2,
     {"avr " + shortReply, "avr 1234"}},
    {"PartialLineKept", "*" + shortReply + ";\r\n*8D48", 1, {"avr " + shortReply}},
    // Before any line was read, a short line or a byte no text line holds refuses the rest of
    // the chunk: the stream may be binary.
    {"ShortLineFirstRefuses", "*12\r\n:1234;\r\n", -1, {}},
    {"ControlByteFirstRefuses", "\x01:1234;\r\n", -1, {}},
    {"TabRefuses", "*" + shortReply + "\t;\r\n", -1, {}},
    {"BraceRefuses", "{\r\n", -1, {}},
    {"BeastStartRefuses", std::string("\x1A\x33", 2), -1, {}},
    // Once a line was read, a bad line costs that line only...
    {"ShortLineInTextIsDropped",
     "*" + shortReply + ";\r\n*12\r\n:1234;\r\n",
     2,
     {"avr " + shortReply, "avr 1234"}},
    {"ControlByteInTextDropsItsLine",
     "*" + shortReply +
         ";\r\n:12\x01"
         "34;\r\n:1234;\r\n",
     2,
     {"avr " + shortReply, "avr 1234"}},
    {"TildeInTextDropsItsLine",
     "*" + shortReply + ";\r\n~:1234;\r\n:1234;\r\n",
     2,
     {"avr " + shortReply, "avr 1234"}},
    {"Utf8InTextDropsItsLine",
     "*" + shortReply +
         ";\r\n:12\xC3\xA9"
         "34;\r\n:1234;\r\n",
     2,
     {"avr " + shortReply, "avr 1234"}},
    // ...and refuses the chunk only when no line was read after it: text may have stopped.
    {"HighByteEndingTextRefuses", "*" + shortReply + ";\r\n\xFF", -1, {"avr " + shortReply}},
    {"BadLineEndingTextRefuses", "*" + shortReply + ";\r\n:12~4;\r\n", -1, {"avr " + shortReply}},
    {"MsgLine", msg8 + "\r\n", 1, {"msg " + msg8, "bin synthesized 5E3C6444A06A9F"}},
    {"MsgLineWithSemicolon", msg8 + ";\r\n", 1, {"msg " + msg8 + ";", "bin synthesized 5E3C6444A06A9F"}},
    {"RefusedMsgLine", "MSG,9,0,0,3C6444,0,,,,,,,,,,,,,,,,\r\n", 1, {}},
    // A field that fails its check refuses the line for every output: neither the line nor a
    // frame made from it goes on.
    {"MsgLineWithAbsurdSquawk", "MSG,6,0,0,3C6444,0,,,,,,,,,,,,abcd,,,,\r\n", 1, {}},
};

class AvrFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(AvrFramingTest, DeliversTheExpectedFrames) {
    const FramingCase& c = GetParam();
    test::RecordingSink sink;
    test::FakeSession session;
    ModesAsciiDemultiplexor demux(sink, session);

    EXPECT_EQ(demux.process(reinterpret_cast<const uint8_t*>(c.wire.data()), c.wire.size()), c.result);
    std::vector<std::string> frames;
    for (const auto& m : sink.frames) {
        frames.push_back(describe(*m));
        EXPECT_FALSE(m->tagged);
        EXPECT_EQ(m->signal, 0);
    }
    EXPECT_EQ(frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(Table, AvrFramingTest, testing::ValuesIn(framingCases),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

class AsciiDemultiplexorTest : public testing::Test {
  protected:
    test::RecordingSink sink;
    test::FakeSession session;

    int feed(ModesAsciiDemultiplexor& demux, const std::string& text) {
        return demux.process(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
};

// After a refusal the partial line is gone: the next chunk starts a new line.
TEST_F(AsciiDemultiplexorTest, RefusalDropsThePartialLine) {
    ModesAsciiDemultiplexor demux(sink, session);
    EXPECT_EQ(feed(demux, "*8D4840D6"), 0);
    EXPECT_EQ(feed(demux, "\x02"), -1);
    EXPECT_EQ(feed(demux, "202CC371C32CE0576098;\r\n*" + shortReply + ";\r\n"), 2);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(describe(*sink.frames[0]), "avr " + shortReply);
}

TEST_F(AsciiDemultiplexorTest, LinesOf255CharactersAreReadLongerOnesDropped) {
    // A BaseStation line padded in its flight id field to the length wanted: 255 characters are
    // read, 256 dropped with an ERROR; the line after it is read again.
    const auto padded = [](size_t total) {
        const std::string head = "MSG,1,0,0,3C6444,";
        const std::string tail = ",,,,,KLM1023,,,,,,,,,,,";
        return head + std::string(total - head.size() - tail.size(), '7') + tail;
    };
    const std::string longest = padded(255);
    const std::string tooLong = padded(256);
    ASSERT_EQ(longest.size(), 255u);

    test::LogCapture log;
    ModesAsciiDemultiplexor demux(sink, session);
    EXPECT_EQ(feed(demux, longest + "\r\n"), 1);
    ASSERT_EQ(sink.frames.size(), 2u);  // the line and its identification frame
    EXPECT_EQ(textOf(*sink.frames[0]), longest);
    EXPECT_FALSE(log.contains(session.getName() + " ModesAsciiDemultiplexor too big string"));

    sink.frames.clear();
    EXPECT_EQ(feed(demux, tooLong + "\r\n" + msg8 + "\r\n"), 1);
    ASSERT_EQ(sink.frames.size(), 2u);
    EXPECT_EQ(textOf(*sink.frames[0]), msg8);
    EXPECT_EQ(log.count(session.getName() + " ModesAsciiDemultiplexor too big string"), 1u);
}

// An overlong line is dropped up to its line feed: what follows the cut is not read as a line,
// however long the line (one without any line feed is one line). A peer that sends overlong
// lines one after another gets a few ERROR lines a minute; the count of the others is logged by
// the input's line log, with the input's name.
TEST_F(AsciiDemultiplexorTest, AnOverlongLineIsDroppedUpToItsLineFeed) {
    test::LogCapture log;
    const std::string tooBig = session.getName() + " ModesAsciiDemultiplexor too big string";
    ModesAsciiDemultiplexor demux(sink, session);
    // The tail after the first 256 characters is a whole AVR line: it must not be read.
    EXPECT_EQ(feed(demux, std::string(256, 'x') + "*" + shortReply + ";\r\n:1234;\r\n"), 1);
    ASSERT_EQ(sink.frames.size(), 1u);
    EXPECT_EQ(describe(*sink.frames[0]), "avr 1234");
    // A line of a megabyte, in chunks, without a line feed until its end.
    for (int i = 0; i < 1024; ++i) {
        EXPECT_EQ(feed(demux, std::string(1024, 'y')), 0);
    }
    EXPECT_EQ(feed(demux, "\n:1234;\n"), 1);
    EXPECT_EQ(sink.frames.size(), 2u);
    for (int i = 0; i < 1000; ++i) {
        feed(demux, std::string(300, 'z') + "\r\n");
    }
    EXPECT_EQ(log.count(tooBig), PeerLineLog::linesPerMinute);
    session.lines.flush();
    const auto errors = log.texts(LOG_ERROR);
    ASSERT_EQ(errors.size(), PeerLineLog::linesPerMinute + 1);
    EXPECT_EQ(
        errors.back().rfind(session.inputName + " ModesAsciiDemultiplexor too big string: " +
                                std::to_string(1002 - PeerLineLog::linesPerMinute) + " more in the last ",
                            0),
        0u)
        << errors.back();
}

// A stream of every line kind cut in two at every position gives the same frames, each line
// counted by the call that received its line feed.
TEST_F(AsciiDemultiplexorTest, LinesSplitAtEveryPosition) {
    tools::StreamGenerator generator(5);
    std::string wire;
    for (int i = 0; i < 4; ++i) {
        tools::StreamGenerator::appendWire(generator.next(), MessageFormat::avr, wire);
        tools::StreamGenerator::appendWire(generator.next(), MessageFormat::avrmlat, wire);
    }
    wire += msg8 + "\r\n\r\n";
    wire += "MLAT,3,1,1,3C6444,1,,,,,,1000,,,52.5,4.5,,,,,,0,,,\n";
    const int lines = 10;

    test::RecordingSink whole;
    ModesAsciiDemultiplexor reference(whole, session);
    ASSERT_EQ(feed(reference, wire), lines);
    std::vector<std::string> expected;
    for (const auto& m : whole.frames) {
        expected.push_back(describe(*m));
    }
    ASSERT_EQ(expected.size(), 13u);  // 8 AVR frames, the line and 1 frame for MSG8, 1 + 2 for MLAT

    for (size_t split = 0; split <= wire.size(); ++split) {
        test::RecordingSink parts;
        ModesAsciiDemultiplexor demux(parts, session);
        const int first = feed(demux, wire.substr(0, split));
        const int second = feed(demux, wire.substr(split));
        EXPECT_EQ(first + second, lines) << "split at " << split;
        std::vector<std::string> frames;
        for (const auto& m : parts.frames) {
            frames.push_back(describe(*m));
        }
        EXPECT_EQ(frames, expected) << "split at " << split;
    }
}

TEST_F(AsciiDemultiplexorTest, BaseStationLinesGiveTheLineThenItsFrames) {
    const std::string mlat = "MLAT,3,1,1,3C6444,1,,,,,,12000,420,45,52.5,4.5,-640,,,,,0,,,";
    ModesAsciiDemultiplexor demux(sink, session);
    ASSERT_EQ(feed(demux, mlat + "\r\n"), 1);
    ASSERT_EQ(sink.frames.size(), 4u);
    EXPECT_EQ(describe(*sink.frames[0]), "msg mlat " + mlat);
    for (size_t i = 1; i < sink.frames.size(); ++i) {
        const ModesMessage& m = *sink.frames[i];
        EXPECT_EQ(m.format, MessageFormat::bin);
        EXPECT_TRUE(m.synthesized);
        EXPECT_FALSE(m.mlat);
        ASSERT_EQ(m.length(), 14u);
        EXPECT_EQ(m.data[0], 0x92);  // DF 18, control field 2
        EXPECT_EQ(modesParityResidue(m.data.data(), m.length()), 0u);
        EXPECT_NE(m.receiveTime, 0u);
    }
}

}  // namespace
}  // namespace vantrel

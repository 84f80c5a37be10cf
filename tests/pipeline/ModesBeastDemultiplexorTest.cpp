/*
 * Tests the Beast binary demultiplexor by feeding bytes through process() and comparing what
 * reaches a RecordingSink with the expected frames. Each delivered frame is rebuilt into its
 * unescaped Beast form and compared byte for byte. A table of hexadecimal wires covers escapes,
 * garbage between frames, bad types, cut frames and the mlat markers, along with whether an
 * "incorrect message" line is logged. Further tests split a stream at every byte, round-trip the
 * output of the Beast writer, and check hasPartialFrame() while a frame arrives in pieces.
 */
#include "pipeline/ModesBeastDemultiplexor.h"

#include "tests/support/frames/HexText.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::fromHex;

using Bytes = std::vector<uint8_t>;

// A delivered frame as the unescaped Beast bytes it was read from.
Bytes unescapedFrame(const ModesMessage& m) {
    // An unescaped frame is the 0x1A start, a type byte, 6 timestamp bytes and 1 signal byte, then
    // the reply; a 14-byte reply gives 23 bytes.
    Bytes frame(9 + m.length());
    frame[0] = 0x1A;
    // The type byte follows from the reply length: 2 bytes (Mode A/C) give '1', 7 give '2' and
    // anything else gives '3'.
    frame[1] = static_cast<uint8_t>(m.length() == 2 ? '1' : m.length() == 7 ? '2' : '3');
    std::copy(m.timestamp.begin(), m.timestamp.end(), frame.begin() + 2);
    frame[8] = m.signal;
    std::copy(m.data.begin(), m.data.end(), frame.begin() + 9);
    return frame;
}

struct Expected {
    // Every 0x1A in the frame appears once here, while the wire doubles each one that follows the
    // start byte.
    std::string frame;  // unescaped, hexadecimal
    bool mlat;
};

struct FramingCase {
    const char* name;
    std::string wire;  // hexadecimal
    std::vector<Expected> frames;
    // When false, the case expects no "incorrect message" log line, so a silent drop and a logged
    // drop are told apart.
    bool logsIncorrect = false;
};

const std::string longReply = "8D4840D6202CC371C32CE0576098";
const std::string shortReply = "5D4840D6B1E0F5";

// Wires are grouped by spaces into start and type, timestamp, signal and reply; a doubled 1A on
// the wire stands for one 0x1A byte in the frame.
const std::vector<FramingCase> framingCases = {
    {"LongFrame", "1A33 112233445566 80" + longReply, {{"1A33 112233445566 80" + longReply, false}}},
    {"ShortFrame", "1A32 000000000001 40" + shortReply, {{"1A32 000000000001 40" + shortReply, false}}},
    {"ModeAcFrame", "1A31 000000000001 40 1234", {{"1A31 000000000001 40 1234", false}}},
    {"EscapedTimestamp",
     "1A33 11 1A1A 33 1A1A 55 66 80" + longReply,
     {{"1A33 11 1A 33 1A 55 66 80" + longReply, false}}},
    {"EscapedSignal", "1A32 000000000001 1A1A" + shortReply, {{"1A32 000000000001 1A" + shortReply, false}}},
    {"EscapedLastByte",
     "1A32 000000000001 40 5D4840D6B1E01A1A",
     {{"1A32 000000000001 40 5D4840D6B1E01A", false}}},
    {"EscapedEverywhere",
     "1A31 1A1A1A1A1A1A1A1A1A1A1A1A 1A1A 1A1A1A1A",
     {{"1A31 1A1A1A1A1A1A 1A 1A1A", false}}},
    {"BytesOutsideFramesIgnored",
     "0000FF31 1A31 000000000001 40 1234 3132",
     {{"1A31 000000000001 40 1234", false}}},
    {"BadTypeDropped", "1A34 000000000001 40 1234", {}, true},
    {"BadTypeThenFrame", "1A00 1A31 000000000001 40 1234", {{"1A31 000000000001 40 1234", false}}, true},
    {"DoubledStartThenFrame", "1A1A31 000000000001 40 1234", {{"1A31 000000000001 40 1234", false}}, true},
    // A lone 0x1A inside a frame starts the next frame: the cut frame is dropped, the next kept.
    {"CutFrameThenFrame",
     "1A33 112233 1A32 000000000001 40" + shortReply,
     {{"1A32 000000000001 40" + shortReply, false}}},
    {"CutFrameThenBadType",
     "1A33 112233 1A39 1A31 000000000001 40 1234",
     {{"1A31 000000000001 40 1234", false}},
     true},
    {"MlatMarkerSignalZero",
     "1A33 FF004D4C4154 00" + longReply,
     {{"1A33 FF004D4C4154 00" + longReply, true}}},
    {"MlatMarkerShortFrame",
     "1A32 00004D4C4154 00" + shortReply,
     {{"1A32 00004D4C4154 00" + shortReply, true}}},
    {"MlatMarkerWithSignal",
     "1A33 FF004D4C4154 01" + longReply,
     {{"1A33 FF004D4C4154 01" + longReply, false}}},
    {"NullFrameIsMlat", "1A31 000000000000 00 0000", {{"1A31 000000000000 00 0000", true}}},
    {"ModeAcWithSignalIsNotNull", "1A31 000000000000 01 0000", {{"1A31 000000000000 01 0000", false}}},
    {"TwoFrames",
     "1A31 000000000001 40 1234 1A32 000000000002 41" + shortReply,
     {{"1A31 000000000001 40 1234", false}, {"1A32 000000000002 41" + shortReply, false}}},
};

class BeastFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(BeastFramingTest, DeliversTheExpectedFrames) {
    const FramingCase& c = GetParam();
    test::LogCapture log;
    test::RecordingSink sink;
    test::FakeSession session;
    ModesBeastDemultiplexor demux(sink, session);
    const Bytes wire = fromHex(c.wire);

    // Only complete, well-formed frames are counted, so dropped and cut frames add nothing to the
    // return value.
    EXPECT_EQ(demux.process(wire.data(), wire.size()), static_cast<int>(c.frames.size()));

    ASSERT_EQ(sink.frames.size(), c.frames.size());
    for (size_t i = 0; i < c.frames.size(); ++i) {
        const ModesMessage& m = *sink.frames[i];
        EXPECT_EQ(m.format, MessageFormat::beast);
        EXPECT_EQ(unescapedFrame(m), fromHex(c.frames[i].frame)) << "frame " << i;
        EXPECT_EQ(m.mlat, c.frames[i].mlat) << "frame " << i;
        EXPECT_FALSE(m.tagged);
    }
    EXPECT_EQ(log.contains(session.getName() + " ModesBeastDemultiplexor incorrect message"),
              c.logsIncorrect);
    // Every wire ends on a whole frame or on bytes outside any frame, so nothing may be left
    // pending.
    EXPECT_FALSE(demux.hasPartialFrame());
}

INSTANTIATE_TEST_SUITE_P(Table, BeastFramingTest, testing::ValuesIn(framingCases),
                         [](const testing::TestParamInfo<FramingCase>& info) { return info.param.name; });

// A stream of generated frames (escapes included) cut in two at every byte position yields the
// same frames, each counted by the call that received its last byte.
TEST(BeastDemultiplexorTest, FramesSplitAtEveryPosition) {
    // Escapes in the timestamp, the signal and the last reply byte, a null frame, then generated frames.
    std::string wire;
    std::vector<Bytes> expected;
    // Two hand-made frames come first: one escapes its timestamp, signal and last reply byte, and
    // the other is the all-zero null frame. Each escaped wire is paired with its unescaped form.
    for (const auto& [escaped, unescaped] : std::vector<std::pair<std::string, std::string>>{
             {"1A32 00001A1A000001 1A1A 5D4840D6B1E01A1A", "1A32 00001A000001 1A 5D4840D6B1E01A"},
             {"1A31 000000000000 00 0000", "1A31 000000000000 00 0000"}}) {
        const Bytes b = fromHex(escaped);
        wire.append(b.begin(), b.end());
        expected.push_back(fromHex(unescaped));
    }
    // A fixed seed keeps the generated frames the same on every run; appendWire writes them
    // escaped, and unescapedFrame gives the bytes expected back.
    tools::StreamGenerator generator(3);
    for (int i = 0; i < 6; ++i) {
        const ModesMessage m = generator.next();
        tools::StreamGenerator::appendWire(m, MessageFormat::beast, wire);
        expected.push_back(unescapedFrame(m));
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());

    // The split runs up to wire.size() inclusive, so both an empty first chunk and an empty second
    // chunk are tried.
    for (size_t split = 0; split <= wire.size(); ++split) {
        test::RecordingSink sink;
        test::FakeSession session;
        ModesBeastDemultiplexor demux(sink, session);
        const int first = demux.process(bytes, split);
        // The first call must count exactly the frames it delivered, so a frame cut by the split
        // is counted only by the second call.
        EXPECT_EQ(static_cast<size_t>(first), sink.frames.size());
        const int second = demux.process(bytes + split, wire.size() - split);
        ASSERT_EQ(sink.frames.size(), expected.size()) << "split at " << split;
        EXPECT_EQ(first + second, static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(unescapedFrame(*sink.frames[i]), expected[i])
                << "split at " << split << ", frame " << i;
        }
    }
}

// What the Beast writer makes, the demultiplexor reads back unchanged: timestamp, signal and
// reply, for frames whose bytes need escaping too.
TEST(BeastDemultiplexorTest, WriterRoundTrip) {
    tools::StreamGenerator generator(11);
    std::vector<ModesMessage> messages;
    for (int i = 0; i < 2000; ++i) {
        messages.push_back(generator.next());
    }
    // Every timestamp, signal and reply byte is 0x1A, so every byte the writer puts after the type
    // must be escaped.
    ModesMessage allEscapes;
    allEscapes.format = MessageFormat::beast;
    allEscapes.timestamp.fill(0x1A);
    allEscapes.signal = 0x1A;
    allEscapes.data.assign(14, 0x1A);
    messages.push_back(allEscapes);

    std::string wire;
    size_t escapedFrames = 0;
    for (const ModesMessage& m : messages) {
        const SharedBuffer buffer = m.toBeast();
        ASSERT_TRUE(buffer);
        // An unescaped frame takes 2 + 7 + length bytes; a longer buffer means the writer doubled
        // at least one 0x1A.
        escapedFrames += buffer->size() != 2 + 7 + m.length();
        wire.append(buffer->begin(), buffer->end());
    }
    // This guards against a generator seed whose frames never need escaping, which would leave the
    // escape path untested.
    EXPECT_GT(escapedFrames, 10u);  // the stream exercises the escapes

    test::RecordingSink sink;
    test::FakeSession session;
    ModesBeastDemultiplexor demux(sink, session);
    EXPECT_EQ(demux.process(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()),
              static_cast<int>(messages.size()));
    ASSERT_EQ(sink.frames.size(), messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        const ModesMessage& read = *sink.frames[i];
        EXPECT_EQ(read.timestamp, messages[i].timestamp) << i;
        EXPECT_EQ(read.signal, messages[i].signal) << i;
        EXPECT_EQ(Bytes(read.data.begin(), read.data.end()),
                  Bytes(messages[i].data.begin(), messages[i].data.end()))
            << i;
    }
}

// The 11-byte Mode A/C frame arrives in three pieces: its start byte, the middle, then its last
// byte.
TEST(BeastDemultiplexorTest, PartialFrameIsReported) {
    test::RecordingSink sink;
    test::FakeSession session;
    ModesBeastDemultiplexor demux(sink, session);
    const Bytes wire = fromHex("1A31 000000000001 40 1234");
    // The start byte alone already opens a frame, though nothing is delivered yet.
    EXPECT_EQ(demux.process(wire.data(), 1), 0);
    EXPECT_TRUE(demux.hasPartialFrame());
    EXPECT_EQ(demux.process(wire.data() + 1, wire.size() - 2), 0);
    EXPECT_TRUE(demux.hasPartialFrame());
    // The call that receives the final byte delivers the frame and counts it.
    EXPECT_EQ(demux.process(wire.data() + wire.size() - 1, 1), 1);
    EXPECT_FALSE(demux.hasPartialFrame());
}

}  // namespace
}  // namespace vantrel

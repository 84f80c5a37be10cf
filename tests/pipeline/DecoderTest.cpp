#include "pipeline/Decoder.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/IoLoop.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

const std::string detectedText = " BEAST data stream detected";

class DecoderTest : public testing::Test {
  protected:
    std::shared_ptr<Decoder> makeDecoder(
        std::chrono::steady_clock::duration resetPeriod = std::chrono::hours(6)) {
        auto decoder = std::make_shared<Decoder>(io, sink, session, resetPeriod);
        decoder->start();
        return decoder;
    }

    // Generated frames and their stream in a wire format (Beast, or AVR lines with timestamps).
    void generate(size_t count, uint64_t seed = 5, MessageFormat format = MessageFormat::beast) {
        tools::StreamGenerator generator(seed);
        for (size_t i = 0; i < count; ++i) {
            sent.push_back(generator.next());
            tools::StreamGenerator::appendWire(sent.back(), format, wire);
        }
    }

    int feed(Decoder& decoder, size_t from, size_t to) {
        return decoder.process(reinterpret_cast<const uint8_t*>(wire.data()) + from, to - from);
    }

    // Every generated frame arrived, once, in order (AVR lines carry no signal level).
    void expectAllDelivered() {
        ASSERT_EQ(sink.frames.size(), sent.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            const ModesMessage& got = *sink.frames[i];
            const bool hasSignal = got.format == MessageFormat::beast;
            ASSERT_TRUE(
                got.timestamp == sent[i].timestamp && (!hasSignal || got.signal == sent[i].signal) &&
                std::equal(got.data.begin(), got.data.end(), sent[i].data.begin(), sent[i].data.end()))
                << "frame " << i;
        }
    }

    test::LogCapture log;
    boost::asio::io_context io;
    test::RecordingSink sink;
    test::FakeSession session;
    std::vector<ModesMessage> sent;
    std::string wire;
};

class DecoderChunkTest : public DecoderTest, public testing::WithParamInterface<size_t> {};

// A Beast stream fed from its first byte, in chunks of any size, delivers every frame in order,
// and the detection is logged once.
TEST_P(DecoderChunkTest, BeastDeliversEveryFrameInOrder) {
    const size_t chunk = GetParam();
    generate(3000);
    auto decoder = makeDecoder();
    int counted = 0;
    for (size_t from = 0; from < wire.size(); from += chunk) {
        counted += feed(*decoder, from, std::min(from + chunk, wire.size()));
    }
    expectAllDelivered();
    EXPECT_EQ(counted, static_cast<int>(sent.size()));
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Beast);
    EXPECT_EQ(log.count(session.getName() + detectedText), 1u);
}

// A stream of AVR lines stays text in chunks of any size, a chunk that ends inside a line
// included, and delivers every frame in order.
TEST_P(DecoderChunkTest, TextLinesDeliverEveryFrameInOrder) {
    const size_t chunk = GetParam();
    generate(500, 7, MessageFormat::avrmlat);
    auto decoder = makeDecoder();
    int counted = 0;
    for (size_t from = 0; from < wire.size(); from += chunk) {
        counted += feed(*decoder, from, std::min(from + chunk, wire.size()));
        ASSERT_EQ(decoder->flow(), Decoder::FlowType::Ascii) << "at " << from;
    }
    expectAllDelivered();
    EXPECT_EQ(counted, static_cast<int>(sent.size()));
}

// In a stream already read as text, a bad line costs that line only, in chunks of any size: a
// byte outside the text alphabet (one made-up binary frame start among them) drops its line, a
// line of one to three characters is dropped; every other frame arrives in order and the stream
// stays text.
TEST_P(DecoderChunkTest, ABadLineInTextCostsThatLineOnly) {
    const size_t chunk = GetParam();
    const struct {
        const char* name;
        size_t line;
        std::string insert;  // put at the start of the line
        bool lineLost;
    } cases[] = {
        {"tilde", 10, "~", true},
        {"UTF-8", 10, "\xC3\xA9", true},
        {"control byte", 10, "\x01", true},
        {"made-up Beast frame start", 10,
         "\x1A"
         "1",
         true},
        {"made-up long Beast frame start", 10,
         "\x1A"
         "3",
         true},
        {"short line", 10, "ab\r\n", false},
        {"tilde in the last line", 499, "~", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::LogCapture rowLog;
        test::RecordingSink rowSink;
        tools::StreamGenerator generator(7);
        std::vector<ModesMessage> expected;
        std::string stream;
        for (size_t i = 0; i < 500; ++i) {
            const ModesMessage frame = generator.next();
            if (i == row.line) {
                stream += row.insert;
            }
            tools::StreamGenerator::appendWire(frame, MessageFormat::avrmlat, stream);
            if (i != row.line || !row.lineLost) {
                expected.push_back(frame);
            }
        }
        auto decoder = std::make_shared<Decoder>(io, rowSink, session);
        decoder->start();
        for (size_t from = 0; from < stream.size(); from += chunk) {
            const size_t size = std::min(chunk, stream.size() - from);
            decoder->process(reinterpret_cast<const uint8_t*>(stream.data()) + from, size);
        }
        ASSERT_EQ(rowSink.frames.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const ModesMessage& got = *rowSink.frames[i];
            ASSERT_TRUE(got.timestamp == expected[i].timestamp &&
                        std::equal(got.data.begin(), got.data.end(), expected[i].data.begin(),
                                   expected[i].data.end()))
                << "frame " << i;
        }
        EXPECT_EQ(decoder->flow(), Decoder::FlowType::Ascii);
        EXPECT_FALSE(rowLog.contains(session.getName() + detectedText));
        decoder->stop();
    }
}

// The same for BaseStation lines: of 1,000 MSG lines with a stray "~" inside line 10, every
// other line goes on as it was sent, in order, and the stream stays text.
TEST_P(DecoderChunkTest, AStrayByteInABaseStationLineCostsThatLineOnly) {
    const size_t chunk = GetParam();
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "MSG,3,0,0,%06X,0,2024/03/05,07:08:09.123,2024/03/05,07:08:09.123,,%d,,,52.%06d,"
                      "3.919373,,,0,0,0,0",
                      0x3C6400 + i % 64, 30000 + 25 * i, i);
        lines.emplace_back(line);
    }
    lines[10].insert(lines[10].find(",52."), "~");
    for (const std::string& line : lines) {
        wire += line + "\r\n";
    }
    auto decoder = makeDecoder();
    for (size_t from = 0; from < wire.size(); from += chunk) {
        feed(*decoder, from, std::min(from + chunk, wire.size()));
    }
    std::vector<std::string> got;
    for (const auto& message : sink.frames) {
        if (message->format == MessageFormat::msg) {
            std::string line(message->data.begin(), message->data.end());
            got.push_back(line.substr(0, line.find_first_of("\r\n")));
        }
    }
    lines.erase(lines.begin() + 10);
    EXPECT_EQ(got, lines);
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Ascii);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DecoderChunkTest, testing::Values(1, 7, 256, 1024));

TEST_F(DecoderTest, FirstChunkOfBeastIsDeliveredAndDetected) {
    generate(10);
    auto decoder = makeDecoder();
    EXPECT_EQ(feed(*decoder, 0, wire.size()), 10);
    expectAllDelivered();
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Beast);
    EXPECT_TRUE(log.contains(session.getName() + detectedText));
}

// Every chunk's frames, those held while the stream was probed included, come between the chunk's
// begin and end, so that the services may keep their locks for them.
TEST_F(DecoderTest, TheFramesOfEveryChunkComeBetweenItsBeginAndEnd) {
    generate(10);
    auto decoder = makeDecoder();
    const size_t half = wire.size() / 2;
    const int first = feed(*decoder, 0, half);
    feed(*decoder, half, wire.size());
    expectAllDelivered();
    EXPECT_EQ(sink.framesAtChunkEnds, (std::vector<size_t>{static_cast<size_t>(first), sent.size()}));
    EXPECT_EQ(sink.framesOutsideChunks, 0u);
    EXPECT_FALSE(sink.inChunk);
}

TEST_F(DecoderTest, ChunkWithoutFramesReturnsToText) {
    auto decoder = makeDecoder();
    const std::string noise = "\x01\x02\x03 not a frame";
    EXPECT_EQ(decoder->process(reinterpret_cast<const uint8_t*>(noise.data()), noise.size()), 0);
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Ascii);
    // An empty chunk refuses nothing: still text.
    EXPECT_EQ(decoder->process(nullptr, 0), 0);
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Ascii);
    EXPECT_TRUE(sink.frames.empty());
}

// A feeder that sends text lines and then turns to Beast loses no frame at the switch, whatever
// the chunk that holds the switch.
TEST_F(DecoderTest, TextThenBeastLosesNoFrame) {
    generate(40, 9, MessageFormat::avr);
    const std::string text = wire;
    wire.clear();
    const std::vector<ModesMessage> textFrames = sent;
    sent.clear();
    generate(40, 10, MessageFormat::beast);
    const std::string beast = wire;
    const std::vector<ModesMessage> beastFrames = sent;

    for (size_t chunk : {7, 100, 256, 1024}) {
        SCOPED_TRACE(chunk);
        sink.frames.clear();
        wire = text + beast;
        auto decoder = makeDecoder();
        for (size_t from = 0; from < wire.size(); from += chunk) {
            feed(*decoder, from, std::min(from + chunk, wire.size()));
        }
        ASSERT_EQ(sink.frames.size(), textFrames.size() + beastFrames.size());
        for (size_t i = 0; i < sink.frames.size(); ++i) {
            const ModesMessage& want =
                i < textFrames.size() ? textFrames[i] : beastFrames[i - textFrames.size()];
            EXPECT_TRUE(std::equal(sink.frames[i]->data.begin(), sink.frames[i]->data.end(),
                                   want.data.begin(), want.data.end()))
                << "frame " << i;
        }
        EXPECT_EQ(decoder->flow(), Decoder::FlowType::Beast);
    }
}

// Without the SBS login an SBS stream is never detected: only Beast frames count.
TEST_F(DecoderTest, ListenerSessionsNeverDetectSbs) {
    auto decoder = makeDecoder();
    const std::string sbsFrame("\x10\x02\x09\x00\x01\x02\x03\x12\x34\x10\x03\x00\x00", 13);
    decoder->process(reinterpret_cast<const uint8_t*>(sbsFrame.data()), sbsFrame.size());
    EXPECT_NE(decoder->flow(), Decoder::FlowType::Sbs);
    EXPECT_TRUE(sink.frames.empty());
}

// A session that logs in (a connection the server opens, a serial port) sends the login request
// twice at start, and tells SBS binary from Beast: each stream is detected once and every frame
// arrives in order.
TEST_F(DecoderTest, SbsLoginSessionsSendTheLoginAndDetectSbsAndBeast) {
    for (MessageFormat format : {MessageFormat::sbs10001, MessageFormat::beast}) {
        SCOPED_TRACE(formatName(format));
        test::LogCapture formatLog;
        test::RecordingSink formatSink;
        test::FakeSession formatSession;
        tools::StreamGenerator generator(9);
        std::vector<ModesMessage> frames;
        std::string stream;
        for (int i = 0; i < 500; ++i) {
            frames.push_back(generator.next());
            tools::StreamGenerator::appendWire(frames.back(), format, stream);
        }
        auto decoder = std::make_shared<Decoder>(io, formatSink, formatSession);
        decoder->setSbsLogin(true);
        decoder->start();
        EXPECT_EQ(formatSession.sent.size(), 2u);
        for (size_t from = 0; from < stream.size(); from += 100) {
            const size_t size = std::min<size_t>(100, stream.size() - from);
            decoder->process(reinterpret_cast<const uint8_t*>(stream.data()) + from, size);
        }
        ASSERT_EQ(formatSink.frames.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            ASSERT_TRUE(std::equal(formatSink.frames[i]->data.begin(), formatSink.frames[i]->data.end(),
                                   frames[i].data.begin(), frames[i].data.end()))
                << "frame " << i;
            ASSERT_EQ(formatSink.frames[i]->format, format);
        }
        const bool sbs = format == MessageFormat::sbs10001;
        EXPECT_EQ(decoder->flow(), sbs ? Decoder::FlowType::Sbs : Decoder::FlowType::Beast);
        EXPECT_EQ(
            formatLog.count(formatSession.getName() + (sbs ? " SBS data stream detected" : detectedText)),
            1u);
        decoder->stop();
    }
}

// While a stream is probed, both binary demultiplexors read the same bytes, so each may cut
// frames out of the other format's stream: an SBS stream holds 0x1A '1' followed by nine more
// bytes (a Beast Mode A/C frame), a Beast stream may hold a whole SBS frame with a good check.
// Only the frames of the format chosen go on, at the first detection and after the reset.
TEST_F(DecoderTest, ProbingPassesOnOnlyTheChosenFormatsFrames) {
    // SBS: a Mode A/C frame whose timestamp bytes read 0x1A '1', then more SBS frames.
    ModesMessage modeAc;
    modeAc.format = MessageFormat::beast;
    modeAc.timestamp = {0, 0, 0, 0x00, '1', 0x1A};
    modeAc.data.assign({0x12, 0x34});
    std::string sbsStream;
    tools::StreamGenerator::appendWire(modeAc, MessageFormat::sbs10001, sbsStream);
    generate(5, 11, MessageFormat::sbs10001);
    sbsStream += wire;

    // Beast: a long frame whose bytes after the type are a whole SBS frame, then more frames.
    ModesMessage inner;
    inner.format = MessageFormat::beast;
    inner.timestamp = {0, 0, 0, 0x03, 0x02, 0x01};
    inner.data.assign({0x22, 0x44});
    std::string sbsFrame;
    for (uint8_t tweak = 0; tweak < 255; ++tweak) {  // no 0x10 or 0x1A to escape anywhere
        inner.data[1] = tweak;
        sbsFrame.clear();
        tools::StreamGenerator::appendWire(inner, MessageFormat::sbs10001, sbsFrame);
        if (sbsFrame.size() == 13 && sbsFrame.find('\x1A') == std::string::npos &&
            sbsFrame.find('\x10', 2) == 9) {
            break;
        }
    }
    ASSERT_EQ(sbsFrame.size(), 13u);
    ModesMessage carrier;
    carrier.format = MessageFormat::beast;
    std::copy_n(sbsFrame.begin(), 6, carrier.timestamp.begin());
    carrier.signal = static_cast<uint8_t>(sbsFrame[6]);
    carrier.data.assign(sbsFrame.begin() + 7, sbsFrame.end());
    carrier.data.resize(14, 0x55);
    std::string beastStream;
    tools::StreamGenerator::appendWire(carrier, MessageFormat::beast, beastStream);
    wire.clear();
    generate(3, 12, MessageFormat::beast);
    beastStream += wire;

    const struct {
        const char* name;
        std::string stream;
        MessageFormat format;
        size_t frames;
    } cases[] = {{"SBS", sbsStream, MessageFormat::sbs10001, 6},
                 {"Beast", beastStream, MessageFormat::beast, 4}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (bool afterReset : {false, true}) {
            SCOPED_TRACE(afterReset ? "after the reset" : "at the first detection");
            test::RecordingSink rowSink;
            auto decoder = std::make_shared<Decoder>(io, rowSink, session, afterReset ? 1ms : 6h);
            decoder->setSbsLogin(true);
            decoder->start();
            size_t before = 0;
            if (afterReset) {
                // One plain frame of the format is detected; then the reset starts probing again.
                std::string first;
                tools::StreamGenerator::appendWire(test::modeAcReply(0x0123), row.format, first);
                decoder->process(reinterpret_cast<const uint8_t*>(first.data()), first.size());
                before = 1;
                ASSERT_TRUE(
                    test::runIoUntil(io, [&] { return decoder->flow() == Decoder::FlowType::Probing; }));
            }
            decoder->process(reinterpret_cast<const uint8_t*>(row.stream.data()), row.stream.size());
            EXPECT_EQ(rowSink.frames.size(), before + row.frames);
            for (const auto& frame : rowSink.frames) {
                EXPECT_EQ(frame->format, row.format);
            }
            EXPECT_EQ(decoder->flow(),
                      row.format == MessageFormat::beast ? Decoder::FlowType::Beast : Decoder::FlowType::Sbs);
            decoder->stop();
        }
    }
}

// Every frame of a session whose input has an id tag carries it, whatever the stream's format:
// Beast, SBS binary (after the login), AVR lines and BaseStation lines with the frames made from
// them; and every frame points at the session's one receiver location. Without a tag, none is.
TEST_F(DecoderTest, EveryFrameOfATaggedInputCarriesItsTag) {
    for (MessageFormat format :
         {MessageFormat::beast, MessageFormat::sbs10001, MessageFormat::avr, MessageFormat::msg}) {
        for (const bool tagged : {true, false}) {
            SCOPED_TRACE(std::string(formatName(format)) + (tagged ? " tagged" : " untagged"));
            test::RecordingSink rowSink;
            test::FakeSession rowSession;
            if (tagged) {
                rowSession.setIdTag("ROOF");
            }
            tools::StreamGenerator generator(13);
            std::string stream;
            // BaseStation lines among AVR lines (each line gives a frame and a frame made from it).
            const MessageFormat lines = format == MessageFormat::msg ? MessageFormat::avr : format;
            for (int i = 0; i < 20; ++i) {
                tools::StreamGenerator::appendWire(generator.next(), lines, stream);
                if (format == MessageFormat::msg) {
                    stream +=
                        "MSG,1,0,0,3C6444,0,2024/03/05,07:08:09.123,2024/03/"
                        "05,07:08:09.123,DLH9LF,,,,,,,,,,,\r\n";
                }
            }
            auto decoder = std::make_shared<Decoder>(io, rowSink, rowSession);
            decoder->setSbsLogin(true);
            decoder->start();
            decoder->process(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
            ASSERT_GE(rowSink.frames.size(), 20u);
            const ReceiverLocation* location = rowSink.frames.front()->receiverLocation;
            ASSERT_NE(location, nullptr);
            for (const auto& frame : rowSink.frames) {
                EXPECT_EQ(frame->tagged, tagged);
                EXPECT_EQ(frame->tag, tagged ? "ROOF" : "");
                EXPECT_EQ(frame->receiverLocation, location);
            }
            decoder->stop();
        }
    }
}

// The periodic reset starts detection over: a Beast stream is re-detected without a log line,
// and a frame cut by the reset is completed, not spliced.
TEST_F(DecoderTest, ResetReDetectsSilentlyWithoutLosingBytes) {
    generate(200);
    auto decoder = makeDecoder(1ms);
    const size_t half = wire.size() / 2 + 5;  // inside a frame
    feed(*decoder, 0, half);
    ASSERT_EQ(decoder->flow(), Decoder::FlowType::Beast);

    io.run_one_for(5s);  // the check timer fires once
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Probing);
    EXPECT_TRUE(log.contains("Decoder::handleCheckTimer: resetting flow type"));

    // The rest, one byte at a time, so that no chunk holds a whole frame at first.
    for (size_t from = half; from < wire.size(); ++from) {
        feed(*decoder, from, from + 1);
    }
    expectAllDelivered();
    EXPECT_EQ(decoder->flow(), Decoder::FlowType::Beast);
    EXPECT_EQ(log.count(session.getName() + detectedText), 1u);
}

TEST_F(DecoderTest, StopEndsProcessingAndTheTimer) {
    generate(5);
    auto decoder = makeDecoder(1ms);
    decoder->stop();
    EXPECT_EQ(feed(*decoder, 0, wire.size()), 0);
    EXPECT_TRUE(sink.frames.empty());
    io.run_for(20ms);
    EXPECT_FALSE(log.contains("Decoder::handleCheckTimer: resetting flow type"));
}

// The owner drops the Decoder with its check timer pending (with and without stop): the
// timer's completion must not touch the freed Decoder (checked by the sanitizer build).
TEST_F(DecoderTest, DestroyedWithPendingTimerIsClean) {
    for (auto period : {std::chrono::steady_clock::duration(0), std::chrono::steady_clock::duration(1ms)}) {
        auto decoder = makeDecoder(period);
        decoder.reset();
        io.restart();
        io.run_for(20ms);
    }
    EXPECT_FALSE(log.contains("Decoder::handleCheckTimer: resetting flow type"));
}

}  // namespace
}  // namespace vantrel

/*
 * Tests that OutputRouter turns each routed frame into the bytes of every registered output's
 * format and delivers them. Within one handler, route only collects the bytes into blocks per
 * format, and the flush it posts to the io_context sends them, so tests call io.poll before
 * looking at the outputs. The exceptions are a block that fills up and outputs that take single
 * frames, which receive their bytes during route itself. The fixture registers one recording
 * output of each type, wires in recording statistics and a text-line writer, and gives every frame
 * the same decoded aircraft. Keep-alives, FATSV lines, throwing outputs, byte counts and missing
 * forms are checked as well.
 */
#include "pipeline/OutputRouter.h"

#include "core/Crc.h"
#include "pipeline/ModesData.h"
#include "tests/support/frames/FrameParity.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/OutputDoubles.h"
#include "tests/support/frames/TestFrames.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace vantrel {
namespace {

using test::fromHex;
using test::RecordingOutput;
using test::text;
using test::toHex;

using Bytes = std::vector<uint8_t>;
using Names = std::set<std::string>;

// Decoded data carries this address, and appendParity folds it into the parity of the later
// frames.
constexpr uint32_t aircraft = 0x4840D6;
const char* const identification = "8D4840D6202CC371C32CE0576098";  // DF17, KLM1023

// These name sets are compared against reached(), the outputs that got at least one buffer.
const Names& binaryAndAvr = test::EveryOutputType::binaryAndAvr;
const Names& everyFrameOutput = test::EveryOutputType::everyFrameOutput;
const Names& everyMlatOutput = test::EveryOutputType::everyMlatOutput;

// The router with one recording output of every output type; the frames come as the dispatcher
// hands them over, decoded as frames of the one aircraft.
class OutputRouterTest : public testing::Test {
  protected:
    OutputRouterTest() {
        router.setStatistics(&statistics);
        router.setMsgWriter(&lineWriter);
        every.registerWith(router);
        // Every routed frame gets this same decoded data, so the text writer's MSG line always
        // names 4840D6.
        decoded.icao = aircraft;
        decoded.df = 17;
        decoded.receiveTime = now;
    }

    ModesMessagePtr message(MessageFormat format, const Bytes& data, bool mlat = false) {
        return test::dispatchedFrame(format, data, mlat, now);
    }
    ModesMessagePtr frame(const std::string& hex, bool mlat = false) {
        return message(MessageFormat::beast, fromHex(hex), mlat);
    }

    // One frame as one handler: the frame (a text line is not decoded), then the flush that the
    // handler posted.
    void process(const ModesMessagePtr& m) {
        // A BaseStation text line gets empty decoded data, because it holds no frame to decode.
        router.route(*m, m->format == MessageFormat::msg ? ModesData{} : decoded);
        // poll runs the flush that route posted; without it nothing reaches the block outputs.
        io.poll();
        // An io_context that ran out of work stays stopped until restart, so without this the next
        // process call would poll nothing.
        io.restart();
    }

    Names reached() const { return every.reached(); }
    void clearRecordings() {
        every.clear();
        statistics = test::RecordingStatistics{};
    }

    test::LogCapture log;
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    boost::asio::io_context io;
    OutputRouter router{io, std::chrono::milliseconds(5)};
    test::RecordingStatistics statistics;
    test::AddressLineWriter lineWriter;
    test::EveryOutputType every;
    std::vector<std::string>& events = every.events;
    std::map<std::string, std::shared_ptr<RecordingOutput>>& outputs = every.outputs;
    ModesData decoded;
};

TEST_F(OutputRouterTest, EveryFormatGetsItsOwnBytesOfAnAcceptedFrame) {
    process(frame(identification));

    EXPECT_EQ(reached(), everyFrameOutput);
    EXPECT_EQ(
        toHex(Bytes(outputs["beast"]->received.at(0)->begin(), outputs["beast"]->received.at(0)->end())),
        "1A3300001234567"
        "81A1A8D4840D6202CC371C32CE0576098");
    EXPECT_EQ(text(outputs["avr"]->received.at(0)), "*8D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(text(outputs["avrmlat"]->received.at(0)), "@0000123456788D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(text(outputs["msg"]->received.at(0)), "MSG,4840D6\r\n");

    // SBS: type 1, spare byte, the timestamp's three low bytes least significant first, the frame
    // with its parity field cleared of the CRC, then DLE ETX and the CRC-16 of the payload.
    const Bytes payload = fromHex(
        "0100785634"
        "8D4840D6202CC371C32CE0"
        "000000");
    // The CRC covers the payload only, not the DLE framing.
    const uint16_t crc = crc16(payload.data(), static_cast<uint32_t>(payload.size()));
    Bytes sbs = {0x10, 0x02};
    for (const uint8_t b : payload) {
        sbs.push_back(b);
    }
    sbs.insert(sbs.end(), {0x10, 0x03});
    for (const uint8_t b : {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}) {
        // The high CRC byte goes first, and a CRC byte equal to 0x10 is sent twice, like any DLE
        // inside a frame.
        sbs.insert(sbs.end(), b == 0x10 ? 2 : 1, b);
    }
    const SharedBuffer& sbsBuffer = outputs["sbs10001"]->received.at(0);
    EXPECT_EQ(Bytes(sbsBuffer->begin(), sbsBuffer->end()), sbs);
    // sbs10001 and sbs30006 are separate formats, each with its own buffer of the same bytes.
    EXPECT_EQ(text(outputs["sbs30006"]->received.at(0)), text(sbsBuffer));
}

TEST_F(OutputRouterTest, DecodedFramesGiveNoMsgLineWithoutTheTextWriter) {
    router.setMsgWriter(nullptr);
    process(frame(identification));
    // Without the text writer, the msg output is the only frame output left out.
    EXPECT_EQ(reached(), binaryAndAvr);
}

TEST_F(OutputRouterTest, KeepaliveNullFrameGoesToEveryBeastOutputEachPeriod) {
    router.startKeepalive();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Runs handlers until beastmlat has three keep-alives, with a ten-second limit so a timer that
    // never fires fails the test instead of hanging it.
    while (outputs["beastmlat"]->received.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(50));
    }
    const auto& beast = outputs["beast"]->received;
    ASSERT_GE(beast.size(), 3u);
    for (const auto& buffer : beast) {
        EXPECT_EQ(toHex(Bytes(buffer->begin(), buffer->end())),
                  "1A310000000000000000"
                  "00");
    }
    EXPECT_EQ(reached(), (Names{"beast", "beastmlat"}));
    // Each keep-alive is 11 bytes, counted once for every output that received it.
    EXPECT_EQ(statistics.outputBytes, 11u * (beast.size() + outputs["beastmlat"]->received.size()));

    router.stop();
    io.restart();
    io.run_for(std::chrono::milliseconds(30));
    // After stop the timer is not armed again, so the context runs out of work and stops.
    EXPECT_TRUE(io.stopped()) << "the cycle ends with stop";
}

TEST_F(OutputRouterTest, FatsvLinesAreCopiedToEveryFatsvOutputOnly) {
    auto second = std::make_shared<RecordingOutput>("fatsv2", events);
    router.addOutput(MessageFormat::fatsv, second);
    router.sendFatsv("clock\t1609855387\thexid\t4840D6\n");
    ASSERT_EQ(outputs["fatsv"]->received.size(), 1u);
    ASSERT_EQ(second->received.size(), 1u);
    EXPECT_EQ(text(second->received[0]), "clock\t1609855387\thexid\t4840D6\n");
    EXPECT_EQ(text(outputs["fatsv"]->received[0]), text(second->received[0]));
    // The line is 30 bytes long and went to two outputs.
    EXPECT_EQ(statistics.outputBytes, 2u * 30u);
    EXPECT_EQ(reached(), Names{"fatsv"});
}

TEST_F(OutputRouterTest, AnOutputWhoseSendThrowsLosesOnlyItsOwnBlockOrLine) {
    outputs["avr"]->throwOnSend = true;
    process(frame(identification));
    EXPECT_EQ(log.count("ServerManager: avr send failed: send failed"), 1u);
    // Only avr is missing; the other outputs still got their blocks of the same frame.
    EXPECT_EQ(reached(), (Names{"beast", "sbs10001", "sbs30006", "avrmlat", "msg"}));
    outputs["avr"]->throwOnSend = false;
    // Clearing resets the recordings and statistics; with throwing turned off, avr is reached
    // again.
    clearRecordings();
    process(frame(identification));
    EXPECT_EQ(reached(), everyFrameOutput);

    // A FATSV line: the output after the one that throws still gets its copy.
    auto second = std::make_shared<RecordingOutput>("fatsv2", events);
    router.addOutput(MessageFormat::fatsv, second);
    outputs["fatsv"]->throwOnSend = true;
    router.sendFatsv("clock\t1609855387\thexid\t4840D6\n");
    EXPECT_EQ(log.count("ServerManager: fatsv send failed: send failed"), 1u);
    ASSERT_EQ(second->received.size(), 1u);
    EXPECT_EQ(text(second->received[0]), "clock\t1609855387\thexid\t4840D6\n");
}

// The frames of one handler: one block per format (and one for the mlat-only outputs, with
// only the mlat frames), the frames in order; nothing is sent before the handler is done.
TEST_F(OutputRouterTest, FramesOfOneHandlerLeaveAsOneBlockPerFormatInOrder) {
    process(frame(identification));  // tracks the aircraft
    clearRecordings();
    const std::vector<std::pair<std::string, bool>> frames = {
        {identification, false},
        {test::appendParity("28000A1F", aircraft), true},
        {test::appendParity("20001838", aircraft), false},
        {test::appendParity("5D4840D6", 0), true},
    };
    std::map<std::string, std::string> expected;
    // Each format's expected block is built from getMessageOfType; mlat-only formats take only the
    // mlat frames, and fatsv and msg are checked separately.
    for (const auto& [hex, mlat] : frames) {
        const auto m = frame(hex, mlat);
        for (const FormatInfo& type : formatTable()) {
            if (type.optionText != nullptr && type.format != MessageFormat::fatsv &&
                type.format != MessageFormat::msg && (mlat || !type.mlatOnly)) {
                expected[type.optionText] += text(router.getMessageOfType(*m, ModesData{}, type.format));
            }
        }
        // Nothing is polled in this loop, so all four frames build up in the blocks.
        router.route(*m, decoded);
    }
    EXPECT_TRUE(reached().empty()) << "sent only once the handler is done";
    EXPECT_EQ(statistics.outputByteCalls, 0) << "counted only once the handler is done";
    io.poll();

    EXPECT_EQ(reached(), everyMlatOutput);
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(outputs[name]->received.size(), 1u);
        EXPECT_EQ(text(outputs[name]->received[0]), bytes);
    }
    EXPECT_EQ(text(outputs["msg"]->received.at(0)),
              "MSG,4840D6\r\nMSG,4840D6\r\nMSG,4840D6\r\nMSG,4840D6\r\n");
    // msgmlat gets lines only for the two mlat frames.
    EXPECT_EQ(text(outputs["msgmlat"]->received.at(0)), "MSG,4840D6\r\nMSG,4840D6\r\n");
    EXPECT_EQ(statistics.outputByteCalls, 1) << "the handler's frames in one call";
}

TEST_F(OutputRouterTest, BytesRoutedBeforeAStopAreCounted) {
    process(frame(identification));
    const uint64_t frameBytes = statistics.outputBytes;
    ASSERT_GT(frameBytes, 0u);
    clearRecordings();
    // This frame is still unflushed in its block when stop runs; its bytes are counted anyway and
    // match the first frame's count.
    router.route(*frame(identification), decoded);
    router.stop();
    EXPECT_EQ(statistics.outputBytes, frameBytes);
}

TEST_F(OutputRouterTest, AFullBlockLeavesAtOnceWithinTheHandler) {
    const std::string line = text(frame(identification)->toAvr());
    std::string expected;
    // Routes without polling until the avr block reaches blockBytes and leaves inside route
    // itself; the assertion ends the loop if that never happens.
    while (outputs["avr"]->received.empty()) {
        ASSERT_LT(expected.size(), OutputRouter::blockBytes + line.size()) << "the block never left";
        router.route(*frame(identification), decoded);
        expected += line;
    }
    EXPECT_GE(outputs["avr"]->received[0]->size(), OutputRouter::blockBytes);
    // One more frame starts a new block, which only the posted flush sends.
    router.route(*frame(identification), decoded);
    expected += line;
    io.poll();
    ASSERT_EQ(outputs["avr"]->received.size(), 2u);
    EXPECT_EQ(outputs["avr"]->received[1]->size(), line.size()) << "the rest with the posted flush";
    // Joined together, the two buffers hold every line in order, with none lost or repeated at the
    // block edge.
    EXPECT_TRUE(outputs["avr"]->stream() == expected);
}

// A UDP output sends a datagram per buffer: it gets every frame on its own, at once; the mlat
// flag still chooses its frames.
TEST_F(OutputRouterTest, OutputsThatTakeSingleFramesGetOneBufferPerFrame) {
    std::map<std::string, std::shared_ptr<RecordingOutput>> single;
    for (const auto& [name, format, mlat] : {std::tuple{"udp beast", MessageFormat::beast, false},
                                             std::tuple{"udp beastmlat", MessageFormat::beast, true},
                                             std::tuple{"udp avr", MessageFormat::avr, false}}) {
        auto output = std::make_shared<RecordingOutput>(name, events);
        output->singleFrames = true;
        output->mlat = mlat;
        router.addOutput(format, output);
        single[name] = output;
    }
    const std::vector<std::pair<std::string, bool>> frames = {
        {identification, false}, {test::appendParity("5D4840D6", 0), true}, {identification, false}};
    for (const auto& [hex, mlat] : frames) {
        router.route(*frame(hex, mlat), decoded);
    }
    // These counts are read before io.poll, so the single-frame outputs got their buffers inside
    // route.
    ASSERT_EQ(single["udp beast"]->received.size(), 3u) << "at once, without waiting for the flush";
    ASSERT_EQ(single["udp beastmlat"]->received.size(), 1u);
    ASSERT_EQ(single["udp avr"]->received.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each buffer holds exactly one frame's beast or AVR form, in routing order.
        const auto m = frame(frames[i].first);
        EXPECT_EQ(text(single["udp beast"]->received[i]), text(m->toBeast()));
        EXPECT_EQ(text(single["udp avr"]->received[i]), text(m->toAvr()));
    }
    // The mlat-only UDP output got only the second frame, the one routed as mlat.
    EXPECT_EQ(text(single["udp beastmlat"]->received[0]), text(frame(frames[1].first)->toBeast()));
    io.poll();
    EXPECT_EQ(single["udp beast"]->received.size(), 3u) << "no block for them";
    // The block output gets one buffer of its own for the whole handler.
    EXPECT_EQ(outputs["beast"]->received.size(), 1u);
}

// The keep-alive frame goes through the blocks: behind the frames pending, before the later
// ones; the mlat-only outputs and the single-frame outputs get it too.
TEST_F(OutputRouterTest, KeepaliveStaysInOrderWithTheFrames) {
    auto udp = std::make_shared<RecordingOutput>("udp beast", events);
    udp->singleFrames = true;
    router.addOutput(MessageFormat::beast, udp);
    // The keep-alive is 1A 31 followed by nine zero bytes, 11 bytes in all.
    const std::string keepalive = text(toBuffer(std::string("\x1A\x31\0\0\0\0\0\0\0\0\0", 11)));
    const std::string first = text(frame(identification)->toBeast());
    const std::string second = text(frame(test::appendParity("5D4840D6", 0))->toBeast());

    router.route(*frame(identification), decoded);
    router.sendKeepalive();
    router.route(*frame(test::appendParity("5D4840D6", 0)), decoded);
    io.poll();

    // The keep-alive sits between the two frames, just as it was sent between their routes.
    EXPECT_EQ(outputs["beast"]->stream(), first + keepalive + second);
    // beastmlat takes none of these non-mlat frames, so it holds only the keep-alive.
    EXPECT_EQ(outputs["beastmlat"]->stream(), keepalive);
    ASSERT_EQ(udp->received.size(), 3u);
    EXPECT_EQ(text(udp->received[1]), keepalive);
    EXPECT_EQ(udp->stream(), first + keepalive + second);
}

// A frame without a form in a format (a BaseStation line has no binary form) is logged at DEBUG
// for each format that misses it.
TEST_F(OutputRouterTest, MissingFormsAreLoggedAtDebug) {
    const std::string line = "MSG,8,1,1,4840D6,1,,,,,,,,,,,,,,,,";
    process(message(MessageFormat::msg, Bytes(line.begin(), line.end())));
    // Each binary and AVR format logs exactly one DEBUG line for the form it lacks.
    for (const char* format : {"beast", "sbs10001", "sbs30006", "avr", "avrmlat"}) {
        EXPECT_EQ(
            log.count(std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                      format),
            1u);
    }
}

}  // namespace
}  // namespace vantrel

// The program's text outputs: a generated stream fed into an inServer port gives a msg consumer
// one "MSG" line per accepted frame that decodes into a transmission type, and fatsv consumers
// the aircraft summary lines once enough seconds of frames have arrived.
#include "core/TextAppend.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/SbsMsgWriter.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::endsWith;
using test::lineEnding;
using test::TcpTestClient;
using test::VantrelProcess;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "bytes after the last line end";
    return lines;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
        out.push_back(line.substr(start, comma - start));
    }
    out.push_back(line.substr(start));
    return out;
}

// What the "MSG" line of an AVR frame line ("*hex;") starts with: "MSG,<type>,0,0,<address>,0,";
// empty when the frame gives no line (not decoded, or no transmission type).
std::string expectedHead(ModesDecoder& decoder, const std::string& avrLine) {
    std::vector<uint8_t> frame((avrLine.size() - 2) / 2);
    hexToBytes(avrLine.data() + 1, frame.data(), static_cast<uint32_t>(frame.size()));
    Message message;
    message.data = frame.data();
    message.length = static_cast<uint32_t>(frame.size());
    message.receiveTime = 1;
    ModesData data;
    if (!decoder.decode(message, data) || SbsMsgWriter::transmissionType(data) == 0) {
        return {};
    }
    std::string head = "MSG," + std::to_string(SbsMsgWriter::transmissionType(data)) + ",0,0,";
    appendHex(head, data.icao, 6);
    head += ",0,";
    return head;
}

// The program with one inServer port and two outServer outputs, each with one consumer connected.
class TextOutputTest : public ::testing::Test {
  protected:
    void start(const std::string& firstFormat, const std::string& secondFormat) {
        const uint16_t ports[2] = {test::freeTcpPort(), test::freeTcpPort()};
        const std::string names[2] = {firstFormat + ":" + std::to_string(ports[0]),
                                      secondFormat + ":" + std::to_string(ports[1])};
        vantrel.emplace(std::vector<std::string>{"--inServer", std::to_string(in), "--outServer", names[0],
                                                 "--outServer", names[1]});
        ASSERT_TRUE(vantrel->waitForLine(lineEnding("inServer(" + std::to_string(in) + ") started")))
            << vantrel->output();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(consumers[i].connect(ports[i]));
            ASSERT_TRUE(vantrel->waitForLine(
                lineEnding("outServer(" + names[i] +
                           ") 127.0.0.1:" + std::to_string(consumers[i].localPort()) + " connected")))
                << vantrel->output();
        }
        ASSERT_TRUE(feeder.connect(in));
    }

    const uint16_t in = test::freeTcpPort();
    std::optional<VantrelProcess> vantrel;
    TcpTestClient consumers[2];
    TcpTestClient feeder;
};

TEST_F(TextOutputTest, OneLinePerDecodableFrame) {
    ASSERT_NO_FATAL_FAILURE(start("avr", "msg"));
    TcpTestClient& avrConsumer = consumers[0];
    TcpTestClient& msgConsumer = consumers[1];

    // The generated stream, then a Mode A/C reply that marks its end on the avr output.
    constexpr size_t frameCount = 10000;  // about 1 MB of lines: far below the output queue bound
    tools::StreamGenerator generator(7);
    std::string wire = generator.stream(frameCount, MessageFormat::beast);
    const ModesMessage endMark = test::modeAcReply(0x7FF0);
    tools::StreamGenerator::appendWire(endMark, MessageFormat::beast, wire);
    const std::string avrEnd = test::text(endMark.toAvr());

    std::string avrReceived;
    std::thread avrReader([&] {
        avrReceived =
            avrConsumer.readUntil([&](const std::string& data) { return endsWith(data, avrEnd); }, 120s);
    });
    const bool sent = feeder.send(wire);
    avrReader.join();
    ASSERT_TRUE(sent);
    ASSERT_TRUE(endsWith(avrReceived, avrEnd)) << "the avr consumer missed the end of the feed";

    // Every frame that reached the outputs and decodes into a transmission type gives one line,
    // in the same order.
    ModesDecoder decoder;
    std::vector<std::string> heads;
    for (const std::string& line : splitLines(avrReceived)) {
        if (std::string head = expectedHead(decoder, line); !head.empty()) {
            heads.push_back(std::move(head));
        }
    }
    ASSERT_GT(heads.size(), frameCount / 2);
    const std::string msgReceived = msgConsumer.readUntil(
        [&](const std::string& data) {
            return static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) >= heads.size();
        },
        60s);
    const std::vector<std::string> lines = splitLines(msgReceived);
    ASSERT_EQ(lines.size(), heads.size());

    const std::regex dateTime(R"(\d{4}/\d{2}/\d{2})"), time(R"(\d{2}:\d{2}:\d{2}\.\d{3})");
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> f = fields(lines[i]);
        ASSERT_EQ(f.size(), 22u) << lines[i];
        ASSERT_EQ(lines[i].rfind(heads[i], 0), 0u) << lines[i] << " expected " << heads[i];
        ASSERT_TRUE(std::regex_match(f[6], dateTime) && std::regex_match(f[7], time)) << lines[i];
        ASSERT_TRUE(f[6] == f[8] && f[7] == f[9]) << lines[i];
    }

    test::expectCleanStop(*vantrel);
}

// Two fatsv outputs share the one FATSV producer: both receive the same lines. A line needs at
// least 5 seconds of frames from its aircraft, so the feed is paced over several seconds.
TEST_F(TextOutputTest, FatsvLinesReachEveryFatsvOutput) {
    ASSERT_NO_FATAL_FAILURE(start("fatsv", "fatsv"));

    // A chunk of frames about every second until the first consumer has a whole line.
    tools::StreamGenerator generator(11);
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    std::string received;
    while (received.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(feeder.send(generator.stream(200, MessageFormat::beast)));
        received += consumers[0].readUntil([](const std::string& data) { return !data.empty(); }, 1s);
    }
    ASSERT_NE(received.find('\n'), std::string::npos) << "no FATSV line in 40 seconds";
    received.resize(received.rfind('\n') + 1);

    const std::string atSecond =
        consumers[1].readUntil([&](const std::string& data) { return data.size() >= received.size(); }, 10s);
    EXPECT_EQ(atSecond.substr(0, received.size()), received);
    const std::regex fatsvLine(R"(clock\t\d+\thexid\t[0-9A-F]{1,6}(\t[A-Za-z]+\t[^\t\n]+)*\n)");
    for (size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_TRUE(std::regex_match(received.substr(start, end - start + 1), fatsvLine))
            << received.substr(start, end - start + 1);
    }

    test::expectCleanStop(*vantrel);
}

}  // namespace
}  // namespace vantrel

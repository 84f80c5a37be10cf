// SBS binary outputs of the real program: an sbs10001 port plays an SBS-3 receiver (its clients
// log in first, and then get the frames a beast consumer gets), an sbs30006 port sends the same
// frames without a login.
#include "pipeline/ModesBeastDemultiplexor.h"
#include "pipeline/ModesSbsDemultiplexor.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/frames/SbsLoginBytes.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::escapeRegex;
using test::sessionLine;
using test::TcpTestClient;
using test::text;
using test::VantrelProcess;

// The end of the feed: a Mode A/C reply (it passes every filter) that no generated frame has.
ModesMessage lastFrame() {
    ModesMessage m;
    m.format = MessageFormat::beast;
    m.timestamp = {0, 0, 0, 0xFE, 0xFE, 0xFE};
    m.data.assign({0xFF, 0xFE});
    return m;
}

// The reply and the low 24 bits of the timestamp: what an SBS frame keeps of a Beast frame.
std::string sbsKey(const ModesMessage& m) {
    std::string key(m.timestamp.begin() + 3, m.timestamp.end());
    key.append(m.data.begin(), m.data.end());
    return key;
}

std::string readFeed(TcpTestClient& client, const std::string& lastBytes) {
    return client.readUntil(
        [&](const std::string& data) { return data.find(lastBytes) != std::string::npos; }, 30s);
}

TEST(SbsOutputTest, LoggedInClientsGetTheFramesOfABeastConsumer) {
    const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort(), sbs3 = test::freeTcpPort(),
                   sbs = test::freeTcpPort();
    const std::string sbs3Name = "outServer(sbs10001:" + std::to_string(sbs3) + ")";
    VantrelProcess vantrel({"--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(beast),
                            "--outServer", "sbs10001:" + std::to_string(sbs3), "--outServer",
                            "sbs30006:" + std::to_string(sbs)});
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
        << vantrel.output();

    TcpTestClient beastConsumer, receiver, silent, plainSbs;
    ASSERT_TRUE(beastConsumer.connect(beast));
    ASSERT_TRUE(plainSbs.connect(sbs));
    ASSERT_TRUE(silent.connect(sbs3));
    ASSERT_TRUE(vantrel.waitForLine(sessionLine(sbs3Name, silent, "connected"))) << vantrel.output();
    ASSERT_TRUE(receiver.connect(sbs3));
    ASSERT_TRUE(receiver.send(test::sbsLoginBytes()));
    // The program sends its login request twice, as it does towards a real receiver: each one is
    // answered.
    const std::string loginLine = sessionLine(sbs3Name, receiver, "SBS-3 LOGIN");
    ASSERT_TRUE(vantrel.waitForLine(loginLine)) << vantrel.output();
    const auto lines = vantrel.lines();
    const size_t firstLogin = std::find_if(lines.begin(), lines.end(),
                                           [&](const std::string& line) {
                                               return std::regex_search(line, std::regex(loginLine));
                                           }) -
                              lines.begin();
    ASSERT_TRUE(vantrel.waitForLine(loginLine, 10s, firstLogin + 1)) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("outServer(sbs30006:" + std::to_string(sbs) + ")") +
                                    " 127\\.0\\.0\\.1:[0-9]+ connected"));
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("outServer(beast:" + std::to_string(beast) + ")") +
                                    " 127\\.0\\.0\\.1:[0-9]+ connected"));

    tools::StreamGenerator generator(21);
    std::string feed = generator.stream(3000, MessageFormat::beast);
    tools::StreamGenerator::appendWire(lastFrame(), MessageFormat::beast, feed);
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(feed));

    const std::string beastBytes = readFeed(beastConsumer, text(lastFrame().toBeast()));
    const std::string lastSbs = text(lastFrame().toSbs());
    const std::string sbs3Bytes = readFeed(receiver, lastSbs);
    const std::string sbsBytes = readFeed(plainSbs, lastSbs);

    const auto beastOut = test::cutFrames<ModesBeastDemultiplexor>(beastBytes);
    ASSERT_GT(beastOut.size(), 1000u);
    const auto sbs3Out = test::cutFrames<ModesSbsDemultiplexor>(sbs3Bytes);
    ASSERT_EQ(sbs3Out.size(), beastOut.size());
    for (size_t i = 0; i < beastOut.size(); ++i) {
        ASSERT_EQ(sbsKey(*sbs3Out[i]), sbsKey(*beastOut[i])) << "frame " << i;
    }
    // The sbs10001 client got its two answers first, then exactly the sbs30006 stream.
    ASSERT_GT(sbs3Bytes.size(), sbsBytes.size());
    EXPECT_TRUE(sbs3Bytes.substr(sbs3Bytes.size() - sbsBytes.size()) == sbsBytes);
    EXPECT_EQ(test::cutFrames<ModesSbsDemultiplexor>(sbs3Bytes.substr(0, sbs3Bytes.size() - sbsBytes.size()))
                  .size(),
              0u);

    // The client that never logged in got nothing while the feed went to every other consumer.
    EXPECT_TRUE(silent.read(1, 200ms).empty());

    test::expectCleanStop(vantrel);
}

// A second program logs into the first one's sbs10001 port with inConnect, as into an SBS-3
// receiver, and passes on what it reads: of the frames the first program's beast consumer gets,
// those that its own filters accept (every Mode A/C reply among them), in the same order.
TEST(SbsOutputTest, AnotherVantrelLogsInThroughInConnectAndRelaysTheFeed) {
    const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort(), sbs3 = test::freeTcpPort(),
                   relay = test::freeTcpPort();
    VantrelProcess first({"--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(beast),
                          "--outServer", "sbs10001:" + std::to_string(sbs3)});
    ASSERT_TRUE(first.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
        << first.output();
    const std::string address = "127.0.0.1:" + std::to_string(sbs3);
    VantrelProcess second({"--inConnect", address, "--outServer", "beast:" + std::to_string(relay)});
    const std::string inName = "inConnect(" + address + ")";
    ASSERT_TRUE(second.waitForLine(test::lineEnding(inName + " SBS-3 LOGIN OK"))) << second.output();
    EXPECT_TRUE(second.waitForLine(
        test::lineEnding("INFO     SBS-3 S/N:VT0001   FW version: 1300 FPGA: 2.05 UI Version: 1.07")));
    EXPECT_TRUE(second.waitForLine(test::lineEnding(inName + " SBS data stream detected")));
    EXPECT_TRUE(first.waitForLine(escapeRegex("outServer(sbs10001:" + std::to_string(sbs3) + ")") +
                                  " 127\\.0\\.0\\.1:[0-9]+ SBS-3 LOGIN$"));

    TcpTestClient beastConsumer, relayConsumer;
    ASSERT_TRUE(beastConsumer.connect(beast));
    ASSERT_TRUE(relayConsumer.connect(relay));
    ASSERT_TRUE(first.waitForLine(
        sessionLine("outServer(beast:" + std::to_string(beast) + ")", beastConsumer, "connected")));
    ASSERT_TRUE(second.waitForLine(
        sessionLine("outServer(beast:" + std::to_string(relay) + ")", relayConsumer, "connected")));

    tools::StreamGenerator generator(33);
    std::string feed;
    for (uint16_t i = 0; i < 2000; ++i) {
        tools::StreamGenerator::appendWire(generator.next(), MessageFormat::beast, feed);
        if (i % 10 == 0) {
            feed += text(test::modeAcReply(static_cast<uint16_t>(0x0400 + i / 10)).toBeast());
        }
    }
    tools::StreamGenerator::appendWire(lastFrame(), MessageFormat::beast, feed);
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(feed));

    const std::string lastBeast = text(lastFrame().toBeast());
    const auto firstOut = test::cutFrames<ModesBeastDemultiplexor>(readFeed(beastConsumer, lastBeast));
    const auto relayed = test::cutFrames<ModesBeastDemultiplexor>(readFeed(relayConsumer, lastBeast));
    EXPECT_GT(relayed.size(), firstOut.size() / 2);
    size_t next = 0;
    for (const auto& frame : relayed) {
        while (next < firstOut.size() && sbsKey(*firstOut[next]) != sbsKey(*frame)) {
            ++next;
        }
        ASSERT_LT(next, firstOut.size()) << "a relayed frame the first program did not send, or out of order";
        ++next;
    }
    const auto modeAcCount = [](const std::vector<ModesMessagePtr>& frames) {
        return std::count_if(frames.begin(), frames.end(), [](const auto& f) { return f->data.size() == 2; });
    };
    EXPECT_GE(modeAcCount(firstOut), 201);  // the generator makes Mode A replies too
    EXPECT_EQ(modeAcCount(relayed), modeAcCount(firstOut));

    for (VantrelProcess* vantrel : {&second, &first}) {
        test::expectCleanStop(*vantrel);
    }
}

}  // namespace
}  // namespace vantrel

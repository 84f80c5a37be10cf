// The program's UDP transports: feeders sending datagrams to an inServerUdp port, and
// outConnectUdp targets that get one datagram per frame.
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/UdpTestSocket.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::endsWith;
using test::lineEnding;
using test::lineIndex;
using test::modeAcReply;
using test::TcpTestClient;
using test::text;
using test::UdpTestSocket;
using test::VantrelProcess;

// Two senders to one port, each with a frame split over two datagrams and sent crosswise: each
// sender has its own session, named after it, whose decoder joins its own halves.
TEST(UdpTest, EachSenderIsItsOwnSessionUntilTheProgramStops) {
    const uint16_t in = test::freeUdpPort(), beast = test::freeTcpPort();
    VantrelProcess vantrel(
        {"--inServerUdp", std::to_string(in), "--outServer", "beast:" + std::to_string(beast)});
    const std::string inName = "inServerUdp(" + std::to_string(in) + ")";
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(inName + " started"))) << vantrel.output();
    TcpTestClient consumer;
    ASSERT_TRUE(consumer.connect(beast));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(std::to_string(consumer.localPort()) + " connected")));

    UdpTestSocket senders[2];
    std::string names[2], frames[2];
    for (int s = 0; s < 2; ++s) {
        names[s] = inName + " 127.0.0.1:" + std::to_string(senders[s].port());
        frames[s] = text(modeAcReply(static_cast<uint16_t>(0x0100 + s)).toBeast());
    }
    ASSERT_TRUE(senders[0].sendTo(in, frames[0].substr(0, 5)));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(names[0] + " connected"))) << vantrel.output();
    ASSERT_TRUE(senders[1].sendTo(in, frames[1].substr(0, 7)));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(names[1] + " connected"))) << vantrel.output();
    ASSERT_TRUE(senders[0].sendTo(in, frames[0].substr(5)));
    ASSERT_TRUE(senders[1].sendTo(in, frames[1].substr(7)));
    EXPECT_EQ(consumer.read(frames[0].size() + frames[1].size()), frames[0] + frames[1]);

    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    const std::vector<std::string> lines = vantrel.lines();
    const size_t stopped = lineIndex(lines, "INFO     " + inName + " stopped");
    ASSERT_LT(stopped, lines.size()) << vantrel.output();
    for (const std::string& name : names) {
        EXPECT_LT(lineIndex(lines, "INFO     " + name + " disconnected"), stopped) << vantrel.output();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const auto& l) { return endsWith(l, name + " connected"); }),
                  1);
    }
    EXPECT_TRUE(endsWith(lines.back(), "INFO     Closed successfully")) << vantrel.output();
}

TEST(UdpTest, ASilentSenderIsDropped) {
    const uint16_t in = test::freeUdpPort();
    VantrelProcess vantrel({"--inServerUdp", std::to_string(in)}, {{"VANTREL_TEST_UDP_IDLE_SECONDS", "1"}});
    const std::string inName = "inServerUdp(" + std::to_string(in) + ")";
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(inName + " started"))) << vantrel.output();
    UdpTestSocket sender;
    const std::string name = inName + " 127.0.0.1:" + std::to_string(sender.port());
    ASSERT_TRUE(sender.sendTo(in, text(modeAcReply(0x0200).toBeast())));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(name + " connected"))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(name + " disconnected"))) << vantrel.output();
    // Counted before the datagram goes: its " connected" line may be read at once.
    const size_t from = vantrel.lineCount();
    ASSERT_TRUE(sender.sendTo(in, text(modeAcReply(0x0201).toBeast())));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(name + " connected"), VantrelProcess::defaultTimeout, from));
    test::expectCleanStop(vantrel);
}

// Three UDP outputs of one feed: a working target gets one datagram per frame with the frame's
// exact AVR line; a host that does not resolve and a target the system refuses are retried
// after their wait without disturbing the others.
TEST(UdpTest, EveryFrameIsOneDatagramAndFailingTargetsAreRetried) {
    const uint16_t in = test::freeTcpPort();
    UdpTestSocket target;
    const std::string port = std::to_string(target.port());
    const std::string good = "outConnectUdp(avr:127.0.0.1:" + port + ")";
    // A label of 64 characters is longer than a host name may have: the resolver refuses the name
    // without asking the network.
    const std::string unresolvable(64, 'a');
    const std::string unresolved = "outConnectUdp(avr:" + unresolvable + ":" + port + ")";
    const std::string refused = "outConnectUdp(avr:127.255.255.255:" + port + ")";
    VantrelProcess vantrel(
        {"--inServer", std::to_string(in), "--outConnectUdp", "avr:127.0.0.1:" + port, "--outConnectUdp",
         "avr:" + unresolvable + ":" + port, "--outConnectUdp", "avr:127.255.255.255:" + port},
        {{"VANTREL_TEST_UDP_OUTPUT_RETRY_SECONDS", "1"}});
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(good + " start sending"))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(refused + " start sending"))) << vantrel.output();

    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    std::vector<std::string> lines;
    std::string feed;
    for (uint16_t i = 0; i < 50; ++i) {
        const ModesMessage frame = modeAcReply(static_cast<uint16_t>(0x0300 + i));
        feed += text(frame.toBeast());
        lines.push_back(text(frame.toAvr()));
    }
    ASSERT_TRUE(feeder.send(feed));
    for (const std::string& line : lines) {
        const auto datagram = target.receive();
        ASSERT_TRUE(datagram.has_value()) << vantrel.output();
        EXPECT_EQ(*datagram, line);
    }

    ASSERT_TRUE(vantrel.waitForLine(lineEnding("ERROR    " + refused + " write Permission denied")))
        << vantrel.output();
    const size_t afterError = lineIndex(vantrel.lines(), refused + " write Permission denied") + 1;
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(refused + " try resolve in 1 seconds")));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(refused + " start sending"), VantrelProcess::defaultTimeout,
                                    afterError))
        << vantrel.output();

    const std::string cannotResolve =
        "ERROR    " + unresolved + " can't resolve host " + unresolvable + " Host not found (authoritative)";
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(cannotResolve))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(unresolved + " try resolve in 1 seconds")));
    const size_t afterFirstTry = lineIndex(vantrel.lines(), cannotResolve) + 1;
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(cannotResolve), VantrelProcess::defaultTimeout, afterFirstTry))
        << vantrel.output();

    // The recovered output fails again on the next frame; the working one goes on.
    const ModesMessage last = modeAcReply(0x03FF);
    ASSERT_TRUE(feeder.send(text(last.toBeast())));
    EXPECT_EQ(target.receive(), text(last.toAvr()));
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(refused + " write Permission denied"),
                                    VantrelProcess::defaultTimeout, afterError))
        << vantrel.output();
    test::expectCleanStop(vantrel);
}

}  // namespace
}  // namespace vantrel

// The program as a mixer: feeders push Beast streams into an inServer port, consumers read the
// accepted frames from beast and avr outServer ports; a port full of idle connections still
// takes a real feeder.
#include "pipeline/ModesBeastDemultiplexor.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::endsWith;
using test::escapeRegex;
using test::sessionLine;
using test::TcpTestClient;
using test::text;
using test::VantrelProcess;

// The last frame of a feeder: a Mode A/C reply (it passes every filter) with a reply that no
// generated frame has, so that a consumer knows every earlier frame of that feeder has passed.
ModesMessage sentinel(uint8_t feeder) {
    ModesMessage m;
    m.format = MessageFormat::beast;
    m.timestamp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, static_cast<uint8_t>(0xF0 + feeder)};
    m.signal = 0x7F;
    m.data.assign({0xFF, static_cast<uint8_t>(0xF0 + feeder)});
    return m;
}

// Timestamp, signal and reply: what identifies a fed frame.
std::string frameKey(const ModesMessage& m) {
    std::string key(m.timestamp.begin(), m.timestamp.end());
    key += static_cast<char>(m.signal);
    key.append(m.data.begin(), m.data.end());
    return key;
}

// Runs the consumer's read in a thread until every end mark (both feeders' last frames) arrived.
struct Consumer {
    Consumer(uint16_t port, std::vector<std::string> endMarks) : endMarks(std::move(endMarks)) {
        EXPECT_TRUE(client.connect(port));
    }
    void startReading() {
        reader = std::thread([this] {
            std::vector<bool> found(endMarks.size());
            size_t searched = 0;
            received = client.readUntil(
                [&](const std::string& data) {
                    for (size_t i = 0; i < endMarks.size(); ++i) {
                        const size_t from =
                            searched >= endMarks[i].size() ? searched - endMarks[i].size() + 1 : 0;
                        found[i] = found[i] || data.find(endMarks[i], from) != std::string::npos;
                    }
                    searched = data.size();
                    seen = static_cast<size_t>(std::count(found.begin(), found.end(), true));
                    return seen == endMarks.size();
                },
                120s);
        });
    }
    void join() { reader.join(); }

    TcpTestClient client;
    std::vector<std::string> endMarks;
    size_t seen = 0;
    std::string received;
    std::thread reader;
};

// Two feeders at once on one inServerId port; two beast consumers on one port, and three avr
// consumers on two ports, all connected before the feed starts. Every consumer of a format gets
// the same bytes; the beast and avr streams carry the same frames; every frame is whole and is
// one of the fed frames, each feeder's in order.
TEST(MixerTest, FeedersToConsumersOfEveryFormat) {
    const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort(), avrA = test::freeTcpPort(),
                   avrB = test::freeTcpPort();
    VantrelProcess vantrel({"--inServerId", std::to_string(in) + ":north", "--outServer",
                            "beast:" + std::to_string(beast), "--outServer", "avr:" + std::to_string(avrA),
                            "--outServer", "avr:" + std::to_string(avrB)});
    const std::string inName = "inServer(" + std::to_string(in) + ":north)";
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex(inName + " started"))) << vantrel.output();

    const std::vector<std::string> beastMarks{text(sentinel(0).toBeast()), text(sentinel(1).toBeast())};
    const std::vector<std::string> avrMarks{text(sentinel(0).toAvr()), text(sentinel(1).toAvr())};
    std::vector<std::unique_ptr<Consumer>> consumers;
    const std::vector<std::pair<uint16_t, std::string>> ports{
        {beast, "beast"}, {beast, "beast"}, {avrA, "avr"}, {avrA, "avr"}, {avrB, "avr"}};
    for (const auto& [port, format] : ports) {
        consumers.push_back(std::make_unique<Consumer>(port, format == "beast" ? beastMarks : avrMarks));
        const std::string server = "outServer(" + format + ":" + std::to_string(port) + ")";
        ASSERT_TRUE(vantrel.waitForLine(sessionLine(server, consumers.back()->client, "connected")))
            << vantrel.output();
        consumers.back()->startReading();
    }

    constexpr size_t framesPerFeeder = 50000;
    std::vector<ModesMessage> fed[2];
    std::string wire[2];
    TcpTestClient feeders[2];
    for (uint8_t f = 0; f < 2; ++f) {
        tools::StreamGenerator generator(100 + f);
        for (size_t i = 0; i < framesPerFeeder; ++i) {
            fed[f].push_back(generator.next());
            tools::StreamGenerator::appendWire(fed[f].back(), MessageFormat::beast, wire[f]);
        }
        fed[f].push_back(sentinel(f));
        tools::StreamGenerator::appendWire(fed[f].back(), MessageFormat::beast, wire[f]);
        ASSERT_TRUE(feeders[f].connect(in));
    }
    std::thread senders[2];
    for (int f = 0; f < 2; ++f) {
        senders[f] = std::thread([&, f] { EXPECT_TRUE(feeders[f].send(wire[f])); });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    for (const auto& consumer : consumers) {
        consumer->join();
        ASSERT_EQ(consumer->seen, 2u) << "a consumer missed the end of the feed";
    }
    for (const TcpTestClient& feeder : feeders) {
        EXPECT_TRUE(vantrel.waitForLine(sessionLine(inName, feeder, "connected")));
        EXPECT_TRUE(vantrel.waitForLine(sessionLine(inName, feeder, "BEAST data stream detected")));
    }

    // Same bytes for every consumer of a format, and the same frames in both formats.
    EXPECT_TRUE(consumers[0]->received == consumers[1]->received);
    EXPECT_TRUE(consumers[2]->received == consumers[3]->received);
    EXPECT_TRUE(consumers[2]->received == consumers[4]->received);
    const std::vector<ModesMessagePtr> out = test::cutFrames<ModesBeastDemultiplexor>(consumers[0]->received);
    std::string asAvr;
    for (const auto& frame : out) {
        asAvr += text(frame->toAvr());
    }
    EXPECT_TRUE(asAvr == consumers[2]->received);

    // Each frame is a fed frame; each feeder's frames keep their order; nearly all pass the filter.
    std::unordered_map<std::string, std::pair<int, size_t>> origin;  // frame -> feeder, index
    for (int f = 0; f < 2; ++f) {
        for (size_t i = 0; i < fed[f].size(); ++i) {
            origin.emplace(frameKey(fed[f][i]), std::make_pair(f, i));
        }
    }
    size_t foreign = 0, outOfOrder = 0;
    size_t next[2] = {0, 0};
    for (const auto& frame : out) {
        const auto found = origin.find(frameKey(*frame));
        if (found == origin.end()) {
            ++foreign;
            continue;
        }
        const auto [f, index] = found->second;
        outOfOrder += index < next[f];
        next[f] = index + 1;
    }
    EXPECT_EQ(foreign, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(next[0], fed[0].size());
    EXPECT_EQ(next[1], fed[1].size());
    EXPECT_GT(out.size(), 2 * framesPerFeeder * 9 / 10);

    // A consumer that leaves is noticed.
    const std::string leaving =
        sessionLine("outServer(avr:" + std::to_string(avrB) + ")", consumers[4]->client, "disconnected");
    consumers[4]->client.close();
    EXPECT_TRUE(vantrel.waitForLine(leaving)) << vantrel.output();

    test::expectCleanStop(vantrel);
}

// Raises this process's file handle limit (which the program inherits) to at least `needed`;
// false when the hard limit is below it.
bool raiseFileHandleLimit(rlim_t needed) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < needed) {
        return false;
    }
    limit.rlim_cur = std::max(limit.rlim_cur, needed);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Connections that never send a frame, 64 from each of sixteen addresses (each address's share),
// fill the feed port. A receiver that connects then is refused until they have been silent for
// the idle period (shortened to a second), and then takes the place of the one silent longest:
// its frames reach a consumer, and of the idle connections exactly that one was closed.
TEST(MixerTest, AFullFeedPortMakesRoomForARealFeeder) {
    constexpr size_t addresses = 16, share = 64;
    // This process and the program each hold one end of every connection, and a few files more.
    if (!raiseFileHandleLimit(addresses * share + 256)) {
        GTEST_SKIP() << "the hard limit on file handles is below what a full port needs";
    }
    const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort();
    VantrelProcess vantrel(
        {"--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(beast)},
        {{"VANTREL_TEST_FEEDER_IDLE_SECONDS", "1"}});
    const std::string inName = "inServer(" + std::to_string(in) + ")";
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex(inName + " started"))) << vantrel.output();
    TcpTestClient consumer;
    ASSERT_TRUE(consumer.connect(beast));
    ASSERT_TRUE(vantrel.waitForLine(
        sessionLine("outServer(beast:" + std::to_string(beast) + ")", consumer, "connected")))
        << vantrel.output();

    std::vector<std::unique_ptr<TcpTestClient>> idle;
    for (size_t a = 0; a < addresses; ++a) {
        for (size_t i = 0; i < share; ++i) {
            idle.push_back(std::make_unique<TcpTestClient>());
            idle.back()->setSourceAddress(static_cast<uint8_t>(2 + a));
            ASSERT_TRUE(idle.back()->connect(in)) << "127.0.0." << 2 + a;
        }
    }

    // The receiver tries again while it is refused: its frame then never arrives.
    const std::string frame = text(sentinel(0).toBeast());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    TcpTestClient receiver;
    std::string received;
    while (received.find(frame) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(receiver.connect(in));
        receiver.send(frame);
        received += consumer.readUntil(
            [&frame](const std::string& data) { return data.find(frame) != std::string::npos; }, 2s);
    }
    ASSERT_NE(received.find(frame), std::string::npos) << "the receiver never got in";
    size_t closed = 0;
    for (auto& connection : idle) {
        connection->read(1, 0ms);
        closed += connection->peerClosed();
    }
    EXPECT_EQ(closed, 1u);

    test::expectCleanStop(vantrel);
}

// A port taken by another program: the program names the listener and the bind in an ERROR
// line and ends with status 1.
TEST(MixerTest, BusyPortEndsTheProgramNamingTheBind) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor other(io, {boost::asio::ip::tcp::v4(), test::freeTcpPort()});
    const std::string port = std::to_string(other.local_endpoint().port());
    const struct {
        std::vector<std::string> arguments;
        std::string name;
    } cases[] = {
        {{"--inServer", port}, "inServer(" + port + ")"},
        {{"--inServer", std::to_string(test::freeTcpPort()), "--outServer", "beast:" + port},
         "outServer(beast:" + port + ")"},
    };
    for (const auto& row : cases) {
        VantrelProcess vantrel(row.arguments);
        ASSERT_EQ(vantrel.waitForExit(), 1) << vantrel.output();
        EXPECT_TRUE(endsWith(vantrel.lines().back(),
                             "ERROR    Fatal error: " + row.name + " bind: Address already in use"))
            << vantrel.output();
    }
}

}  // namespace
}  // namespace vantrel

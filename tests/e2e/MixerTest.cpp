// The program as a mixer: feeders push Beast streams into an inServer port, consumers read the
// accepted frames from beast and avr outServer ports; a port full of connections still takes a
// real feeder, under a service's limit on open files too.
#include "pipeline/ModesBeastDemultiplexor.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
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
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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
using test::fromHex;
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

// The soft limit on open files of a running process, from /proc/<pid>/limits; 0 when unread.
rlim_t softFileLimitOf(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            return std::strtoull(line.c_str() + std::strlen("Max open files"), nullptr, 10);
        }
    }
    return 0;
}

// What the connections of the flood send, each on its own every `period`.
enum class FloodFeed { nothing, validFrames, garbage };

// 64 connections from each of sixteen addresses (127.0.0.2 on): each address's cap on the feed
// port, and together its whole bound. Held open by the test, each sends its frame every period.
class Flood {
  public:
    static constexpr size_t addresses = 16, share = 64;

    Flood(uint16_t port, FloodFeed feed, std::chrono::seconds period) : period(period) {
        if (feed != FloodFeed::nothing) {
            ModesMessage m;
            m.format = MessageFormat::beast;
            m.timestamp = {0, 0, 0, 0, 0, 1};
            m.signal = 0x40;
            // A Mode A/C reply passes every check; a DF17 frame with its parity wrong, none.
            const std::vector<uint8_t> bytes = feed == FloodFeed::validFrames
                                                   ? std::vector<uint8_t>{0x12, 0x34}
                                                   : fromHex("8D4840D6202CC371C32CE0576099");
            m.data.assign(bytes.begin(), bytes.end());
            frame = text(m.toBeast());
        }
        for (size_t a = 0; a < addresses; ++a) {
            for (size_t i = 0; i < share; ++i) {
                connections.push_back({std::make_unique<TcpTestClient>(), {}});
                connections.back().client->setSourceAddress(static_cast<uint8_t>(2 + a));
                EXPECT_TRUE(connections.back().client->connect(port)) << "127.0.0." << 2 + a;
            }
        }
        keepSending();
    }

    // Sends the frame on every connection whose last one is a period old.
    void keepSending() {
        if (frame.empty()) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        for (Connection& connection : connections) {
            if (connection.client->connected() && now - connection.lastSent >= period) {
                connection.client->send(frame);
                connection.lastSent = now;
            }
        }
    }

    // How many of the connections the program has closed.
    size_t closedByTheProgram() {
        size_t closed = 0;
        for (Connection& connection : connections) {
            connection.client->read(1, 0ms);
            closed += connection.client->peerClosed();
        }
        return closed;
    }

  private:
    struct Connection {
        std::unique_ptr<TcpTestClient> client;
        std::chrono::steady_clock::time_point lastSent;
    };
    std::chrono::seconds period;
    std::string frame;
    std::vector<Connection> connections;
};

// The feed port under a service's limit on open files and against connections that hold their
// places: 64 connections from each of sixteen addresses fill it, the program running under the
// row's limit (the test keeps a higher one to open them). Meanwhile the web page answers, and a
// receiver that connects (again every 2 s while the program closes its connection) gets its frame
// through to a consumer: from a seventeenth address it takes the place of the stalest session of
// an address beyond its share, feeding or not; from an address that holds its share, the place of
// a session of that address silent for the idle period (shortened to 6 s), and frames that fail
// the checks are no feed. A soft limit of 1,024 is raised as far as the program's bounds need;
// with a hard limit of 1,024 the bounds are scaled down to fit, said once in a WARNING.
TEST(MixerTest, AFullFeedPortMakesRoomForARealFeeder) {
    // This process holds one end of every connection, and a few files more.
    if (!raiseFileHandleLimit(Flood::addresses * Flood::share + 256)) {
        GTEST_SKIP() << "the hard limit on file handles is below what a full port needs";
    }
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    const struct {
        const char* what;
        test::FileHandleLimit limit;  // a hard limit of 0: the test's own
        FloodFeed feed;
        std::chrono::seconds period;
        const char* idleSeconds;  // the idle period shortened to that, or null
        uint8_t receiverSource;   // 127.0.0.<n>; 1: a seventeenth address
        std::chrono::seconds within;
        bool scaled;  // the bounds scaled down, with the WARNING
    } cases[] = {
        {"idle connections under a soft limit of 1,024 and a higher hard limit",
         {1024, 0},
         FloodFeed::nothing,
         20s,
         nullptr,
         1,
         70s,
         false},
        {"idle connections under a hard limit of 1,024",
         {1024, 1024},
         FloodFeed::nothing,
         20s,
         nullptr,
         1,
         70s,
         true},
        {"every connection passes a valid frame every 20 s",
         {1024, 0},
         FloodFeed::validFrames,
         20s,
         nullptr,
         1,
         10s,
         false},
        {"every connection sends a frame that fails the checks every 2 s, the idle period 6 s: the "
         "receiver from an address at its share",
         {1024, 0},
         FloodFeed::garbage,
         2s,
         "6",
         2,
         30s,
         false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort(), web = test::freeTcpPort();
        std::map<std::string, std::string> environment;
        if (row.idleSeconds != nullptr) {
            environment["VANTREL_TEST_FEEDER_IDLE_SECONDS"] = row.idleSeconds;
        }
        const test::FileHandleLimit limit{row.limit.soft,
                                          row.limit.hard == 0 ? own.rlim_max : row.limit.hard};
        VantrelProcess vantrel({"--inServer", std::to_string(in), "--outServer",
                                "beast:" + std::to_string(beast), "--web", std::to_string(web)},
                               environment, {}, limit);
        const std::string inName = "inServer(" + std::to_string(in) + ")";
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex(inName + " started"))) << vantrel.output();
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex("web(" + std::to_string(web) + ") started")))
            << vantrel.output();
        const std::string scaled =
            "The limit on open files \\(1024, hard limit 1024\\) is below the [0-9]+ that the "
            "bounds on connections need: connections at most " +
            escapeRegex(inName) + " [0-9]+ \\(of 1024\\), " +
            escapeRegex("outServer(beast:" + std::to_string(beast) + ")") + " [0-9]+ \\(of 1024\\), " +
            escapeRegex("web(" + std::to_string(web) + ")") + " [0-9]+ \\(of 256\\)$";
        EXPECT_EQ(vantrel.waitForLine(scaled, 0ms).has_value(), row.scaled) << vantrel.output();
        if (!row.scaled) {
            EXPECT_GE(softFileLimitOf(vantrel.pid()), std::min<rlim_t>(limit.hard, 2 * 1024 + 256))
                << "the soft limit raised towards the hard one";
        }
        TcpTestClient consumer;
        ASSERT_TRUE(consumer.connect(beast));
        ASSERT_TRUE(vantrel.waitForLine(
            sessionLine("outServer(beast:" + std::to_string(beast) + ")", consumer, "connected")))
            << vantrel.output();

        Flood flood(in, row.feed, row.period);
        test::HttpTestClient browser;
        ASSERT_TRUE(browser.connect(web));
        const auto page = browser.exchange(test::httpRequest("GET", "/"));
        ASSERT_TRUE(page) << "the web page did not answer during the flood";
        EXPECT_EQ(page->status, 200u);

        // The receiver tries again while it is refused: its frame then never arrives.
        const std::string frame = text(sentinel(0).toBeast());
        const auto start = std::chrono::steady_clock::now();
        TcpTestClient receiver;
        receiver.setSourceAddress(row.receiverSource);
        std::string received;
        while (received.find(frame) == std::string::npos &&
               std::chrono::steady_clock::now() < start + row.within) {
            flood.keepSending();
            ASSERT_TRUE(receiver.connect(in));
            receiver.send(frame);
            received += consumer.readUntil(
                [&frame](const std::string& data) { return data.find(frame) != std::string::npos; }, 2s);
        }
        ASSERT_NE(received.find(frame), std::string::npos) << "the receiver never got in";
        if (!row.scaled) {
            EXPECT_EQ(flood.closedByTheProgram(), 1u) << "one connection gave the receiver its place";
        }
        const auto again = browser.exchange(test::httpRequest("GET", "/"));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 200u);

        test::expectCleanStop(vantrel);
    }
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

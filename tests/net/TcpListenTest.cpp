#include "core/PeerLineLog.h"
#include "net/ConnectionLog.h"
#include "net/TcpInputListen.h"
#include "net/TcpOutputListen.h"
#include "net/TcpOutputListenSbs.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/IoLoop.h"
#include "tests/support/processes/LoopbackClient.h"
#include "tests/support/processes/OutOfFileHandles.h"
#include "tools/support/StreamGenerator.h"

#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

using Client = test::LoopbackClient;

class TcpListenTest : public testing::Test {
  protected:
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        return test::runIoUntil(io, done, timeout);
    }

    template <typename Listener, typename... Args>
    std::shared_ptr<Listener> startListener(const std::string& name, Args&&... args) {
        auto listener = std::make_shared<Listener>(io, std::forward<Args>(args)...);
        listener->setName(name);
        listener->start();
        return listener;
    }

    // Six clients against a bound of 3 on the listener (prefix: its option name up to the port).
    template <typename Listener>
    void checkSessionBound(const std::string& prefix, std::shared_ptr<Listener> listener, uint16_t at) {
        const std::string name = prefix + (prefix.back() == ':' ? "" : "(") + std::to_string(at) + ")";
        SCOPED_TRACE(name);
        listener->setName(name);
        listener->setMaxSessions(3);
        listener->start();
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 6; ++i) {
            clients.push_back(std::make_unique<Client>(io));
            clients.back()->connect(at);
        }
        ASSERT_TRUE(runUntil([&] {
            return clients[3]->closedByPeer && clients[4]->closedByPeer && clients[5]->closedByPeer;
        }));
        EXPECT_EQ(listener->sessionCount(), 3u);
        const std::string refused = name + " connection refused: 3 sessions open";
        EXPECT_EQ(warningsOf(name), std::vector<std::string>{refused});
        for (int i = 3; i < 6; ++i) {
            EXPECT_FALSE(log.contains(clients[i]->sessionName(name) + " connected"));
        }

        clients[0]->socket.close();
        ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 2; }));
        Client& next = *clients.emplace_back(std::make_unique<Client>(io));
        next.connect(at);
        ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 3; }));
        EXPECT_TRUE(log.contains(next.sessionName(name) + " connected"));

        listener->stop();
        // Their reads are still pending on the context: they live as long as the test.
        for (auto& client : clients) {
            keptClients.push_back(std::move(client));
        }
        const auto warnings = warningsOf(name);
        ASSERT_EQ(warnings.size(), 2u);
        EXPECT_EQ(warnings[1].rfind(refused + ": 2 more in the last ", 0), 0u) << warnings[1];
    }

    // The lines of that level (WARNING by default) that begin with the name.
    std::vector<std::string> warningsOf(const std::string& name, int level = LOG_WARNING) const {
        std::vector<std::string> out;
        for (const std::string& text : log.texts(level)) {
            if (text.rfind(name + " ", 0) == 0) {
                out.push_back(text);
            }
        }
        return out;
    }

    test::LogCapture log;
    asio::io_context io;
    test::RecordingSink sink;
    const uint16_t port = test::freeTcpPort();
    std::vector<std::unique_ptr<Client>> keptClients;
};

std::string beastStream(uint64_t seed, size_t frames, std::vector<ModesMessage>& sent) {
    tools::StreamGenerator generator(seed);
    std::string wire;
    for (size_t i = 0; i < frames; ++i) {
        sent.push_back(generator.next());
        tools::StreamGenerator::appendWire(sent.back(), MessageFormat::beast, wire);
    }
    return wire;
}

bool sameFrame(const ModesMessage& a, const ModesMessage& b) {
    return a.timestamp == b.timestamp && a.signal == b.signal &&
           std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
}

// Two feeders on one port at once: each has its own session, named after its address and port,
// with its own detection; every frame of both arrives, each feeder's in order, tagged with the
// listener's id. A feeder that leaves is noticed; the port keeps accepting; stop ends the rest.
TEST_F(TcpListenTest, InputListenerTakesFeedersIndependently) {
    const std::string name = "inServer(" + std::to_string(port) + ":north)";
    auto listener = std::make_shared<TcpInputListen>(io, sink, port);
    listener->setName(name);
    listener->setId("north");
    listener->start();
    EXPECT_TRUE(log.contains(name + " started"));

    Client a(io), b(io);
    a.connect(port);
    b.connect(port);
    ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 2; }));
    std::vector<ModesMessage> sentA, sentB;
    asio::write(a.socket, asio::buffer(beastStream(1, 300, sentA)));
    asio::write(b.socket, asio::buffer(beastStream(2, 200, sentB)));
    ASSERT_TRUE(runUntil([&] { return sink.frames.size() == 500; }));

    size_t nextA = 0, nextB = 0;
    for (const auto& frame : sink.frames) {
        EXPECT_TRUE(frame->tagged);
        EXPECT_EQ(frame->tag, "north");
        if (nextA < sentA.size() && sameFrame(*frame, sentA[nextA])) {
            ++nextA;
        } else if (nextB < sentB.size() && sameFrame(*frame, sentB[nextB])) {
            ++nextB;
        }
    }
    EXPECT_EQ(nextA, sentA.size());
    EXPECT_EQ(nextB, sentB.size());
    for (const Client* client : {&a, &b}) {
        EXPECT_EQ(log.count(client->sessionName(name) + " connected"), 1u);
        EXPECT_EQ(log.count(client->sessionName(name) + " BEAST data stream detected"), 1u);
    }

    const std::string nameA = a.sessionName(name);
    a.socket.close();
    ASSERT_TRUE(runUntil([&] { return log.contains(nameA + " disconnected"); }));
    EXPECT_EQ(listener->sessionCount(), 1u);

    Client again(io);
    again.connect(port);
    ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 2; }));

    listener->stop();
    EXPECT_EQ(listener->sessionCount(), 0u);
    EXPECT_EQ(log.count(b.sessionName(name) + " disconnected"), 1u);
    EXPECT_EQ(log.count(again.sessionName(name) + " disconnected"), 1u);
    ASSERT_TRUE(runUntil([&] { return b.closedByPeer && again.closedByPeer; }));
    Client late(io);
    EXPECT_THROW(late.connect(port), boost::system::system_error);
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

TEST_F(TcpListenTest, InputWithoutIdDeliversUntaggedFrames) {
    auto listener = startListener<TcpInputListen>("inServer(" + std::to_string(port) + ")", sink, port);
    Client feeder(io);
    feeder.connect(port);
    std::vector<ModesMessage> sent;
    asio::write(feeder.socket, asio::buffer(beastStream(3, 20, sent)));
    ASSERT_TRUE(runUntil([&] { return sink.frames.size() == 20; }));
    EXPECT_TRUE(
        std::none_of(sink.frames.begin(), sink.frames.end(), [](const auto& f) { return f->tagged; }));
    listener->stop();
}

// Consumers of one port receive the same bytes, whole buffers in order; one that connects while
// the feed flows starts at a buffer boundary; one that sends is not disturbed; one that leaves is
// noticed and the others go on.
TEST_F(TcpListenTest, OutputListenerFeedsEveryConsumer) {
    const std::string name = "outServer(avr:" + std::to_string(port) + ")";
    auto listener = startListener<TcpOutputListen>(name, port);
    listener->send(toBuffer("nobody listens\r\n"));  // no consumer: nothing happens

    std::vector<std::unique_ptr<Client>> consumers;
    for (int i = 0; i < 3; ++i) {
        consumers.push_back(std::make_unique<Client>(io));
        consumers.back()->connect(port);
    }
    ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 3; }));
    asio::write(consumers[0]->socket, asio::buffer(std::string("chatter from a consumer\n")));

    std::vector<std::string> lines;
    tools::StreamGenerator generator(4);
    for (int i = 0; i < 3000; ++i) {
        lines.emplace_back();
        tools::StreamGenerator::appendWire(generator.next(), MessageFormat::avr, lines.back());
    }
    std::string all;
    auto late = std::make_unique<Client>(io);
    size_t lateFrom = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        listener->send(toBuffer(lines[i]));
        all += lines[i];
        if (i == 1000) {
            late->connect(port);
            ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 4; }));
            lateFrom = all.size();
        }
        if (i % 100 == 0) {
            io.restart();
            io.poll();
        }
    }
    ASSERT_TRUE(runUntil([&] {
        return std::all_of(consumers.begin(), consumers.end(),
                           [&](const auto& c) { return c->data.size() >= all.size(); });
    }));
    for (const auto& consumer : consumers) {
        EXPECT_TRUE(consumer->data == all);
    }
    ASSERT_TRUE(runUntil([&] { return late->data.size() >= all.size() - lateFrom; }));
    EXPECT_TRUE(late->data == all.substr(lateFrom));

    const std::string leaving = consumers[1]->sessionName(name);
    consumers[1]->socket.close();
    ASSERT_TRUE(runUntil([&] { return log.contains(leaving + " disconnected"); }));
    EXPECT_EQ(listener->sessionCount(), 3u);
    listener->send(toBuffer(lines[0]));
    ASSERT_TRUE(runUntil([&] { return consumers[2]->data.size() == all.size() + lines[0].size(); }));

    listener->stop();
    EXPECT_EQ(listener->sessionCount(), 0u);
    listener->send(toBuffer(lines[1]));  // after stop: nothing
    ASSERT_TRUE(runUntil([&] { return consumers[0]->closedByPeer && consumers[2]->closedByPeer; }));
    EXPECT_EQ(consumers[0]->data.size(), all.size() + lines[0].size());
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

// An input or output port holds a bounded number of feeders or consumers: a connection beyond
// the bound is closed at once, with one WARNING a minute (the count of the others follows when
// the listener stops); once one leaves, the next connection is taken again.
TEST_F(TcpListenTest, InputAndOutputPortsHoldABoundedNumberOfSessions) {
    EXPECT_EQ(TcpInputListen::maxFeeders, 1024u);
    EXPECT_EQ(TcpOutputListen::maxConsumers, 1024u);
    EXPECT_EQ(TcpOutputListenSbs::maxConsumers, 1024u);
    checkSessionBound("inServer", std::make_shared<TcpInputListen>(io, sink, port), port);
    const uint16_t avr = test::freeTcpPort(), sbs = test::freeTcpPort();
    checkSessionBound("outServer(avr:", std::make_shared<TcpOutputListen>(io, avr), avr);
    checkSessionBound("outServer(sbs10001:", std::make_shared<TcpOutputListenSbs>(io, sbs), sbs);
}

// A full feed port, or an address with its full share of the port: a new connection takes the
// place of a session as the room rule says, and the session that gives way ends with a WARNING
// that names it and says why, in place of its " disconnected" line. Of an address at its share
// (two here), its own session silent longest, once that is a minute or more. On a full port (four
// here) a session silent a minute or more; for a newcomer from an address below its fair share
// (the bound divided among the addresses present and the newcomer's) also the session silent
// longest of an address beyond its share, feeding or not. Only a frame that the pipeline takes
// counts as feeding: a session is silent since it started or since its last such frame. Without a
// session to give way the new connection is refused. An accept that fails for want of file
// handles is met as a newcomer from an address none holds on a full port. The listener's clock is
// the test's: sessions connect a second apart from the start (the first at 0) and pass a frame at
// the seconds given; then the newcomer comes.
TEST_F(TcpListenTest, InputPortMakesRoomAsTheRoomRuleSays) {
    struct Held {
        uint8_t source;        // 127.0.0.<source>
        int frameAt;           // the second of its frame, or -1 for none
        bool refused = false;  // the pipeline refuses the frame (as garbage that fails its checks)
    };
    struct Newcomer {
        uint8_t source;
        int at;
        bool outOfHandles = false;  // the process is out of file handles when it connects
    };
    struct Outcome {
        int replaced;         // the held session whose place the newcomer takes, or -1
        const char* why;      // the replaced session's reason, after "closed for room: "
        const char* refused;  // the WARNING after the listener's name when the newcomer is refused
    };
    const struct {
        const char* what;
        std::vector<Held> held;
        Newcomer newcomer;
        Outcome outcome;
    } cases[] = {
        {"the port full, every session silent for a minute: the first gives way",
         {{2, -1}, {3, -1}, {4, -1}, {5, -1}},
         {6, 100},
         {0, "4 sessions open, no frame for 100 s", nullptr}},
        {"the port full, none silent for a minute yet: refused",
         {{2, -1}, {3, -1}, {4, -1}, {5, -1}},
         {6, 59},
         {-1, nullptr, " connection refused: 4 sessions open"}},
        {"the first session feeds: the next gives way",
         {{2, 90}, {3, -1}, {4, -1}, {5, -1}},
         {6, 100},
         {1, "4 sessions open, no frame for 99 s", nullptr}},
        {"silent longest, not connected first: the one without a frame gives way",
         {{2, 20}, {3, -1}, {4, 30}, {5, 95}},
         {6, 100},
         {1, "4 sessions open, no frame for 99 s", nullptr}},
        {"a frame long ago: silent since then; the first session fed lately",
         {{2, 50}, {3, 10}, {4, 45}, {5, 30}},
         {6, 100},
         {1, "4 sessions open, no frame for 90 s", nullptr}},
        {"every session feeds: refused",
         {{2, 90}, {3, 91}, {4, 92}, {5, 93}},
         {6, 100},
         {-1, nullptr, " connection refused: 4 sessions open"}},
        {"a frame the pipeline refuses does not count: the session is silent since its start",
         {{2, 90, true}, {3, 91}, {4, 92}, {5, 93}},
         {6, 100},
         {0, "4 sessions open, no frame for 100 s", nullptr}},
        {"two addresses hold the port with feeders, a newcomer from a third: the stalest of an address "
         "beyond its share gives way, feeding",
         {{2, 92}, {2, 95}, {3, 90}, {3, 93}},
         {4, 100},
         {2, "4 sessions open, 2 from 127.0.0.3 beyond its share of 1, no frame for 10 s", nullptr}},
        {"a newcomer from an address that holds its share: only a silent session gives way, not a "
         "feeder of an address beyond its share",
         {{2, 92}, {2, 95}, {3, 90}, {4, -1}},
         {3, 100},
         {3, "4 sessions open, no frame for 97 s", nullptr}},
        {"a newcomer from an address that holds its share, every session feeding: refused",
         {{2, 92}, {2, 95}, {3, 90}, {4, 93}},
         {3, 100},
         {-1, nullptr, " connection refused: 4 sessions open"}},
        {"an address's share full: its own silent session gives way, the port has room",
         {{3, -1}, {2, -1}, {2, -1}},
         {2, 100},
         {1, "2 sessions open from 127.0.0.2, no frame for 99 s", nullptr}},
        {"an address's share full of feeders: refused though another address's session is silent",
         {{3, -1}, {2, 90}, {2, 95}},
         {2, 100},
         {-1, nullptr, " connection refused: 2 sessions open from 127.0.0.2"}},
        {"room on the port and in the share: taken, none gives way",
         {{2, -1}, {3, -1}},
         {2, 100},
         {-1, nullptr, nullptr}},
        {"out of file handles with room on the port: the session silent longest gives way",
         {{2, -1}, {3, 30}},
         {4, 100, true},
         {0, "out of file handles, no frame for 100 s", nullptr}},
    };
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    auto now = start;
    const auto second = [&](int at) { return start + std::chrono::seconds(at); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t at = test::freeTcpPort();
        const std::string name = "inServer(" + std::to_string(at) + ")";
        auto listener = std::make_shared<TcpInputListen>(io, sink, at, 60s, [&now] { return now; });
        listener->setName(name);
        listener->setMaxSessions(4);
        listener->setMaxSessionsPerPeer(2);
        listener->start();

        std::vector<std::unique_ptr<Client>> clients;  // the held sessions', then the newcomer
        std::vector<std::string> names;
        for (size_t i = 0; i < c.held.size(); ++i) {
            now = second(static_cast<int>(i));
            clients.push_back(std::make_unique<Client>(io));
            clients.back()->connect(at, c.held[i].source);
            names.push_back(clients.back()->sessionName(name));
            ASSERT_TRUE(runUntil([&] { return log.contains(names.back() + " connected"); }));
        }
        std::vector<size_t> feeding;
        for (size_t i = 0; i < c.held.size(); ++i) {
            if (c.held[i].frameAt >= 0) {
                feeding.push_back(i);
            }
        }
        std::sort(feeding.begin(), feeding.end(),
                  [&](size_t a, size_t b) { return c.held[a].frameAt < c.held[b].frameAt; });
        for (const size_t i : feeding) {
            now = second(c.held[i].frameAt);
            const size_t before = sink.frames.size();
            sink.refusing = c.held[i].refused;
            std::vector<ModesMessage> sent;
            asio::write(clients[i]->socket, asio::buffer(beastStream(i + 1, 1, sent)));
            ASSERT_TRUE(runUntil([&] { return sink.frames.size() > before; }));
            sink.refusing = false;
        }

        now = second(c.newcomer.at);
        clients.push_back(std::make_unique<Client>(io));
        Client& newcomer = *clients.back();
        newcomer.bindTo(c.newcomer.source);
        const std::string newName = newcomer.sessionName(name);
        {
            std::optional<test::OutOfFileHandles> outOfHandles;
            if (c.newcomer.outOfHandles) {
                outOfHandles.emplace();
            }
            newcomer.connect(at);
            if (c.outcome.refused != nullptr) {
                ASSERT_TRUE(runUntil([&] { return newcomer.closedByPeer; }));
            } else {
                ASSERT_TRUE(runUntil([&] { return log.contains(newName + " connected"); }));
            }
        }
        std::vector<std::string> warnings;
        if (c.outcome.refused != nullptr) {
            warnings.push_back(name + c.outcome.refused);
            EXPECT_FALSE(log.contains(newName + " connected"));
        }
        if (c.outcome.replaced >= 0) {
            ASSERT_TRUE(runUntil([&] { return clients[c.outcome.replaced]->closedByPeer; }));
            warnings.push_back(names[c.outcome.replaced] + " closed for room: " + c.outcome.why);
        }
        EXPECT_EQ(warningsOf(name), warnings);
        EXPECT_EQ(warningsOf(name, LOG_ERROR),
                  c.newcomer.outOfHandles
                      ? std::vector<std::string>{name + " accept failed: Too many open files"}
                      : std::vector<std::string>{});
        for (size_t i = 0; i < c.held.size(); ++i) {
            EXPECT_FALSE(log.contains(names[i] + " disconnected")) << names[i];
        }
        EXPECT_EQ(listener->sessionCount(),
                  c.held.size() + (c.outcome.refused == nullptr) - (c.outcome.replaced >= 0));

        listener->stop();
        for (auto& client : clients) {
            keptClients.push_back(std::move(client));
        }
    }
}

// A flood of connections cannot flood the log: the first sessions of a minute are logged one by
// one, coming and going; the others are counted, and the count is logged when the listener
// stops (or at the first connection after the minute).
TEST_F(TcpListenTest, AFloodOfConnectionsIsCountedNotLoggedOneByOne) {
    const std::string name = "outServer(avr:" + std::to_string(port) + ")";
    auto listener = startListener<TcpOutputListen>(name, port);
    const size_t total = ConnectionLog::connectionsPerMinute + 15;
    std::vector<std::unique_ptr<Client>> consumers;
    for (size_t i = 0; i < total; ++i) {
        consumers.push_back(std::make_unique<Client>(io));
        consumers.back()->connect(port);
        ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == i + 1; }));
    }
    for (size_t i = 0; i < total; ++i) {
        const std::string session = consumers[i]->sessionName(name);
        EXPECT_EQ(log.count(session + " connected"), i < ConnectionLog::connectionsPerMinute ? 1u : 0u) << i;
    }
    for (auto& consumer : consumers) {
        consumer->socket.close();
    }
    ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 0; }));
    listener->stop();
    size_t disconnected = 0;
    for (const auto& text : log.texts()) {
        disconnected += text.size() > 13 && text.compare(text.size() - 13, 13, " disconnected") == 0;
    }
    EXPECT_EQ(disconnected, ConnectionLog::connectionsPerMinute);
    const auto info = log.texts(LOG_INFO);
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back().rfind(name + " 15 more connections in the last ", 0), 0u) << info.back();
    EXPECT_NE(info.back().find("seconds, not logged one by one"), std::string::npos) << info.back();
}

// A peer that opens a new connection for every line it wants logged is held to what one
// connection gets: the overlong lines, and the data streams detected, of all the listener's
// sessions share a few lines a minute; the listener logs the count of the others when it stops.
TEST_F(TcpListenTest, LinesAPeerRepeatsAreLimitedAcrossItsConnections) {
    const std::string name = "inServer(" + std::to_string(port) + ")";
    auto listener = startListener<TcpInputListen>(name, sink, port);
    std::vector<ModesMessage> sent;
    const struct {
        const char* line;
        std::string bytes;
        const char* count;
    } kinds[] = {
        {" ModesAsciiDemultiplexor too big string", "*" + std::string(300, '8') + ";\n",
         " ModesAsciiDemultiplexor too big string: "},
        {" BEAST data stream detected", beastStream(4, 2, sent), " data streams detected: "},
    };
    const size_t connections = PeerLineLog::linesPerMinute + 7;
    for (const auto& kind : kinds) {
        size_t logged = 0;
        for (size_t i = 0; i < connections; ++i) {
            Client client(io);
            client.connect(port);
            ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 1; }));
            asio::write(client.socket, asio::buffer(kind.bytes));
            const std::string session = client.sessionName(name);
            client.socket.close();
            ASSERT_TRUE(runUntil([&] { return listener->sessionCount() == 0; }));
            logged += log.count(session + kind.line);
        }
        EXPECT_EQ(logged, PeerLineLog::linesPerMinute) << kind.line;
    }
    listener->stop();
    const auto texts = log.texts();
    for (const auto& kind : kinds) {
        const std::string count = name + kind.count + "7 more in the last ";
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [&](const std::string& text) { return text.rfind(count, 0) == 0; }),
                  1)
            << count;
    }
}

// A port taken by another program: start fails with the listener's name and the step "bind".
TEST_F(TcpListenTest, BusyPortFailsNamingTheBind) {
    tcp::acceptor other(io, tcp::endpoint(tcp::v4(), port));
    for (bool output : {false, true}) {
        const std::string name = output ? "outServer(beast:" + std::to_string(port) + ")"
                                        : "inServer(" + std::to_string(port) + ")";
        std::shared_ptr<FeedEndpoint> listener;
        if (output) {
            auto outputListener = std::make_shared<TcpOutputListen>(io, port);
            outputListener->setName(name);
            listener = outputListener;
        } else {
            auto inputListener = std::make_shared<TcpInputListen>(io, sink, port);
            inputListener->setName(name);
            listener = inputListener;
        }
        try {
            listener->start();
            ADD_FAILURE() << name << " started on a busy port";
        } catch (const boost::system::system_error& error) {
            EXPECT_EQ(std::string(error.what()), name + " bind: " + error.code().message());
            EXPECT_EQ(error.code(), asio::error::address_in_use);
        }
        listener->stop();
    }
}

// The listening socket of this process on the port.
int listeningDescriptor(uint16_t port) {
    int found = -1;
    DIR* dir = opendir("/proc/self/fd");
    while (const dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int listening = 0;
        socklen_t optionLength = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET && ntohs(address.sin_port) == port &&
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optionLength) == 0 && listening == 1) {
            found = fd;
        }
    }
    closedir(dir);
    return found;
}

// A listening socket that fails every accept at once (shut down under the listener): the error
// is logged once and accepting is retried once a second, without spinning the CPU.
TEST_F(TcpListenTest, AcceptErrorIsLoggedOnceAndRetriedWithoutSpinning) {
    const std::string name = "inServer(" + std::to_string(port) + ")";
    auto listener = startListener<TcpInputListen>(name, sink, port);
    const int fd = listeningDescriptor(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::shutdown(fd, SHUT_RDWR), 0);

    ASSERT_TRUE(runUntil([&] { return log.contains(name + " accept failed: Invalid argument"); }));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    runUntil([] { return false; }, 2500ms);  // two or three more attempts fail meanwhile
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto cpuMicros = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
    };
    EXPECT_LT(cpuMicros(after) - cpuMicros(before), 500000L);
    EXPECT_EQ(log.count(name + " accept failed: Invalid argument"), 1u);
    listener->stop();
}

}  // namespace
}  // namespace vantrel

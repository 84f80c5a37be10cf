/*
 * Tests TcpSession over real loopback TCP connections that all run on one io_context. The
 * fixture's connect() accepts a session's socket from a loopback acceptor, then names and starts
 * the session. Each test then moves bytes in one direction and runs the loop until a condition
 * holds. TestSession records each read and counts stop notifications, so tests can check byte
 * order, read sizes, the output bound, handler exceptions and that a session stops only once.
 * LogCapture collects log lines, which tests match as exact texts prefixed by the session name.
 */
#include "net/TcpSession.h"

#include "net/TcpSocketSetup.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/IoLoop.h"
#include "tests/support/processes/LoopbackClient.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;

class TestSession : public TcpSession {
  public:
    using TcpSession::setLargeReads;
    using TcpSession::TcpSession;

    // Every byte given to onRead, in arrival order; chunks keeps each call's size, so tests can
    // check the whole stream and the largest single read separately.
    std::string received;
    std::vector<size_t> chunks;
    // Counts onStop calls; tests expect exactly 1, however the stop was triggered and however
    // often stop is called afterwards.
    int stops = 0;
    // When set, onRead throws before recording anything, so the test can check that the exception
    // stops only this session.
    bool throwOnRead = false;

  protected:
    void onRead(const uint8_t* data, size_t size) override {
        if (throwOnRead) {
            throw std::runtime_error("boom");
        }
        received.append(reinterpret_cast<const char*>(data), size);
        chunks.push_back(size);
    }
    void onStop() override { ++stops; }
};

// The consumer's end of a connection: reads everything into `data` once it starts reading.
using Peer = test::LoopbackClient;

class TcpSessionTest : public testing::Test {
  protected:
    // A started session named `name` whose other end is `peer`.
    std::shared_ptr<TestSession> connect(Peer& peer, const std::string& name,
                                         size_t maxBytes = WriteQueue::defaultMaxBytes,
                                         bool largeReads = false) {
        // maxBytes is the byte bound of the session's output queue; for example, 256u << 20 (256
        // MiB) leaves room for a 32 MiB write plus the lines queued behind it.
        auto session = std::make_shared<TestSession>(io, maxBytes);
        session->setLargeReads(largeReads);
        // The connect is synchronous on loopback, so the blocking accept that follows finds the
        // connection already pending without the loop running.
        peer.socket.connect(acceptor.local_endpoint());
        acceptor.accept(session->getSocket());
        // The name begins every log line of the session, for example "out disconnected", and the
        // tests count those lines.
        session->setName(name);
        session->start();
        return session;
    }

    void runReady() {
        // poll() leaves the io_context stopped once it runs out of work, so restart() is needed
        // before each poll; poll runs only ready handlers and never blocks.
        io.restart();
        io.poll();
    }

    test::LogCapture log;
    asio::io_context io;
    // Port 0 lets the OS choose a free port, which connect() reads back with local_endpoint().
    tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

std::string numbered(int i) {
    // A distinct newline-ended line for each index, for example numbered(7) is "#7\n", so any lost
    // or reordered buffer shows in the comparison.
    return "#" + std::to_string(i) + "\n";
}

TEST_F(TcpSessionTest, BuffersQueuedBehindALargeWriteArriveWholeAndInOrder) {
    Peer peer(io);
    auto session = connect(peer, "out", 256u << 20);

    // Far more than the loopback socket buffers hold: the write stays in flight while the
    // peer is not reading.
    std::string expected(32u << 20, '\0');
    for (size_t i = 0; i < expected.size(); ++i) {
        // A period of 251 is not a power of two, so a chunk placed at the wrong offset changes the
        // content.
        expected[i] = static_cast<char>(i % 251);
    }
    session->send(toBuffer(expected));
    // Starts the 32 MiB write; the 1000 lines sent next are queued behind it while it is still in
    // flight.
    runReady();
    for (int i = 0; i < 1000; ++i) {
        session->send(toBuffer(numbered(i)));
        expected += numbered(i);
    }

    // Only now does the peer drain, so the 32 MiB block and every line must arrive in send order.
    peer.startReading();
    // 32 MiB through the sanitizer build: a generous deadline for a loaded machine.
    ASSERT_TRUE(test::runIoUntil(
        io, [&] { return peer.data.size() >= expected.size(); }, 60s));
    // EXPECT_TRUE on == keeps a 32 MiB mismatch from being printed in full.
    EXPECT_TRUE(peer.data == expected);
    EXPECT_FALSE(session->isClosed());
}

// A session reads into its own small buffer; with large reads on (input sessions), a read that
// fills it is followed at once by one into the shared large buffer, so that a fast feed arrives
// in large chunks while an idle session holds only its small buffer. Every byte arrives, in
// order, and the peer's close during the large read stops the session once.
TEST_F(TcpSessionTest, ReadsAreSmallUntilTheyFillTheSessionsBuffer) {
    std::string feed(4u << 20, '\0');
    for (size_t i = 0; i < feed.size(); ++i) {
        feed[i] = static_cast<char>(i % 253);
    }
    // Both modes share one LogCapture, so the "in disconnected" count is cumulative: 1 after the
    // small-reads pass and 2 after the large-reads pass.
    for (const bool largeReads : {false, true}) {
        SCOPED_TRACE(largeReads ? "large reads" : "small reads");
        Peer peer(io);
        auto session = connect(peer, "in", WriteQueue::defaultMaxBytes, largeReads);
        asio::async_write(peer.socket, asio::buffer(feed),
                          [&](const boost::system::error_code&, size_t) { peer.socket.close(); });
        ASSERT_TRUE(test::runIoUntil(io, [&] { return session->stops == 1; }));
        EXPECT_TRUE(session->received == feed);
        const size_t largest = *std::max_element(session->chunks.begin(), session->chunks.end());
        // No read can exceed the buffer it went into; with large reads, at least one read above
        // readSize shows that the large buffer was used.
        EXPECT_LE(largest, largeReads ? TcpSession::largeReadSize : TcpSession::readSize);
        if (largeReads) {
            EXPECT_GT(largest, TcpSession::readSize);
        }
        EXPECT_EQ(log.count("in disconnected"), largeReads ? 2u : 1u);
    }
}

TEST_F(TcpSessionTest, OneBufferQueuedOnTwoSessionsArrivesIdenticalAtBoth) {
    Peer peerA(io), peerB(io);
    auto a = connect(peerA, "a");
    auto b = connect(peerB, "b");
    peerA.startReading();
    peerB.startReading();

    std::string expected;
    std::vector<SharedBuffer> sent;
    for (int i = 0; i < 500; ++i) {
        // Lengths vary as i * 37 % 300, for example i = 10 adds 70 'x's, so the two sessions see
        // buffers of mixed sizes.
        const std::string text = numbered(i) + std::string(static_cast<size_t>(i * 37 % 300), 'x');
        sent.push_back(toBuffer(text));
        expected += text;
        a->send(sent.back());
        b->send(sent.back());
        // Runs the loop every 50 sends, so some buffers are being written while others are still
        // being queued.
        if (i % 50 == 0) {
            runReady();
        }
    }
    ASSERT_TRUE(test::runIoUntil(
        io, [&] { return peerA.data.size() >= expected.size() && peerB.data.size() >= expected.size(); }));
    EXPECT_EQ(peerA.data, expected);
    EXPECT_EQ(peerB.data, expected);
    // Rebuilding the text from the sent buffers checks that neither session changed a shared
    // buffer while writing it.
    std::string unchanged;
    for (const auto& buffer : sent) {
        unchanged.append(buffer->begin(), buffer->end());
    }
    EXPECT_EQ(unchanged, expected);
}

TEST_F(TcpSessionTest, PeerThatNeverReadsIsClosedAtTheBoundWhileOthersKeepReceiving) {
    Peer stalled(io), reading(io);
    // A 1 MiB bound is 16 chunks of 64 KiB, so the stalled peer overflows once its socket buffers
    // are full.
    auto slow = connect(stalled, "slow", 1u << 20);
    auto fast = connect(reading, "fast", 1u << 20);
    reading.startReading();

    const SharedBuffer chunk = toBuffer(std::string(64u << 10, 'z'));
    size_t sentToFast = 0;
    // At most 2000 chunks (about 125 MiB), far more than the loopback buffers plus the bound can
    // hold.
    for (int i = 0; i < 2000 && slow->stops == 0; ++i) {
        const bool wasOpen = !slow->isClosed();
        slow->send(chunk);
        // The bound never stops a session from inside send: a caller may be looping over sessions.
        if (wasOpen) {
            ASSERT_FALSE(slow->isClosed());
        }
        fast->send(chunk);
        sentToFast += chunk->size();
        // Drains the fast peer each round, so only the slow session backs up; running the loop
        // also lets the slow session's stop take effect.
        test::runIoUntil(io, [&] { return reading.data.size() == sentToFast; });
    }
    ASSERT_EQ(slow->stops, 1);
    EXPECT_EQ(log.count("slow output queue overflow"), 1u);
    EXPECT_EQ(log.count("slow disconnected"), 1u);

    // After the slow session has stopped, the fast one must still deliver every further chunk.
    for (int i = 0; i < 10; ++i) {
        fast->send(chunk);
        sentToFast += chunk->size();
    }
    ASSERT_TRUE(test::runIoUntil(io, [&] { return reading.data.size() == sentToFast; }));
    EXPECT_EQ(fast->stops, 0);
    EXPECT_FALSE(log.contains("fast output queue overflow"));
}

TEST_F(TcpSessionTest, PeerCloseStopsTheSessionOnceAndLaterCallsDoNothing) {
    Peer peer(io);
    // The name is used verbatim in the log lines counted below.
    auto session = connect(peer, "feeder 127.0.0.1:1");
    asio::write(peer.socket, asio::buffer(std::string("hello")));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return session->received == "hello"; }));

    peer.socket.close();
    ASSERT_TRUE(test::runIoUntil(io, [&] { return session->stops == 1; }));
    // A stop() and send() after the session has already stopped must neither call onStop again nor
    // log anything.
    session->stop();
    session->send(toBuffer("late"));
    runReady();
    EXPECT_EQ(session->stops, 1);
    EXPECT_EQ(log.count("feeder 127.0.0.1:1 connected"), 1u);
    EXPECT_EQ(log.count("feeder 127.0.0.1:1 disconnected"), 1u);
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

TEST_F(TcpSessionTest, StopWhileAWriteIsInFlightLogsNothingButTheDisconnect) {
    Peer peer(io);
    auto session = connect(peer, "out", 256u << 20);
    // Without a reading peer, this write cannot finish on loopback, so stop() must end a write
    // that is still pending.
    session->send(toBuffer(std::string(32u << 20, 'w')));
    session->send(toBuffer("tail"));
    runReady();
    session->stop();
    runReady();
    EXPECT_EQ(session->stops, 1);
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
    // Only the test's pointer is left: each handler that was pending completed with the
    // cancellation and released the session.
    EXPECT_EQ(session.use_count(), 1) << "no handler still holds the session";
}

TEST_F(TcpSessionTest, ExceptionInAHandlerStopsThatSessionOnly) {
    Peer peerA(io), peerB(io);
    auto failing = connect(peerA, "a");
    auto healthy = connect(peerB, "b");
    failing->throwOnRead = true;
    asio::write(peerA.socket, asio::buffer(std::string("x")));
    asio::write(peerB.socket, asio::buffer(std::string("y")));

    ASSERT_TRUE(test::runIoUntil(io, [&] { return failing->stops == 1 && healthy->received == "y"; }));
    // The exception's message is logged after the session name.
    EXPECT_EQ(log.count("a boom"), 1u);
    EXPECT_EQ(healthy->stops, 0);
    asio::write(peerB.socket, asio::buffer(std::string("z")));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return healthy->received == "yz"; }));
}

TEST_F(TcpSessionTest, StartSwitchesKeepAliveOnWithItsTiming) {
    Peer peer(io);
    auto session = connect(peer, "s");
    const int fd = session->getSocket().native_handle();
    auto option = [fd](int level, int name) {
        // Starts at -1 so that a failed getsockopt cannot pass for a matching value.
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
        return value;
    };
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    // Keep-alive probes start after 30 s idle and repeat every 5 s; both values are in seconds.
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
}

TEST_F(TcpSessionTest, KeepAliveTimingFailureIsLoggedAndTheSessionGoesOn) {
    // A datagram socket takes SO_KEEPALIVE but refuses the TCP timing options.
    asio::ip::udp::socket datagram(io, asio::ip::udp::v4());
    tcp::socket socket(io);
    // release() hands over the UDP descriptor, so this tcp::socket wraps a datagram socket that
    // rejects the TCP-level options.
    socket.assign(tcp::v4(), datagram.release());
    EXPECT_NO_THROW(setKeepAlive(socket));
    const auto errors = log.texts(LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "WSAIotcl(SIO_KEEPALIVE_VALS) failed " + std::to_string(ENOPROTOOPT));
}

TEST_F(TcpSessionTest, KeepAliveOnAClosedSocketIsAnErrorNamingTheStep) {
    tcp::socket socket(io);
    try {
        setKeepAlive(socket);
        FAIL() << "no error";
    } catch (const boost::system::system_error& e) {
        // rfind at position 0 is a prefix test: the message must begin with the step that failed.
        EXPECT_EQ(std::string(e.what()).rfind("set_option", 0), 0u) << e.what();
    }
}

TEST_F(TcpSessionTest, SessionsAreNamedAfterTheirPeer) {
    Peer peer(io);
    auto session = connect(peer, "x");
    const auto port = peer.socket.local_endpoint().port();
    EXPECT_EQ(peerSessionName("inServer(30004)", peerOf(session->getSocket())),
              "inServer(30004) 127.0.0.1:" + std::to_string(port));
    session->stop();
    // After stop the socket has no peer, so the name falls back to "Unknown".
    EXPECT_EQ(peerSessionName("inServer(30004)", peerOf(session->getSocket())), "inServer(30004) Unknown");
}

}  // namespace
}  // namespace vantrel

/*
 * Drives a UDP listener on a loopback port through real sockets, and checks what reaches a
 * recording sink and the log. Each sender endpoint gets a session of its own, made on its first
 * datagram and ended by stop, by an idle period or by eviction at the session limit. Each start
 * and end is logged under the listener's name followed by the sender's address. A fixture owns the
 * io_context, the sink, the log capture and a frame generator, and nothing happens unless a test
 * runs the loop with runIoUntil or runIoFor. Two subclasses inject a session whose start throws,
 * to check that a failed session is dropped and its sender can come back.
 */
#include "net/InputUdpListen.h"

#include "net/ConnectionLog.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/IoLoop.h"
#include "tests/support/processes/UdpTestSocket.h"
#include "tools/support/StreamGenerator.h"

#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::runIoFor;
using test::runIoUntil;
using test::UdpTestSocket;

class InputUdpListenTest : public testing::Test {
  protected:
    std::shared_ptr<InputUdpListen> startListener(std::chrono::milliseconds idleTimeout = 10min,
                                                  size_t maxSessions = InputUdpListen::defaultMaxSessions) {
        auto listener = std::make_shared<InputUdpListen>(io, sink, port, idleTimeout, maxSessions);
        listener->setName("udp");
        listener->start();
        return listener;
    }

    // One frame on the wire (Beast, or an AVR line), with the bytes of the frame it carries.
    struct Frame {
        std::string wire;
        ModesMessage::Bytes data;
    };
    // Takes the generator's next message and encodes it in the given format. data keeps the
    // message bytes, so a test can tell which frame the sink received whatever order they arrive
    // in.
    Frame nextFrame(MessageFormat format = MessageFormat::beast) {
        const ModesMessage message = generator.next();
        Frame frame{"", message.data};
        tools::StreamGenerator::appendWire(message, format, frame.wire);
        return frame;
    }

    // The log name of a sender's session is the listener's name "udp" followed by the sender's
    // loopback address and ephemeral port, so two sockets open at once never share it.
    static std::string sessionName(const UdpTestSocket& sender) {
        return "udp 127.0.0.1:" + std::to_string(sender.port());
    }

    // Runs the loop until the sink holds at least count frames. A result of false means runIoUntil
    // gave up first, which is why callers assert on it.
    bool framesArrived(size_t count) {
        return runIoUntil(io, [&] { return sink.frames.size() >= count; });
    }

    // Declared first, so it is built before every other member and destroyed after them.
    test::LogCapture log;
    boost::asio::io_context io;
    test::RecordingSink sink;
    tools::StreamGenerator generator;
    // Chosen once per fixture. A test that loops inside one fixture binds this same port on each
    // pass, so each listener has to be stopped before the next one starts.
    uint16_t port = test::freeUdpPort();
};

// Runs the per-sender test once for each wire format listed in INSTANTIATE_TEST_SUITE_P.
class InputUdpListenWireTest : public InputUdpListenTest,
                               public testing::WithParamInterface<MessageFormat> {};

TEST_P(InputUdpListenWireTest, EachSenderHasItsOwnSessionAndDecoder) {
    auto listener = startListener();
    EXPECT_TRUE(log.contains("udp started"));
    UdpTestSocket a, b;
    const Frame first = nextFrame(GetParam());
    const Frame second = nextFrame(GetParam());

    // A frame or line of `a` split over two datagrams, with a whole one of `b` between them:
    // only separate decoders can read both.
    const size_t half = first.wire.size() / 2;
    // The first half alone makes a's session (count 1) but no frame. Waiting for the count keeps
    // b's datagram from overtaking it. For example, a wire of 23 bytes is split into 11 and 12.
    ASSERT_TRUE(a.sendTo(port, first.wire.substr(0, half)));
    ASSERT_TRUE(runIoUntil(io, [&] { return listener->sessionCount() == 1; }));
    ASSERT_TRUE(b.sendTo(port, second.wire));
    ASSERT_TRUE(framesArrived(1));
    ASSERT_TRUE(a.sendTo(port, first.wire.substr(half)));
    ASSERT_TRUE(framesArrived(2));
    // b's frame arrives first although a sent first, because a's decoder holds its half until the
    // rest comes.
    EXPECT_EQ(sink.frames[0]->data, second.data);
    EXPECT_EQ(sink.frames[1]->data, first.data);

    EXPECT_EQ(listener->sessionCount(), 2u);
    EXPECT_EQ(log.count(sessionName(a) + " connected"), 1u);  // its second datagram logs nothing
    EXPECT_EQ(log.count(sessionName(b) + " connected"), 1u);

    // The second stop must do nothing: the counts below allow one "udp stopped" and one "
    // disconnected" per session.
    listener->stop();
    listener->stop();
    const std::vector<std::string> lines = log.texts(LOG_INFO);
    ASSERT_GE(lines.size(), 3u);
    // "udp stopped" is the last info line, so each session's " disconnected" is logged before it.
    EXPECT_EQ(lines.back(), "udp stopped");
    EXPECT_EQ(log.count(sessionName(a) + " disconnected"), 1u);
    EXPECT_EQ(log.count(sessionName(b) + " disconnected"), 1u);
    EXPECT_EQ(log.count("udp stopped"), 1u);
    EXPECT_EQ(listener->sessionCount(), 0u);

    // After stop nothing reads the port, so a datagram sent now adds no frame.
    ASSERT_TRUE(a.sendTo(port, nextFrame().wire));
    runIoFor(io, 50ms);
    EXPECT_EQ(sink.frames.size(), 2u);
}

// The last argument names each instance after its format, through formatName.
INSTANTIATE_TEST_SUITE_P(Formats, InputUdpListenWireTest,
                         testing::Values(MessageFormat::beast, MessageFormat::avr),
                         [](const auto& info) { return std::string(formatName(info.param)); });

TEST_F(InputUdpListenTest, ASilentSenderIsDroppedAndComesBackAsANewSession) {
    // With a 500 ms idle period, a is heard at about 0 ms and b at about 250 ms. So a expires near
    // 500 ms while b still has about 250 ms left.
    auto listener = startListener(500ms);
    UdpTestSocket a, b;
    ASSERT_TRUE(a.sendTo(port, nextFrame().wire));
    ASSERT_TRUE(framesArrived(1));
    runIoFor(io, 250ms);
    ASSERT_TRUE(b.sendTo(port, nextFrame().wire));
    ASSERT_TRUE(framesArrived(2));

    ASSERT_TRUE(runIoUntil(io, [&] { return log.contains(sessionName(a) + " disconnected"); }));
    EXPECT_FALSE(log.contains(sessionName(b) + " disconnected"));  // heard later: not silent yet
    ASSERT_TRUE(runIoUntil(io, [&] { return log.contains(sessionName(b) + " disconnected"); }));
    EXPECT_EQ(listener->sessionCount(), 0u);

    // a's old session is gone, so this datagram makes a new one and logs a second " connected".
    ASSERT_TRUE(a.sendTo(port, nextFrame().wire));
    ASSERT_TRUE(framesArrived(3));
    EXPECT_EQ(log.count(sessionName(a) + " connected"), 2u);
    listener->stop();
    EXPECT_EQ(log.count(sessionName(a) + " disconnected"), 2u);
}

TEST_F(InputUdpListenTest, ANewSenderBeyondTheLimitDropsTheLeastRecentlyHeard) {
    auto listener = startListener(10min, 3);
    std::vector<UdpTestSocket> senders(4);
    size_t frames = 0;
    auto sendFrom = [&](size_t i) {
        ASSERT_TRUE(senders[i].sendTo(port, nextFrame().wire));
        ASSERT_TRUE(framesArrived(++frames));
    };
    sendFrom(0);
    sendFrom(1);
    sendFrom(2);
    // Sending from 0 again makes it more recent than 1 and 2. With a limit of 3, sender 3's new
    // session then evicts sender 1, the least recently heard, and not sender 0, which came first.
    sendFrom(0);  // sender 1 is now the least recently heard
    sendFrom(3);
    EXPECT_EQ(listener->sessionCount(), 3u);
    EXPECT_TRUE(log.contains(sessionName(senders[1]) + " disconnected"));
    for (size_t i : {0u, 2u, 3u}) {
        EXPECT_FALSE(log.contains(sessionName(senders[i]) + " disconnected")) << i;
    }
    // Stop ends the three remaining sessions. Together with sender 1's eviction, that gives
    // exactly one " disconnected" per sender.
    listener->stop();
    for (const auto& sender : senders) {
        EXPECT_EQ(log.count(sessionName(sender) + " disconnected"), 1u);
    }
}

// A flood of senders (each datagram from a new port) cannot flood the log: the first sessions
// of a minute log " connected" and " disconnected"; the others are counted, and the count is
// logged when the listener stops. Every sender's frame still arrives.
TEST_F(InputUdpListenTest, AFloodOfSendersIsCountedNotLoggedOneByOne) {
    // A limit of 8 means new senders also evict sessions during the loop, so " disconnected" lines
    // come both before stop and at it.
    auto listener = startListener(10min, 8);
    const size_t total = ConnectionLog::connectionsPerMinute + 40;
    size_t frames = 0;
    std::vector<std::string> names;
    // Every sender stays open to the end, so that no two of them share a port (and a name).
    std::vector<std::unique_ptr<UdpTestSocket>> senders;
    for (size_t i = 0; i < total; ++i) {
        // unique_ptr keeps each socket at a fixed address while the vector grows, so the reference
        // sender stays valid.
        UdpTestSocket& sender = *senders.emplace_back(std::make_unique<UdpTestSocket>());
        names.push_back(sessionName(sender));
        ASSERT_TRUE(sender.sendTo(port, nextFrame().wire));
        ASSERT_TRUE(framesArrived(++frames));
    }
    listener->stop();
    // Whether a session's end is logged follows its start. The first connectionsPerMinute sessions
    // log both lines, and the 40 beyond that quota log neither.
    for (size_t i = 0; i < total; ++i) {
        const size_t lines = i < ConnectionLog::connectionsPerMinute ? 1u : 0u;
        EXPECT_EQ(log.count(names[i] + " connected"), lines) << i;
        EXPECT_EQ(log.count(names[i] + " disconnected"), lines) << i;
    }
    const auto info = log.texts(LOG_INFO);
    ASSERT_GE(info.size(), 2u);
    EXPECT_EQ(info.back(), "udp stopped");
    // rfind with position 0 tests that the line begins with the summary. The 40 is total minus
    // connectionsPerMinute.
    EXPECT_EQ(info[info.size() - 2].rfind("udp 40 more connections in the last ", 0), 0u)
        << info[info.size() - 2];
}

// A session whose start throws, before its Decoder is made or after it has started.
class SessionWhoseStartThrows : public InputUdpSession {
  public:
    SessionWhoseStartThrows(boost::asio::io_context& io, FrameSink& sink, InputUdpListen& owner,
                            const boost::asio::ip::udp::endpoint& sender, bool afterStarting)
        : InputUdpSession(io, sink, owner, sender), afterStarting(afterStarting) {}
    // With afterStarting, the base start runs first and makes the Decoder, so the listener holds a
    // started session that it must end. Either way the log shows the exception text "start
    // refused" after the session name.
    void start() override {
        if (afterStarting) {
            InputUdpSession::start();
        }
        throw std::runtime_error("start refused");
    }

  private:
    bool afterStarting;
};

// A listener whose first session fails to start.
class ListenerWithAFailingStart : public InputUdpListen {
  public:
    // Keeps io and sink itself because makeSession needs them to build the throwing session. The
    // session limit is left at its default.
    ListenerWithAFailingStart(boost::asio::io_context& io, FrameSink& sink, uint16_t port,
                              std::chrono::milliseconds idleTimeout, bool afterStarting)
        : InputUdpListen(io, sink, port, idleTimeout), io(io), sink(sink), afterStarting(afterStarting) {}

  protected:
    // made counts calls, so only the very first session throws. Later senders, and the same
    // sender's next datagram, get the base class's session.
    std::shared_ptr<InputUdpSession> makeSession(const boost::asio::ip::udp::endpoint& from) override {
        if (made++ == 0) {
            return std::make_shared<SessionWhoseStartThrows>(io, sink, *this, from, afterStarting);
        }
        return InputUdpListen::makeSession(from);
    }

  private:
    boost::asio::io_context& io;
    FrameSink& sink;
    bool afterStarting;
    size_t made = 0;
};

TEST_F(InputUdpListenTest, ASessionWhoseStartThrowsIsRemovedAndItsSenderTriesAgain) {
    // Both passes share the fixture's io, sink and port. Each listener is stopped before the next
    // binds the port, and framesBefore discounts the frames of the earlier pass.
    for (const bool afterStarting : {false, true}) {
        SCOPED_TRACE(afterStarting ? "thrown after the start" : "thrown before the Decoder");
        auto listener = std::make_shared<ListenerWithAFailingStart>(io, sink, port, 300ms, afterStarting);
        listener->setName("udp");
        listener->start();
        UdpTestSocket sender;
        const size_t framesBefore = sink.frames.size();
        ASSERT_TRUE(sender.sendTo(port, nextFrame().wire));
        ASSERT_TRUE(runIoUntil(io, [&] { return log.contains(sessionName(sender) + " start refused"); }));
        EXPECT_EQ(listener->sessionCount(), 0u);
        // Only a session whose base start ran logs " disconnected". A session refused before that
        // point logs no end.
        EXPECT_EQ(log.count(sessionName(sender) + " disconnected"), afterStarting ? 1u : 0u);

        // The next datagram starts a session that works, and that the idle period ends.
        ASSERT_TRUE(sender.sendTo(port, nextFrame().wire));
        ASSERT_TRUE(framesArrived(framesBefore + 1));
        // Exactly one more frame arrives, so the first datagram's frame, given to the refused
        // session, never reaches the sink.
        EXPECT_EQ(sink.frames.size(), framesBefore + 1);
        EXPECT_EQ(listener->sessionCount(), 1u);
        // The 300 ms idle period ends the working session, which shows that its timer was armed.
        ASSERT_TRUE(runIoUntil(io, [&] { return listener->sessionCount() == 0; }));
        listener->stop();
        // The start failure is logged as the session's own, not as a receive error of the
        // listener.
        EXPECT_FALSE(log.contains("udp receive error start refused"));
    }
}

TEST_F(InputUdpListenTest, APortInUseFailsTheStartNamingTheStep) {
    UdpTestSocket holder;
    // The holder keeps the port bound, so the listener's bind fails.
    port = holder.port();
    auto listener = std::make_shared<InputUdpListen>(io, sink, port);
    listener->setName("udp");
    try {
        listener->start();
        FAIL() << "start succeeded on a port in use";
    } catch (const boost::system::system_error& e) {
        // The message joins the listener's name, the failing step and the system's error text.
        EXPECT_EQ(std::string(e.what()), "udp bind: Address already in use");
    }
    EXPECT_FALSE(log.contains("udp started"));
}

}  // namespace
}  // namespace vantrel

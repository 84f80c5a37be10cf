/*
 * Tests UdpOutputConnect, which resolves its host and then sends each buffer as one datagram;
 * after a failed resolve or send it waits retryDelay and resolves again. Each test builds an
 * output named "udp" on the fixture's io_context and follows it through exact log lines and
 * through the datagrams that reach a local UdpTestSocket. The tests cover three states (resolving,
 * sending and waiting), show that buffers sent outside the sending state never arrive, and check
 * that stop ends every pending operation.
 */
#include "net/UdpOutputConnect.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/IoLoop.h"
#include "tests/support/processes/UdpTestSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::runIoFor;
using test::runIoUntil;

// A short wait so that several retries fit in one test; the log prints it as 0 seconds.
constexpr auto retryDelay = 100ms;

class UdpOutputConnectTest : public testing::Test {
  protected:
    std::shared_ptr<UdpOutputConnect> makeOutput(const std::string& host, uint16_t port) {
        auto output = std::make_shared<UdpOutputConnect>(io, host, port, retryDelay);
        output->setName("udp");
        return output;
    }

    bool logged(const std::string& text, size_t times = 1) {
        // Runs the loop until text has been logged at least times times, and returns false if that
        // never happens.
        return runIoUntil(io, [&] { return log.count(text) >= times; });
    }

    test::LogCapture log;
    boost::asio::io_context io;
    test::UdpTestSocket consumer;
};

TEST_F(UdpOutputConnectTest, EachBufferIsOneDatagramWithItsExactBytes) {
    auto output = makeOutput("127.0.0.1", consumer.port());
    output->send(toBuffer("before start\n"));
    output->start();
    output->send(toBuffer("while resolving\n"));
    ASSERT_TRUE(logged("udp start sending"));

    std::vector<std::string> sent;
    for (int i = 0; i < 200; ++i) {
        std::string bytes = "*8D4840D6202CC371C32CE0576098;" + std::to_string(i) + "\r\n";
        // A NUL byte and 0x10 in the payload check that the exact bytes are sent, not a C string.
        bytes.push_back('\0');
        bytes.push_back('\x10');
        sent.push_back(bytes);
        output->send(toBuffer(bytes));
    }
    std::vector<std::string> received;
    ASSERT_TRUE(runIoUntil(io, [&] {
        while (auto datagram = consumer.tryReceive()) {
            received.push_back(*datagram);
        }
        return received.size() >= sent.size();
    }));
    EXPECT_EQ(received, sent);  // nothing sent before the resolve reached the network
    EXPECT_EQ(output->droppedCount(), 0u);

    output->stop();
    output->send(toBuffer("after stop\n"));
    // Gives any stray send 50 ms to arrive; none may.
    runIoFor(io, 50ms);
    EXPECT_FALSE(consumer.tryReceive());
}

TEST_F(UdpOutputConnectTest, AnUnresolvableHostIsTriedAgainAfterEveryWait) {
    auto output = makeOutput("", consumer.port());
    output->start();
    // With an empty host, nothing stands between "host" and the error text, hence the double
    // space.
    ASSERT_TRUE(logged("udp can't resolve host  Host not found (authoritative)", 3))
        << testing::PrintToString(log.texts());
    EXPECT_GE(log.count("udp try resolve in 0 seconds"), 3u);
    output->send(toBuffer("dropped\n"));
    output->stop();
    const size_t failures = log.count("udp can't resolve host  Host not found (authoritative)");
    runIoFor(io, 3 * retryDelay);
    // An unchanged count three waits after stop shows that no retry timer survived the stop.
    EXPECT_EQ(log.count("udp can't resolve host  Host not found (authoritative)"), failures);
    EXPECT_FALSE(consumer.tryReceive());
}

TEST_F(UdpOutputConnectTest, AFailedSendWaitsAndResolvesAgain) {
    // Sending to a broadcast address needs SO_BROADCAST, which the output does not set.
    auto output = makeOutput("127.255.255.255", consumer.port());
    output->start();
    ASSERT_TRUE(logged("udp start sending"));
    output->send(toBuffer("refused\n"));
    output->send(toBuffer("dropped while waiting\n"));
    // The first send fails and moves the output out of sending, so the second buffer is dropped
    // without another error.
    EXPECT_EQ(log.count("udp write Permission denied"), 1u);
    EXPECT_FALSE(output->isSending());
    ASSERT_TRUE(logged("udp start sending", 2));  // recovered: sending again after the wait
    output->send(toBuffer("refused again\n"));
    EXPECT_EQ(log.count("udp write Permission denied"), 2u);
    // Each failed send leads to exactly one wait before the next resolve.
    EXPECT_EQ(log.count("udp try resolve in 0 seconds"), 2u);
}

TEST_F(UdpOutputConnectTest, StopInAnyStateEndsAllActivity) {
    const struct {
        const char* host;
        const char* waitFor;  // the state the output is in when stopped
    } cases[] = {
        {"127.0.0.1", nullptr},                // resolving
        {"127.0.0.1", "udp start sending"},    // sending
        {"", "udp try resolve in 0 seconds"},  // waiting
    };
    for (const auto& row : cases) {
        auto output = makeOutput(row.host, consumer.port());
        output->start();
        if (row.waitFor != nullptr) {
            // Waits for one more occurrence than is already logged, because the shared log still
            // holds lines from earlier rows.
            ASSERT_TRUE(logged(row.waitFor, log.count(row.waitFor) + 1));
        }
        const size_t lines = log.texts().size();
        output->stop();
        // Stop is called twice to check that a repeated stop does nothing more.
        output->stop();
        output->send(toBuffer("after stop\n"));
        runIoFor(io, 3 * retryDelay);
        EXPECT_EQ(log.texts().size(), lines) << row.host << " " << (row.waitFor ? row.waitFor : "resolving");
        EXPECT_EQ(output.use_count(), 1);  // no pending operation holds it any more
    }
    EXPECT_FALSE(consumer.tryReceive());
}

}  // namespace
}  // namespace vantrel

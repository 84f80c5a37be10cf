// The reconnecting engine, seen through the TCP output connector and the ACARS input connector:
// refused, hung and dropped connections, the back-off, the login text and stopping.
#include "net/AcarsInputConnect.h"
#include "net/TcpInputConnect.h"
#include "net/TcpOutputConnect.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/IoLoop.h"
#include "tools/support/StreamGenerator.h"

#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using test::runsOutOfWork;

// A consumer or feeder on loopback, on the test's context: accepts every connection and reads
// what each sends.
class Peer {
  public:
    // One accepted socket with everything read from it so far. chunk is the buffer each read fills
    // before its bytes are appended to data.
    struct Connection {
        explicit Connection(asio::io_context& io) : socket(io) {}
        tcp::socket socket;
        std::string data;
        // Set when a read ends with any error other than operation_aborted, such as end of stream
        // after the connector closes. The test's own close aborts the read and leaves it false.
        bool closedByConnector = false;
        std::array<char, 4096> chunk{};
    };

    // A backlog of 0 with one client already connected gives a listener whose queue is full, so
    // later connects hang. Port 0 lets the system choose, and the chosen port is read into
    // boundPort after bind.
    explicit Peer(asio::io_context& io, int backlog = asio::socket_base::max_listen_connections,
                  uint16_t port = 0)
        : io(io), acceptor(io) {
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
        acceptor.open(endpoint.protocol());
        acceptor.bind(endpoint);
        acceptor.listen(backlog);
        boundPort = acceptor.local_endpoint().port();
    }

    uint16_t port() const { return boundPort; }

    // Each accept uses a fresh pending Connection. On success it is moved into connections,
    // reading starts, and the next accept is armed. An error, such as stopAccepting closing the
    // acceptor, ends the chain without rearming.
    void startAccepting() {
        pending = std::make_unique<Connection>(io);
        acceptor.async_accept(pending->socket, [this](const boost::system::error_code& ec) {
            if (ec) {
                return;
            }
            connections.push_back(std::move(pending));
            read(*connections.back());
            startAccepting();
        });
    }

    void stopAccepting() {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }

    // Held by unique_ptr so each Connection keeps its address while the vector grows, because read
    // handlers capture it by reference.
    std::vector<std::unique_ptr<Connection>> connections;

  private:
    // Chains reads until the first error, appending each chunk's bytes to data.
    void read(Connection& connection) {
        connection.socket.async_read_some(asio::buffer(connection.chunk),
                                          [this, &connection](const boost::system::error_code& ec, size_t n) {
                                              if (ec) {
                                                  connection.closedByConnector =
                                                      ec != asio::error::operation_aborted;
                                                  return;
                                              }
                                              connection.data.append(connection.chunk.data(), n);
                                              read(connection);
                                          });
    }

    asio::io_context& io;
    tcp::acceptor acceptor;
    uint16_t boundPort = 0;
    std::unique_ptr<Connection> pending;
};

class TcpConnectorTest : public testing::Test {
  protected:
    // Short time-outs and 1 ms "seconds" of reconnect wait; the jitter source answers 19, then 0,
    // then 5, then 19 for ever: waits of 10, 29, 48, 91 "seconds".
    static TcpConnector::Settings fast() {
        TcpConnector::Settings settings;
        settings.resolveTimeout = 2s;
        settings.connectTimeout = 2s;
        // Log lines count waits in units of reconnectSecond, so "10 seconds" here means 10 ms.
        settings.reconnectSecond = 1ms;
        // calls lives inside the mutable lambda, so the script advances once per draw: 20−10+19 =
        // 29, 58−10+0 = 48, 96−10+5 = 91.
        settings.random = [calls = 0]() mutable {
            static constexpr uint32_t script[] = {19, 0, 5};
            return calls < 3 ? script[calls++] : 19u;
        };
        return settings;
    }

    // lines() strips the name set here. The login text, empty by default, is what each new
    // connection sends first.
    std::shared_ptr<TcpOutputConnect> startOutput(uint16_t port, TcpConnector::Settings settings = fast(),
                                                  const std::string& login = "") {
        auto output = std::make_shared<TcpOutputConnect>(io, "127.0.0.1", port, std::move(settings));
        name = "outConnect(beast:127.0.0.1:" + std::to_string(port) + ")";
        output->setName(name);
        output->setLoginText(login);
        output->start();
        return output;
    }

    // The connector's log texts after its name, oldest first.
    std::vector<std::string> lines() const {
        // Keeps only texts that begin with the connector's name and drops that prefix, so each
        // entry starts with a space, as in " connected".
        std::vector<std::string> out;
        for (const std::string& text : log.texts()) {
            if (text.compare(0, name.size(), name) == 0) {
                out.push_back(text.substr(name.size()));
            }
        }
        return out;
    }

    // Counts whole-line matches only, taken after the name has been stripped.
    size_t count(const std::string& text) const {
        const auto all = lines();
        return static_cast<size_t>(std::count(all.begin(), all.end(), text));
    }

    // Runs the loop until text has been logged at least times times, or until timeout passes. A
    // result of false means the timeout passed.
    bool waitFor(const std::string& text, size_t times = 1, std::chrono::milliseconds timeout = 10s) {
        return test::runIoUntil(
            io, [&] { return count(text) >= times; }, timeout);
    }

    test::LogCapture log;
    asio::io_context io;
    std::string name;
};

TEST_F(TcpConnectorTest, ARefusedPortIsRetriedWithGrowingWaits) {
    // Nothing listens on this port, so each connect is refused at once.
    const uint16_t port = test::freeTcpPort();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto output = startOutput(port);

    // The loop returns as soon as the third wait is logged, before its 48 ms timer can fire.
    ASSERT_TRUE(waitFor(" reconnect in 48 seconds")) << testing::PrintToString(lines());
    const std::vector<std::string> expected{
        " connecting " + address,
        " connect host " + address + " error Connection refused",
        " reconnect in 10 seconds",
        " connecting " + address,
        " connect host " + address + " error Connection refused",
        " reconnect in 29 seconds",
        " connecting " + address,
        " connect host " + address + " error Connection refused",
        " reconnect in 48 seconds",
    };
    EXPECT_EQ(lines(), expected);

    // After stop no timer or socket work is left, and no fourth attempt is logged.
    output->stop();
    EXPECT_TRUE(runsOutOfWork(io, 1s));
    EXPECT_EQ(lines().size(), expected.size());
}

TEST_F(TcpConnectorTest, AHungConnectTimesOutOnceWithoutAnErrorOfItsOwn) {
    // A listener that never accepts, with its one backlog place taken: connects to it hang.
    Peer full(io, 0);
    tcp::socket filler(io);
    // filler takes the single backlog place and is never accepted.
    filler.connect(tcp::endpoint(asio::ip::address_v4::loopback(), full.port()));
    const std::string address = "127.0.0.1:" + std::to_string(full.port());

    TcpConnector::Settings settings = fast();
    settings.connectTimeout = 300ms;
    settings.reconnectSecond = 1s;  // the retry stays far away
    auto output = startOutput(full.port(), std::move(settings));

    const auto began = std::chrono::steady_clock::now();
    // The first outcome has to come from the 300 ms timer, so at least that much time has passed.
    ASSERT_TRUE(waitFor(" reconnect in 10 seconds")) << testing::PrintToString(lines());
    EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
    // The aborted connect completes too: nothing more may come of it.
    test::runIoFor(io, 100ms);
    // The time-out logs " host ... connect timeout" and no " connect host ... error" line, even
    // though the aborted connect also completes.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{" connecting " + address, " host " + address + " connect timeout",
                                        " reconnect in 10 seconds"}));

    // filler and the acceptor are closed as well, so runsOutOfWork reflects only what the
    // connector leaves behind.
    output->stop();
    filler.close();
    full.stopAccepting();
    EXPECT_TRUE(runsOutOfWork(io, 1s));
}

TEST_F(TcpConnectorTest, StopDuringAHungConnectEndsItAtOnce) {
    Peer full(io, 0);
    tcp::socket filler(io);
    filler.connect(tcp::endpoint(asio::ip::address_v4::loopback(), full.port()));
    TcpConnector::Settings settings = fast();
    settings.connectTimeout = 10s;
    auto output = startOutput(full.port(), std::move(settings));
    ASSERT_TRUE(waitFor(" connecting 127.0.0.1:" + std::to_string(full.port())));

    // Stop has to cancel the pending connect and its 10 s timer. Finishing under 1 s shows the
    // timer is not waited out, and only " connecting" is logged.
    output->stop();
    filler.close();
    full.stopAccepting();
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(runsOutOfWork(io, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
    EXPECT_EQ(lines().size(), 1u) << testing::PrintToString(lines());
}

TEST_F(TcpConnectorTest, EveryConnectionBeginsWithTheLoginAndNothingIsKeptWhileDown) {
    Peer consumer(io);
    consumer.startAccepting();
    // Each connection has to start with exactly these bytes.
    const std::string login = "#N1\r\n#51.5\r\n#-0.1\r\n";
    auto output = startOutput(consumer.port(), fast(), login);
    output->send(toBuffer("while resolving\n"));  // dropped: no connection yet

    ASSERT_TRUE(waitFor(" connected"));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return consumer.connections.size() == 1; }));
    output->send(toBuffer("frame 1\n"));
    auto& first = *consumer.connections[0];
    // login.size() + 8 covers the login plus "frame 1\n".
    ASSERT_TRUE(test::runIoUntil(io, [&] { return first.data.size() >= login.size() + 8; }));
    EXPECT_EQ(first.data, login + "frame 1\n");

    // What the consumer sends is read and dropped; the connection stays.
    asio::write(first.socket, asio::buffer(std::string("hello from the consumer\n")));
    test::runIoFor(io, 50ms);
    // The consumer's bytes do not end the session, and a connected session is still present.
    ASSERT_NE(output->connectedSession(), nullptr);

    // The consumer goes: the output waits 10 "seconds" (1 ms each) and connects again.
    first.socket.close();
    ASSERT_TRUE(waitFor(" disconnected"));
    output->send(toBuffer("while waiting\n"));  // dropped
    ASSERT_TRUE(waitFor(" connected", 2));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return consumer.connections.size() == 2; }));
    output->send(toBuffer("frame 2\n"));
    auto& second = *consumer.connections[1];
    ASSERT_TRUE(test::runIoUntil(io, [&] { return second.data.size() >= login.size() + 8; }));
    EXPECT_EQ(second.data, login + "frame 2\n");

    // A single wait of 10 comes between the attempts, which is the back-off's first take.
    EXPECT_EQ(lines(), (std::vector<std::string>{" connecting 127.0.0.1:" + std::to_string(consumer.port()),
                                                 " connected", " disconnected", " reconnect in 10 seconds",
                                                 " connecting 127.0.0.1:" + std::to_string(consumer.port()),
                                                 " connected"}));
}

TEST_F(TcpConnectorTest, TheBackOffStartsAgainAfterAGoodConnection) {
    // Refused twice (waits of 10 and 29), then the consumer appears on the port: after its close
    // the wait is 10 again, not 48.
    const uint16_t port = test::freeTcpPort();
    auto output = startOutput(port);
    // The loop stops at this line, before the 29 ms timer fires, so the consumer below is bound
    // before the third attempt.
    ASSERT_TRUE(waitFor(" reconnect in 29 seconds"));
    Peer consumer(io, asio::socket_base::max_listen_connections, port);
    consumer.startAccepting();

    ASSERT_TRUE(test::runIoUntil(io, [&] { return consumer.connections.size() == 1; }));
    ASSERT_TRUE(waitFor(" connected"));
    consumer.connections[0]->socket.close();
    // A second " reconnect in 10 seconds" line, and no wait of 48, shows that the good connection
    // reset the back-off.
    ASSERT_TRUE(waitFor(" reconnect in 10 seconds", 2));
    EXPECT_EQ(count(" reconnect in 48 seconds"), 0u);
    output->stop();
}

TEST_F(TcpConnectorTest, StopWhileConnectedDisconnectsOnceAndSchedulesNothing) {
    Peer consumer(io);
    consumer.startAccepting();
    auto output = startOutput(consumer.port());
    ASSERT_TRUE(waitFor(" connected"));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return consumer.connections.size() == 1; }));

    output->stop();
    // A second stop does nothing: there is one " disconnected" and no reconnect line.
    output->stop();
    EXPECT_EQ(output->connectedSession(), nullptr);
    // Sent after stop, so it must not reach the consumer, whose data stays empty.
    output->send(toBuffer("after stop\n"));
    // The consumer's read ends with an error other than operation_aborted, which means the
    // connector closed the socket.
    ASSERT_TRUE(test::runIoUntil(io, [&] { return consumer.connections[0]->closedByConnector; }));
    consumer.stopAccepting();
    EXPECT_TRUE(runsOutOfWork(io, 1s));
    EXPECT_EQ(consumer.connections[0]->data, "");
    EXPECT_EQ(lines(), (std::vector<std::string>{" connecting 127.0.0.1:" + std::to_string(consumer.port()),
                                                 " connected", " disconnected"}));
}

TEST_F(TcpConnectorTest, AConnectCompletingWithItsTimeOutKeepsOneOutcome) {
    // A time-out of zero is due in the same turn of the loop as the loopback connect: whichever
    // comes first decides the attempt, and the other does nothing.
    Peer consumer(io);
    consumer.startAccepting();
    TcpConnector::Settings settings = fast();
    // With a zero time-out, the connect completion and the timer are ready together, so an attempt
    // may end either way. The loop keeps retrying until one attempt connects.
    settings.connectTimeout = 0ms;
    auto output = startOutput(consumer.port(), std::move(settings));
    ASSERT_TRUE(waitFor(" connected"));
    test::runIoFor(io, 100ms);

    ASSERT_NE(output->connectedSession(), nullptr);
    const auto all = lines();
    EXPECT_EQ(all.back(), " connected") << testing::PrintToString(all);
    EXPECT_EQ(count(" disconnected"), 0u);
    // Each attempt has exactly one outcome.
    EXPECT_EQ(count(" connecting 127.0.0.1:" + std::to_string(consumer.port())),
              count(" connected") +
                  count(" host 127.0.0.1:" + std::to_string(consumer.port()) + " connect timeout"));
    output->stop();
}

TEST_F(TcpConnectorTest, AnInputConnectionDecodesItsStreamAndTagsEveryFrame) {
    Peer feeder(io);
    feeder.startAccepting();
    test::RecordingSink sink;
    // The input connector feeds decoded frames to the sink, and setId tags each frame with
    // "north".
    auto input = std::make_shared<TcpInputConnect>(io, sink, "127.0.0.1", feeder.port(), fast());
    name = "inConnectId(127.0.0.1:" + std::to_string(feeder.port()) + ":north)";
    input->setName(name);
    input->setId("north");
    input->start();
    ASSERT_TRUE(waitFor(" connected"));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return feeder.connections.size() == 1; }));

    tools::StreamGenerator generator(7);
    // Seed 7 makes the 200-frame Beast stream the same on every run.
    asio::write(feeder.connections[0]->socket, asio::buffer(generator.stream(200, MessageFormat::beast)));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return sink.frames.size() == 200; }));
    for (const auto& frame : sink.frames) {
        EXPECT_TRUE(frame->tagged);
        EXPECT_EQ(frame->tag, "north");
    }
    // The session reports its connector as its input server.
    EXPECT_EQ(input->connectedSession()->getInputServer(), input.get());
    EXPECT_TRUE(log.contains(name + " BEAST data stream detected"));

    // The feeder goes: " disconnected", and a new connection after the wait.
    feeder.connections[0]->socket.close();
    ASSERT_TRUE(waitFor(" connected", 2));
    // " BEAST data stream detected" appears once, because the second connection receives no data.
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           " connecting 127.0.0.1:" + std::to_string(feeder.port()), " connected",
                           " BEAST data stream detected", " disconnected", " reconnect in 10 seconds",
                           " connecting 127.0.0.1:" + std::to_string(feeder.port()), " connected"}));
    input->stop();
    // Stop ends the second connection, which gives a second " disconnected".
    EXPECT_EQ(count(" disconnected"), 2u);
}

TEST_F(TcpConnectorTest, AcarsReadsAreLinesEndingAtTheirFirstNul) {
    Peer server(io);
    server.startAccepting();
    auto acars = std::make_shared<AcarsInputConnect>(io, "127.0.0.1", server.port(), fast());
    name = "acarsConnect(127.0.0.1:" + std::to_string(server.port()) + ")";
    acars->setName(name);
    std::vector<AcarsMessage> messages;
    // Decoded messages are collected in order, and messages[0] is the NUL-terminated line.
    acars->setMessageHandler([&](const AcarsMessage& message) { messages.push_back(message); });
    acars->start();
    ASSERT_TRUE(waitFor(" connected"));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return server.connections.size() == 1; }));
    auto& connection = *server.connections[0];

    const std::string line = "0,1,2,3,4,5,6,7,8,9,text,more";
    // One write carries the line, a NUL and more bytes. Only the bytes before the NUL form the
    // message.
    asio::write(connection.socket, asio::buffer(line + std::string(1, '\0') + "after the nul"));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return messages.size() == 1; }));
    EXPECT_EQ(messages[0].raw, line);
    // Fields are split at commas. field2 is the third field, "2", while text starts at the
    // eleventh field and keeps the commas after it.
    EXPECT_EQ(messages[0].field2, "2");
    EXPECT_EQ(messages[0].text, "text,more");

    // Without a NUL byte a read is bounded by what was read: at most 1024 bytes, nothing lost.
    const std::string noNul(3000, 'x');
    // 3000 bytes with no NUL come as reads of at most 1024 bytes each, so they give at least three
    // messages.
    asio::write(connection.socket, asio::buffer(noNul));
    size_t total = 0;
    ASSERT_TRUE(test::runIoUntil(io, [&] {
        total = 0;
        for (size_t i = 1; i < messages.size(); ++i) {
            total += messages[i].raw.size();
        }
        return total >= noNul.size();
    }));
    // The total is exactly 3000, so "after the nul" formed no message. Had it done so, the sum
    // would exceed 3000 or some raw would hold bytes other than 'x'.
    EXPECT_EQ(total, noNul.size());
    for (size_t i = 1; i < messages.size(); ++i) {
        EXPECT_LE(messages[i].raw.size(), 1024u);
        EXPECT_EQ(messages[i].raw, std::string(messages[i].raw.size(), 'x'));
    }

    EXPECT_EQ(acars->connectedSession()->getInputServer(), acars.get());
    connection.socket.close();
    // Closing the server side ends the session, and the back-off's first wait is 10.
    ASSERT_TRUE(waitFor(" reconnect in 10 seconds"));
    acars->stop();
}

}  // namespace
}  // namespace vantrel

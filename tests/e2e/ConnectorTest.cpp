// The connections the program opens itself (inConnect, outConnect, outConnectId): their log lines
// on refused, hung and dropped connections, the login text, stopping during a hung connect, and a
// feed carried from a feeder the program connects to on to a consumer it connects to.
#include "pipeline/ModesMessage.h"
#include "tests/support/frames/SbsLoginBytes.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TcpTestListener.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::TcpTestClient;
using test::TcpTestListener;
using test::VantrelProcess;

// Reconnect waits of 10 ms per logged second.
const std::map<std::string, std::string> quickRetries{{"VANTREL_TEST_RECONNECT_SECOND_MS", "10"}};

using test::endsWith;

// A pattern matching the log line "<name><event>" exactly at its end.
std::string logLine(const std::string& name, const std::string& event) {
    return test::lineEnding(name + event);
}

size_t countLines(const VantrelProcess& vantrel, const std::string& pattern) {
    const std::regex expression(pattern);
    size_t count = 0;
    for (const std::string& line : vantrel.lines()) {
        count += std::regex_search(line, expression) ? 1 : 0;
    }
    return count;
}

// The texts of the lines about the named object, after its name.
std::vector<std::string> linesOf(const VantrelProcess& vantrel, const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& line : vantrel.lines()) {
        const size_t at = line.find("  " + name);
        if (at != std::string::npos) {
            out.push_back(line.substr(line.find(name, at) + name.size()));
        }
    }
    return out;
}

// SIGTERM ends the program within the period, with status 0 and "Closed successfully" last.
void expectStopWithin(VantrelProcess& vantrel, std::chrono::milliseconds period) {
    const auto signalled = std::chrono::steady_clock::now();
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, period);
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

TEST(ConnectorTest, ARefusedConnectionIsLoggedAndRetried) {
    const std::string port = std::to_string(test::freeTcpPort());
    const std::string address = "127.0.0.1:" + port;
    const struct {
        std::vector<std::string> arguments;
        std::string name;
    } cases[] = {
        {{"--inConnect", address}, "inConnect(" + address + ")"},
        {{"--outConnect", "beast:" + address}, "outConnect(beast:" + address + ")"},
    };
    for (const auto& row : cases) {
        VantrelProcess vantrel(row.arguments);
        ASSERT_TRUE(vantrel.waitForLine(logLine(row.name, " reconnect in 10 seconds"))) << vantrel.output();
        test::expectCleanStop(vantrel);
        EXPECT_EQ(linesOf(vantrel, row.name),
                  (std::vector<std::string>{" connecting " + address,
                                            " connect host " + address + " error Connection refused",
                                            " reconnect in 10 seconds"}));
    }
}

TEST(ConnectorTest, AHungConnectTimesOutOnce) {
    // Backlog 0 and one connection never accepted: the program's connect hangs.
    TcpTestListener full(0, 0);
    TcpTestClient filler;
    ASSERT_TRUE(filler.connect(full.port()));
    const std::string address = "127.0.0.1:" + std::to_string(full.port());
    const std::string name = "outConnect(avr:" + address + ")";
    VantrelProcess vantrel({"--outConnect", "avr:" + address}, {{"VANTREL_TEST_CONNECT_TIMEOUT_MS", "500"}});

    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " connecting " + address))) << vantrel.output();
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " reconnect in 10 seconds"))) << vantrel.output();
    EXPECT_GE(std::chrono::steady_clock::now() - began, 400ms);
    test::expectCleanStop(vantrel);
    EXPECT_EQ(countLines(vantrel, logLine(name, " host " + address + " connect timeout")), 1u)
        << vantrel.output();
    EXPECT_EQ(countLines(vantrel, " connect host "), 0u) << vantrel.output();
}

TEST(ConnectorTest, SigtermDuringAHungConnectExitsAtOnce) {
    TcpTestListener full(0, 0);
    TcpTestClient filler;
    ASSERT_TRUE(filler.connect(full.port()));
    const std::string address = "127.0.0.1:" + std::to_string(full.port());
    VantrelProcess vantrel({"--inConnect", address});  // the standard 10-second time-out
    ASSERT_TRUE(vantrel.waitForLine(logLine("inConnect(" + address + ")", " connecting " + address)))
        << vantrel.output();

    // Well inside the 10-second connect time-out, with room for a loaded machine.
    expectStopWithin(vantrel, 5s);
}

// A connector whose host name is looked up from a name server that never answers (a preloaded
// stub plays it) holds neither the look-up of another connector, by address or by name, nor the
// stop.
TEST(ConnectorTest, ANameServerThatNeverAnswersHoldsNeitherTheOtherConnectorsNorTheStop) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        TcpTestListener feederPort;
        const std::string address = host + ":" + std::to_string(feederPort.port());
        // The ASan runtime accepts the preloaded library before it.
        VantrelProcess vantrel(
            {"--inConnect", "feed.never-answers.test:30005", "--inConnect", address},
            {{"LD_PRELOAD", VANTREL_NEVER_DNS}, {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
        ASSERT_TRUE(vantrel.waitForLine("INFO     Vantrel v\\.")) << vantrel.output();

        TcpTestClient feeder;
        ASSERT_TRUE(feederPort.accept(feeder, 2s)) << vantrel.output();
        ASSERT_TRUE(vantrel.waitForLine(logLine("inConnect(" + address + ")", " connected"), 2s))
            << vantrel.output();
        expectStopWithin(vantrel, 2s);
        EXPECT_EQ(countLines(vantrel, "never-answers"), 0u) << vantrel.output();
    }
}

// A name that never resolves holds one look-up place however often its connector times out and
// asks again, and however its connectors spell it (case, trailing dot): once it has been asked for
// more often than there are places (16), a connector to a name of the hosts file still resolves it
// and connects as soon as its feeder's port opens.
TEST(ConnectorTest, ANameThatNeverResolvesHoldsOneLookUpPlaceHoweverOftenItTimesOut) {
    // Sixteen spellings of one name: the four letters of "feed" in each mix of cases, every other
    // one with a trailing dot.
    std::vector<std::string> spellings;
    for (unsigned mix = 0; mix < 16; ++mix) {
        std::string spelling = "feed.never-answers.test";
        for (unsigned letter = 0; letter < 4; ++letter) {
            if ((mix >> letter & 1) != 0) {
                spelling[letter] = static_cast<char>(spelling[letter] - 'a' + 'A');
            }
        }
        spellings.push_back(spelling + (mix % 2 == 0 ? "." : ""));
    }
    const struct {
        const char* what;
        std::vector<std::string> hungHosts;
    } cases[] = {
        {"one connector", {"feed.never-answers.test"}},
        {"a connector for each spelling", spellings},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const uint16_t port = test::freeTcpPort();
        const std::string address = "localhost:" + std::to_string(port);
        std::vector<std::string> arguments;
        for (const std::string& host : row.hungHosts) {
            arguments.insert(arguments.end(), {"--inConnect", host + ":30005"});
        }
        arguments.insert(arguments.end(), {"--inConnect", address});
        const std::string timedOut = " resolve host [^ ]+ timeout$";
        // Reconnect waits of 1 ms per logged second: the refused connector tries again well within 2 s.
        VantrelProcess vantrel(arguments, {{"LD_PRELOAD", VANTREL_NEVER_DNS},
                                           {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                           {"VANTREL_TEST_RESOLVE_TIMEOUT_MS", "100"},
                                           {"VANTREL_TEST_RECONNECT_SECOND_MS", "1"}});
        while (countLines(vantrel, timedOut) <= 16) {
            ASSERT_TRUE(vantrel.waitForLine(timedOut, VantrelProcess::defaultTimeout, vantrel.lineCount()))
                << vantrel.output();
        }

        TcpTestListener feederPort(port);
        TcpTestClient feeder;
        ASSERT_TRUE(feederPort.accept(feeder, 2s)) << vantrel.output();
        ASSERT_TRUE(vantrel.waitForLine(logLine("inConnect(" + address + ")", " connected"), 2s))
            << vantrel.output();
        test::expectCleanStop(vantrel);
        EXPECT_EQ(countLines(vantrel, "can't resolve host localhost"), 0u) << vantrel.output();
    }
}

// Look-ups that never end, started while the program runs (the connector tries again after each
// time-out): stop signals again and again until the program has ended leave its clean-up whole,
// also once the signal set has gone while those look-ups' threads still run.
TEST(ConnectorTest, StopSignalsUntilTheEndNeverCutTheCleanUpShortWhileLookUpsHang) {
    const std::string name = "inConnect(feed.never-answers.test:30005)";
    std::map<std::string, std::string> environment = quickRetries;
    environment.merge(std::map<std::string, std::string>{{"LD_PRELOAD", VANTREL_NEVER_DNS},
                                                         {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                                                         {"VANTREL_TEST_RESOLVE_TIMEOUT_MS", "100"}});
    VantrelProcess vantrel({"--inConnect", "feed.never-answers.test:30005"}, environment);
    const std::string timedOut = logLine(name, " resolve host feed.never-answers.test timeout");
    ASSERT_TRUE(vantrel.waitForLine(timedOut)) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(timedOut, VantrelProcess::defaultTimeout, vantrel.lineCount()))
        << vantrel.output();
    ASSERT_EQ(vantrel.signalUntilExit(SIGTERM), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

TEST(ConnectorTest, AConsumerThatClosesGetsTheLoginTextFirstOnTheNextConnection) {
    TcpTestListener consumerPort;
    const std::string address = "127.0.0.1:" + std::to_string(consumerPort.port());
    const std::string name = "outConnectId(#N1\\r\\n#51.5\\r\\n#-0.1\\r\\n:" + address + ")";
    const std::string login = "#N1\r\n#51.5\r\n#-0.1\r\n";
    VantrelProcess vantrel({"--outConnectId", address + ":N1:51.5:-0.1"}, quickRetries);

    TcpTestClient consumer;
    ASSERT_TRUE(consumerPort.accept(consumer));
    EXPECT_EQ(consumer.read(login.size()), login);
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " connected"))) << vantrel.output();
    consumer.close();
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " disconnected"))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " reconnect in 10 seconds"))) << vantrel.output();

    TcpTestClient again;
    ASSERT_TRUE(consumerPort.accept(again));
    EXPECT_EQ(again.read(login.size()), login);
    test::expectCleanStop(vantrel);
}

TEST(ConnectorTest, AnOutConnectIdConsumerGetsTheLoginThenPlainAvrLines) {
    TcpTestListener consumerPort;
    const uint16_t in = test::freeTcpPort();
    const std::string address = "127.0.0.1:" + std::to_string(consumerPort.port());
    VantrelProcess vantrel({"--inServer", std::to_string(in), "--outConnectId", address + ":N1:51.5:-0.1"});
    TcpTestClient consumer;
    ASSERT_TRUE(consumerPort.accept(consumer));
    ASSERT_TRUE(vantrel.waitForLine(
        logLine("outConnectId(#N1\\r\\n#51.5\\r\\n#-0.1\\r\\n:" + address + ")", " connected")))
        << vantrel.output();

    // Mode A/C replies pass every filter: each comes out as one AVR line without a timestamp.
    std::string wire, expected = "#N1\r\n#51.5\r\n#-0.1\r\n";
    for (uint16_t reply : {0x0101, 0x0202, 0x0303}) {
        wire += test::text(test::modeAcReply(reply).toBeast());
        expected += test::text(test::modeAcReply(reply).toAvr());
    }
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(wire));
    EXPECT_EQ(consumer.read(expected.size()), expected);
    test::expectCleanStop(vantrel);
}

TEST(ConnectorTest, AFeederThatClosesGetsTheSbsLoginFirstOnTheNextConnection) {
    TcpTestListener feederPort;
    const std::string address = "127.0.0.1:" + std::to_string(feederPort.port());
    const std::string name = "inConnect(" + address + ")";
    const std::string login = test::sbsLoginBytes();
    ASSERT_FALSE(login.empty());
    VantrelProcess vantrel({"--inConnect", address}, quickRetries);

    TcpTestClient feeder;
    ASSERT_TRUE(feederPort.accept(feeder));
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " connected"))) << vantrel.output();
    EXPECT_TRUE(feeder.read(login.size()) == login);
    feeder.close();
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " disconnected"))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(logLine(name, " reconnect in 10 seconds"))) << vantrel.output();

    TcpTestClient again;
    ASSERT_TRUE(feederPort.accept(again));
    EXPECT_TRUE(again.read(login.size()) == login);
    // Nothing follows the login until the receiver answers.
    EXPECT_EQ(again.read(1, 100ms), "");
    test::expectCleanStop(vantrel);
}

// The last frame fed: a Mode A reply (it passes every filter) that no generated frame has, so a
// consumer knows that every earlier frame has passed.
ModesMessage lastFrame() {
    return test::modeAcReply(0xFFF0);
}

// Reads on its own thread until the data end with the mark.
class Reader {
  public:
    Reader(TcpTestClient& client, std::string mark) : client(client), mark(std::move(mark)) {}
    void start() {
        thread = std::thread([this] {
            received =
                client.readUntil([this](const std::string& data) { return endsWith(data, mark); }, 60s);
        });
    }
    std::string join() {
        thread.join();
        return received;
    }

  private:
    TcpTestClient& client;
    std::string mark;
    std::string received;
    std::thread thread;
};

TEST(ConnectorTest, AFeedTravelsFromAFeederToAConsumerOverConnectionsTheProgramOpens) {
    TcpTestListener feederPort, consumerPort;
    const uint16_t referencePort = test::freeTcpPort();
    const std::string feederAddress = "127.0.0.1:" + std::to_string(feederPort.port());
    const std::string consumerAddress = "127.0.0.1:" + std::to_string(consumerPort.port());
    const std::string reference = "outServer(beast:" + std::to_string(referencePort) + ")";
    VantrelProcess vantrel({"--inConnect", feederAddress, "--outConnect", "beast:" + consumerAddress,
                            "--outServer", "beast:" + std::to_string(referencePort)});

    // Every accepted frame goes to both beast outputs: the consumer the program connected to
    // must get the same bytes as the one connected to its port.
    ASSERT_TRUE(vantrel.waitForLine(logLine(reference, " started"))) << vantrel.output();
    TcpTestClient referenceClient;
    ASSERT_TRUE(referenceClient.connect(referencePort));
    ASSERT_TRUE(vantrel.waitForLine(
        logLine(reference, " 127.0.0.1:" + std::to_string(referenceClient.localPort()) + " connected")))
        << vantrel.output();
    TcpTestClient consumer;
    ASSERT_TRUE(consumerPort.accept(consumer));
    ASSERT_TRUE(vantrel.waitForLine(logLine("outConnect(beast:" + consumerAddress + ")", " connected")))
        << vantrel.output();
    TcpTestClient feeder;
    ASSERT_TRUE(feederPort.accept(feeder));
    ASSERT_TRUE(vantrel.waitForLine(logLine("inConnect(" + feederAddress + ")", " connected")))
        << vantrel.output();

    constexpr size_t frameCount = 20000;
    tools::StreamGenerator generator(11);
    std::string wire = generator.stream(frameCount, MessageFormat::beast);
    tools::StreamGenerator::appendWire(lastFrame(), MessageFormat::beast, wire);
    const std::string mark = test::text(lastFrame().toBeast());
    Reader consumerReader(consumer, mark), referenceReader(referenceClient, mark);
    consumerReader.start();
    referenceReader.start();
    ASSERT_TRUE(feeder.send(wire));
    const std::string received = consumerReader.join();
    const std::string expected = referenceReader.join();

    ASSERT_TRUE(endsWith(expected, mark)) << "the reference consumer missed the end of the feed";
    EXPECT_TRUE(received == expected) << received.size() << " bytes instead of " << expected.size();
    // Most generated frames pass the filters: the comparison is not between two empty feeds.
    EXPECT_GT(expected.size(), wire.size() / 2);
    test::expectCleanStop(vantrel);
}

}  // namespace
}  // namespace vantrel

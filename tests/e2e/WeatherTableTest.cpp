// The weather table server of the real program: the rows of the aircraft it hears, beside the
// feed, with or without the web server; a port it cannot open leaves the rest running.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TcpTestListener.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::endsWith;
using test::escapeRegex;
using test::HttpReply;
using test::HttpTestClient;
using test::TcpTestClient;
using test::VantrelProcess;

// Eight identifications of one aircraft: tracked from the sixth.
std::string identifications(uint32_t address, const std::string& callsign) {
    // Starts empty; the loop below appends one Beast encoding of the frame per pass, so the result
    // is eight identical frames back to back.
    std::string wire;
    // A single identification frame, built once and reused for every copy.
    const ModesMessage frame = tools::StreamGenerator::identification(address, callsign);
    for (int i = 0; i < 8; ++i) {
        tools::StreamGenerator::appendWire(frame, MessageFormat::beast, wire);
    }
    return wire;
}

// GETs the table until it holds the text or the deadline passes; the last table.
std::string tableHolding(uint16_t port, const std::string& text) {
    // Stays empty if no GET ever gets a reply, and otherwise holds the body of the latest reply,
    // whether or not it contains the text.
    std::string table;
    // Gives the feed up to ten seconds to reach the table before the caller's checks run on
    // whatever was last served.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Uses a new connection for each attempt, so a refused connect while the table server is
        // still starting is simply tried again.
        HttpTestClient client;
        if (client.connect(port)) {
            // An exchange with no reply leaves the previous table in place and moves on to the
            // next attempt.
            if (const auto reply = client.exchange(test::httpRequest("GET", "/wx"))) {
                table = reply->body;
                if (table.find(text) != std::string::npos) {
                    break;
                }
            }
        }
        // Pauses between attempts so the loop makes at most about two hundred requests before the
        // deadline.
        std::this_thread::sleep_for(50ms);
    }
    return table;
}

TEST(WeatherTableTest, TheTableServesTheAircraftHeardWithOrWithoutTheWebServer) {
    // Runs the whole scenario twice, first without and then with the web server, in a fresh
    // process each time.
    for (const bool web : {false, true}) {
        SCOPED_TRACE(web ? "with --web" : "without --web");
        // New ports for each pass, because the ports of the first pass belonged to a process that
        // has since exited.
        const uint16_t in = test::freeTcpPort(), table = test::freeTcpPort();
        const std::string name = "Quorvex(" + std::to_string(table) + ":wx:ST1)";
        std::vector<std::string> arguments{"--inServer", std::to_string(in), "--quorvex",
                                           std::to_string(table) + ":wx:ST1"};
        if (web) {
            arguments.insert(arguments.end(), {"--web", std::to_string(test::freeTcpPort())});
        }
        VantrelProcess vantrel(arguments);
        // The name holds parentheses, so it is escaped before being used as a pattern.
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex(name + " started"))) << vantrel.output();
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")));

        TcpTestClient feeder;
        ASSERT_TRUE(feeder.connect(in));
        ASSERT_TRUE(feeder.send(identifications(0x3C0001, "WXTEST1")));
        // Matching the callsign between colons means only a full field counts, not part of a
        // longer one.
        const std::string rows = tableHolding(table, ":WXTEST1:");
        // The row begins with the address in hex, followed by a colon.
        ASSERT_EQ(rows.substr(0, 7), "3C0001:") << rows;
        // The station name from the argument ends the row, followed by CRLF.
        ASSERT_TRUE(endsWith(rows, ":ST1\r\n")) << rows;
        // The exact separator count fixes the number of fields, so any added or removed column
        // fails here.
        EXPECT_EQ(std::count(rows.begin(), rows.end(), ':'), 83) << rows;
        // A single line ending means the table holds exactly one row.
        EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 1) << rows;

        vantrel.signal(SIGTERM);
        ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
        // A zero timeout: the line must already be in the output of the process that has exited.
        EXPECT_TRUE(vantrel.waitForLine(escapeRegex(name + " stopped"), 0ms));
        EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
    }
}

TEST(WeatherTableTest, APortInUseIsLoggedAndTheFeedRunsOn) {
    // Holds a port open so the table server cannot bind it.
    test::TcpTestListener taken;
    const uint16_t in = test::freeTcpPort(), avr = test::freeTcpPort();
    VantrelProcess vantrel({"--inServer", std::to_string(in), "--outServer", "avr:" + std::to_string(avr),
                            "--quorvex", std::to_string(taken.port()) + ":wx:ST1"});
    // Anchored at both ends, so the bind failure must be the whole message.
    ASSERT_TRUE(vantrel.waitForLine("  ERROR    Error set listening_port$")) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")));

    TcpTestClient consumer, feeder;
    ASSERT_TRUE(consumer.connect(avr));
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("outServer(avr:" + std::to_string(avr) + ")")));
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(identifications(0x3C0001, "WXTEST1")));
    // Waits for three AVR lines from the eight frames sent; further lines do not matter.
    const std::string lines = consumer.readUntil(
        [](const std::string& data) { return std::count(data.begin(), data.end(), '\n') >= 3; }, 10s);
    EXPECT_GE(std::count(lines.begin(), lines.end(), '\n'), 3) << vantrel.output();

    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

}  // namespace
}  // namespace vantrel

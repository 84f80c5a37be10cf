// The program with the services of the web server enabled: the live aircraft table takes every
// decoded frame beside the feed, and the program still stops cleanly, flushing it.
#include "tests/support/frames/HexText.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::endsWith;
using test::escapeRegex;
using test::TcpTestClient;
using test::text;
using test::VantrelProcess;

TEST(WebServicesTest, TheAircraftTableRunsBesideTheFeedAndTheProgramStopsCleanly) {
    const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort(), web = test::freeTcpPort();
    VantrelProcess vantrel({"--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(beast),
                            "--web", std::to_string(web), "--location=51.5:-0.5", "--flight-expire-time",
                            "60"});
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
        << vantrel.output();

    TcpTestClient consumer;
    ASSERT_TRUE(consumer.connect(beast));
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("outServer(beast:" + std::to_string(beast) + ")")));
    // Many aircraft, so that positions, velocities, Comm-B replies and new addresses all reach the
    // table; the feed ends with one more identification whose callsign marks the end.
    tools::StreamGenerator generator(7, 200);
    std::string wire = generator.stream(30000, MessageFormat::beast);
    const ModesMessage last = tools::StreamGenerator::identification(0x3C0001, "LASTONE");
    for (int i = 0; i < 8; ++i) {  // tracked from the sixth
        tools::StreamGenerator::appendWire(last, MessageFormat::beast, wire);
    }
    const std::string mark = text(last.toBeast());
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(wire));
    const std::string received = consumer.readUntil(
        [&](const std::string& data) { return data.find(mark) != std::string::npos; }, 60s);
    EXPECT_NE(received.find(mark), std::string::npos) << vantrel.output();

    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
    for (const std::string& line : vantrel.lines()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace vantrel

// The program with the services of the web server enabled: the statistics and the live aircraft
// table take every decoded frame beside the feed, the program still stops cleanly, and the
// per-degree maxima of the coverage survive a restart in "distances.json" in the working folder.
#include "tests/support/frames/HexText.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::endsWith;
using test::escapeRegex;
using test::TcpTestClient;
using test::text;
using test::VantrelProcess;

const std::string noFileLine = "INFO     no distances.json provided";

std::string fileText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The degrees of the file that hold a range.
size_t degreesHeard(const std::string& fileText) {
    boost::property_tree::ptree tree;
    std::istringstream in(fileText);
    boost::property_tree::read_json(in, tree);
    size_t heard = 0;
    for (const auto& entry : tree.get_child("polarDistances")) {
        if (entry.second.back().second.data() != "0.000000") {
            ++heard;
        }
    }
    return heard;
}

// SIGTERM: status 0, "Closed successfully" last, no ERROR line.
void stopCleanly(VantrelProcess& vantrel) {
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
    for (const std::string& line : vantrel.lines()) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }
}

bool logged(const VantrelProcess& vantrel, const std::string& ending) {
    for (const std::string& line : vantrel.lines()) {
        if (endsWith(line, ending)) {
            return true;
        }
    }
    return false;
}

TEST(WebServicesTest, TheStatisticsRunBesideTheFeedAndKeepTheCoverageAcrossRestarts) {
    test::TempDir folder;
    const std::string distances = folder.file("distances.json");
    const uint16_t in = test::freeTcpPort(), beast = test::freeTcpPort(), web = test::freeTcpPort();
    // The generator's aircraft fly between 48 and 52 N, 5 and 11 E: all within range.
    const std::vector<std::string> withLocation{
        "--inServer", std::to_string(in),  "--outServer",     "beast:" + std::to_string(beast),
        "--web",      std::to_string(web), "--location=50:8", "--flight-expire-time",
        "60"};
    {
        VantrelProcess vantrel(withLocation, {}, folder.path().string());
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
            << vantrel.output();
        EXPECT_TRUE(logged(vantrel, noFileLine)) << vantrel.output();
        EXPECT_EQ(degreesHeard(fileText(distances)), 0u) << "written at once, empty";

        TcpTestClient consumer;
        ASSERT_TRUE(consumer.connect(beast));
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex("outServer(beast:" + std::to_string(beast) + ")")));
        // Many aircraft, so that positions, velocities, Comm-B replies and new addresses all reach
        // the statistics and the table; the feed ends with one more identification whose callsign
        // marks the end.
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
        stopCleanly(vantrel);
    }
    // Written at stop: 360 degrees, one value a line, many of them heard.
    const std::string afterFeed = fileText(distances);
    EXPECT_EQ(std::count(afterFeed.begin(), afterFeed.end(), '\n'), 1804);
    EXPECT_GT(degreesHeard(afterFeed), 20u);

    {
        // The next start reads the file back, and its stop writes the same text again.
        VantrelProcess vantrel(withLocation, {}, folder.path().string());
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
            << vantrel.output();
        stopCleanly(vantrel);
        EXPECT_FALSE(logged(vantrel, noFileLine)) << vantrel.output();
        EXPECT_EQ(fileText(distances), afterFeed);
    }
    {
        // Without a receiver location the file is neither read nor written.
        VantrelProcess vantrel({"--inServer", std::to_string(in), "--web", std::to_string(web)}, {},
                               folder.path().string());
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
            << vantrel.output();
        stopCleanly(vantrel);
        EXPECT_EQ(fileText(distances), afterFeed);
    }
}

}  // namespace
}  // namespace vantrel

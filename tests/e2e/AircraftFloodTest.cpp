// A burst of made-up aircraft beside a real feed, in the real program: the burst fills the
// aircraft table (made small through the test settings), yet real aircraft heard after it reach
// the flights view within seconds, once the made-up ones have fallen silent, and the table-full
// ERROR counts aircraft, not frames.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::TcpTestClient;
using test::VantrelProcess;

constexpr uint32_t tableSize = 200;
constexpr uint32_t madeUp = 1000;  // addresses, six frames each
constexpr uint32_t realAircraft = 5;

std::string identifications(uint32_t firstAddress, uint32_t count, int framesEach) {
    std::string wire;
    for (int frame = 0; frame < framesEach; ++frame) {
        for (uint32_t address = firstAddress; address < firstAddress + count; ++address) {
            tools::StreamGenerator::appendWire(tools::StreamGenerator::identification(address, "FAKE01"),
                                               MessageFormat::beast, wire);
        }
    }
    return wire;
}

// The addresses in the flights view.
std::set<std::string> aircraftShown(uint16_t web) {
    test::HttpTestClient client;
    if (!client.connect(web)) {
        return {};
    }
    const auto reply =
        client.exchange(test::jsonRequest(R"({"req":"getStats","data":{"statsType":"flights","id":0}})"));
    if (!reply) {
        return {};
    }
    boost::property_tree::ptree tree;
    std::istringstream body(reply->body);
    boost::property_tree::read_json(body, tree);
    std::set<std::string> shown;
    const boost::property_tree::ptree none;
    for (const auto& aircraft : tree.get_child("stats.flights", none)) {
        shown.insert(aircraft.second.get("I", ""));
    }
    return shown;
}

TEST(AircraftFloodTest, RealAircraftHeardAfterABurstOfMadeUpOnesReachTheFlightsViewWithinSeconds) {
    const uint16_t in = test::freeTcpPort();
    const uint16_t web = test::freeTcpPort();
    // Records silent for two seconds are lost (the made-up ones soon after the burst); the map
    // holds 200.
    VantrelProcess vantrel(
        {"--inServer", std::to_string(in), "--web", std::to_string(web), "--log-level", "4"},
        {{"VANTREL_TEST_FLIGHT_EXPIRE_SECONDS", "2"},
         {"VANTREL_TEST_MAX_AIRCRAFT", std::to_string(tableSize)}});
    ASSERT_TRUE(vantrel.waitForLine(test::escapeRegex("inServer(" + std::to_string(in) + ") started")))
        << vantrel.output();
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(identifications(0x100000, madeUp, 6)));
    ASSERT_TRUE(
        vantrel.waitForLine("ERROR    Aircraft table full \\(200 aircraft\\): 1 new aircraft left out$"))
        << vantrel.output();

    // The real feed: five aircraft, heard every 200 ms.
    const std::string real = identifications(0x4CA2B0, realAircraft, 1);
    std::set<std::string> wanted;
    for (uint32_t i = 0; i < realAircraft; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", 0x4CA2B0 + i);
        wanted.insert(hex);
    }
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> shown;
    size_t found = 0;
    while (found < realAircraft && std::chrono::steady_clock::now() - start < 30s) {
        ASSERT_TRUE(feeder.send(real));
        std::this_thread::sleep_for(200ms);
        shown = aircraftShown(web);
        found = 0;
        for (const std::string& address : wanted) {
            found += shown.count(address);
        }
    }
    EXPECT_EQ(found, realAircraft) << vantrel.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
    EXPECT_LE(shown.size(), tableSize);
    test::expectCleanStop(vantrel);
}

}  // namespace
}  // namespace vantrel

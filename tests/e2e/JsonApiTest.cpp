// The JSON API of the real program fed a scripted stream: every view of getStats with its reply
// shape, the exact bytes of the version and of every refusal, the flights polling by epoch, the
// log with and without --disable-web-log (and the frame dump it holds only when the console
// shows it), and googleKey with and without a key.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using boost::property_tree::ptree;
using test::endsWith;
using test::HttpTestClient;
using test::jsonRequest;
using test::VantrelProcess;

constexpr const char* inputStarted = "INFO     inServer\\([0-9]+\\) started$";

std::string getStats(const std::string& data) {
    return R"({"req":"getStats","data":{)" + data + "}}";
}

ptree parsed(const std::string& body) {
    ptree tree;
    std::istringstream in(body);
    boost::property_tree::read_json(in, tree);
    return tree;
}

std::vector<std::string> memberNames(const ptree& tree) {
    std::vector<std::string> names;
    for (const auto& member : tree) {
        names.push_back(member.first);
    }
    return names;
}

// The aircraft object of an address in a flights array, or null.
const ptree* findAircraft(const ptree& flights, const std::string& icao) {
    for (const auto& aircraft : flights) {
        if (aircraft.second.get("I", "") == icao) {
            return &aircraft.second;
        }
    }
    return nullptr;
}

// The version the program names at start ("Vantrel v.20210103").
std::string announcedVersion(const VantrelProcess& vantrel) {
    const std::string prefix = "INFO     Vantrel ";
    for (const std::string& line : vantrel.lines()) {
        const size_t at = line.find(prefix);
        if (at != std::string::npos) {
            return line.substr(at + prefix.size());
        }
    }
    return {};
}

void stopCleanly(VantrelProcess& vantrel) {
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

// One program for the suite, fed 200 aircraft and then a marked identification, with a receiver
// location so that the coverage views fill.
class JsonApiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<test::TempDir>();
        const uint16_t in = test::freeTcpPort();
        webPort = test::freeTcpPort();
        vantrel = std::make_unique<VantrelProcess>(
            std::vector<std::string>{"--inServer", std::to_string(in), "--web", std::to_string(webPort),
                                     "--location=50:8"},
            std::map<std::string, std::string>{}, folder->path().string());
        ASSERT_TRUE(vantrel->waitForLine(inputStarted)) << vantrel->output();
        tools::StreamGenerator generator(7, 200);
        std::string wire = generator.stream(20000, MessageFormat::beast);
        const ModesMessage last = tools::StreamGenerator::identification(0x3C0001, "LASTONE");
        for (int i = 0; i < 8; ++i) {  // tracked from the sixth
            tools::StreamGenerator::appendWire(last, MessageFormat::beast, wire);
        }
        test::TcpTestClient feeder;
        ASSERT_TRUE(feeder.connect(in));
        ASSERT_TRUE(feeder.send(wire));
        // The mark is the last frame fed: once the table shows it, the whole feed has been read.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (post(getStats(R"("statsType":"flights","id":0)")).find("LASTONE") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << vantrel->output();
            std::this_thread::sleep_for(50ms);
        }
    }

    static void TearDownTestSuite() {
        if (vantrel) {
            stopCleanly(*vantrel);
        }
        vantrel.reset();
        folder.reset();
    }

    // The reply body of one request on a new connection.
    static std::string post(const std::string& body) {
        HttpTestClient client;
        if (!client.connect(webPort)) {
            return {};
        }
        const auto reply = client.exchange(jsonRequest(body));
        return reply ? reply->body : std::string();
    }

    static ptree stats(const std::string& data) {
        const ptree reply = parsed(post(getStats(data)));
        EXPECT_EQ(reply.get("status", ""), "OK");
        return reply.get_child("stats", ptree());
    }

    static inline std::unique_ptr<test::TempDir> folder;
    static inline std::unique_ptr<VantrelProcess> vantrel;
    static inline uint16_t webPort = 0;
};

TEST_F(JsonApiTest, VersionAndEveryRefusalAreAnsweredByteForByte) {
    const std::string version = announcedVersion(*vantrel);
    ASSERT_FALSE(version.empty()) << vantrel->output();
    const auto error = [](const std::string& message) {
        return R"({"status":"ERROR","message":")" + message + "\"}\n";
    };
    const struct {
        std::string request;
        std::string reply;
    } cases[] = {
        {getStats(R"("statsType":"ver")"), R"({"status":"OK","stats":{"version":")" + version + "\"}}\n"},
        {getStats(""), error("Incorrect stats type")},
        {R"({"req":"getStats"})", error("Incorrect stats type")},
        {getStats(R"("statsType":"VER")"), error("Invalid stats type")},
        {getStats(R"("statsType":"")"), error("Invalid stats type")},
        {getStats(R"("statsType":"flights")"), error("Invalid index")},
        {getStats(R"("statsType":"flights","id":"-1")"), error("Invalid index")},
        {getStats(R"("statsType":"flights","id":"12x")"), error("Invalid index")},
        {getStats(R"("statsType":"log")"), error("Invalid index")},
        {getStats(R"("statsType":"log","index":"4294967296")"), error("Invalid index")},
        {getStats(R"("statsType":"track")"), error("Icao not found")},
        {getStats(R"("statsType":"track","icao":"0")"), error("Ivalid icao")},
        {getStats(R"("statsType":"track","icao":"zz")"), error("Ivalid icao")},
        // Above 24 bits names no aircraft: never wrapped onto another address.
        {getStats(R"("statsType":"track","icao":"10000003C0001")"), error("Ivalid icao")},
        {getStats(R"("statsType":"track","icao":"ABCDEF")"), "{\"status\":\"OK\",\"stats\":{\"M\":false}}\n"},
        {R"({"req":"googleKey","data":{}})", error("No Google Maps API key provided")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(post(c.request), c.reply) << c.request;
    }
}

TEST_F(JsonApiTest, FlightsArePolledByEpochAndTheSelectedAircraftGetsItsTrack) {
    const std::string first = post(getStats(R"("statsType":"flights","id":0)"));
    const ptree firstReply = parsed(first);
    const ptree& view = firstReply.get_child("stats");
    EXPECT_EQ(memberNames(view), (std::vector<std::string>{"M", "epoch", "flights", "s"}));
    EXPECT_EQ(view.get<std::string>("M"), "false");
    EXPECT_GT(view.get_child("flights").size(), 100u);
    ASSERT_NE(findAircraft(view.get_child("flights"), "3C0001"), nullptr) << first;
    // Without a selection no aircraft carries its track.
    for (const auto& aircraft : view.get_child("flights")) {
        EXPECT_FALSE(aircraft.second.count("TRACK")) << first;
    }

    // Nothing is fed any more: a poll with the last epoch soon finds nothing new ("flights" empty,
    // the epoch unchanged). A second that turns may age a value, so it may take another poll.
    std::string epoch = view.get<std::string>("epoch");
    std::string idle;
    for (int i = 0; i < 5; ++i) {
        const std::string reply = post(getStats(R"("statsType":"flights","id":)" + epoch));
        if (reply == "{\"status\":\"OK\",\"stats\":{\"M\":false,\"epoch\":" + epoch +
                         ",\"flights\":\"\",\"s\":" + view.get<std::string>("s") + "}}\n") {
            idle = reply;
            break;
        }
        epoch = parsed(reply).get<std::string>("stats.epoch");
    }
    EXPECT_FALSE(idle.empty()) << "no idle poll answered";

    // An epoch above the table's counts as 0: the reply of the whole table, the one "id" 0 gets.
    // (A second that turns between the two may age a value: then they are asked again.)
    bool sameReply = false;
    for (int i = 0; i < 3 && !sameReply; ++i) {
        sameReply = post(getStats(R"("statsType":"flights","id":"18446744073709551615")")) ==
                    post(getStats(R"("statsType":"flights","id":0)"));
    }
    EXPECT_TRUE(sameReply);

    // The full dump carries the tracks; one aircraft with a track is then selected by its address,
    // written in lower case as well: the flights poll sends its track, the track view its chart.
    const ptree tracks = stats(R"("statsType":"tracks")");
    EXPECT_EQ(memberNames(tracks), (std::vector<std::string>{"M", "epoch", "flights"}));
    std::string tracked;
    for (const auto& aircraft : tracks.get_child("flights")) {
        if (aircraft.second.count("TRACK")) {
            tracked = aircraft.second.get<std::string>("I");
            break;
        }
    }
    ASSERT_FALSE(tracked.empty());
    std::string lower = tracked;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A reply of the whole table lists the selected aircraft once more at its end, with its track.
    const ptree selected = stats(R"("statsType":"flights","id":0,"tid":0,"icao":")" + lower + "\"");
    ASSERT_FALSE(selected.get_child("flights").empty());
    const ptree& withTrack = selected.get_child("flights").back().second;
    EXPECT_EQ(withTrack.get<std::string>("I"), tracked);
    EXPECT_TRUE(withTrack.count("TRACK"));
    EXPECT_EQ(selected.get_child("flights").size(), view.get_child("flights").size() + 1);
    const ptree unreadable = stats(R"("statsType":"flights","id":0,"icao":"zz")");
    EXPECT_FALSE(findAircraft(unreadable.get_child("flights"), tracked)->count("TRACK"));

    const ptree track = stats(R"("statsType":"track","icao":")" + lower + "\"");
    const std::vector<std::string> trackMembers = memberNames(track);
    ASSERT_GT(trackMembers.size(), 2u);
    EXPECT_EQ(trackMembers.front(), "M");
    EXPECT_EQ(trackMembers.back(), "epoch");
}

TEST_F(JsonApiTest, StatisticsViewsHaveTheirMembers) {
    const ptree counters = stats(R"("statsType":"counters")");
    EXPECT_EQ(memberNames(counters), (std::vector<std::string>{"counters", "additionalPoints"}));
    EXPECT_EQ(counters.get<std::string>("counters.STARTUP_TIME"),
              stats(R"("statsType":"flights","id":0)").get<std::string>("s"));
    EXPECT_TRUE(counters.get_child("counters").count("RECEIVER_LAT"));

    EXPECT_EQ(memberNames(stats(R"("statsType":"df")")), (std::vector<std::string>{"df", "adsb"}));
    const ptree chart = stats(R"("statsType":"chart")");
    EXPECT_EQ(memberNames(chart),
              (std::vector<std::string>{"M", "distances", "hours", "polar", "hourly", "month"}));
    EXPECT_FALSE(chart.get_child("distances").empty()) << "ranges measured from --location";
    const ptree polar = stats(R"("statsType":"polarDistances")");
    ASSERT_EQ(memberNames(polar), std::vector<std::string>{"polarDistances"});
    EXPECT_EQ(polar.get_child("polarDistances").size(), 360u);
}

TEST_F(JsonApiTest, LogLinesComeWithTheirSequenceAndLevelAfterTheClientsIndex) {
    const ptree log = stats(R"("statsType":"log","index":0)");
    ASSERT_FALSE(log.empty());
    uint64_t previous = 0;
    bool started = false;
    for (const auto& entry : log) {
        EXPECT_EQ(entry.first, "");
        ASSERT_EQ(entry.second.size(), 3u);
        auto field = entry.second.begin();
        const uint64_t sequence = std::stoull(field->second.data());
        EXPECT_GT(sequence, previous);
        previous = sequence;
        const std::string level = (++field)->second.data();
        const std::string line = (++field)->second.data();
        if (line.find("inServer(") != std::string::npos && endsWith(line, ") started")) {
            started = true;
            EXPECT_EQ(level, "4");
        }
    }
    EXPECT_TRUE(started) << "the input's start line";
    // After the newest line nothing (an empty "stats"); only the lines after an index come back.
    std::string index = std::to_string(previous);
    std::string reply;
    for (int i = 0; i < 5; ++i) {
        reply = post(getStats(R"("statsType":"log","index":)" + index));
        if (reply == "{\"status\":\"OK\",\"stats\":\"\"}\n") {
            break;
        }
        index = parsed(reply).get_child("stats").back().second.front().second.data();
    }
    EXPECT_EQ(reply, "{\"status\":\"OK\",\"stats\":\"\"}\n");
    // The program may log more meanwhile: what comes back starts right after the index.
    const ptree after = stats(R"("statsType":"log","index":)" + std::to_string(previous - 1));
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front().second.front().second.data(), std::to_string(previous));
}

TEST(JsonApiSettingsTest, ADisabledWebLogAndAGivenKey) {
    const uint16_t webPort = test::freeTcpPort();
    const std::string key = "k\"ey/<1>\\";
    VantrelProcess vantrel({"--web", std::to_string(webPort), "--inServer",
                            std::to_string(test::freeTcpPort()), "--disable-web-log", "--google-key", key});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    HttpTestClient client;
    ASSERT_TRUE(client.connect(webPort));
    const auto body = [&](const std::string& request) {
        const auto reply = client.exchange(jsonRequest(request));
        return reply ? reply->body : std::string();
    };
    EXPECT_EQ(body(getStats(R"("statsType":"log","index":0)")),
              "{\"status\":\"OK\",\"stats\":[[1,4,\"Web Log Disabled.\"]]}\n");
    EXPECT_EQ(body(getStats(R"("statsType":"log","index":"1")")), "{\"status\":\"OK\",\"stats\":\"\"}\n");
    EXPECT_EQ(parsed(body(R"({"req":"googleKey","data":{}})")).get<std::string>("key"), key);
    EXPECT_EQ(body(R"({"req":"googleKey","data":{}})"),
              "{\"status\":\"OK\",\"key\":\"k\\\"ey\\/<1>\\\\\"}\n");
    stopCleanly(vantrel);
}

// At log level 5 every decoded frame is dumped in two DEBUG lines (its AVR line and its decoded
// fields) for the console or the log file; the web log keeps them only when the console shows
// them, so that with the console off they do not push every other line out of the page's LOG tab.
TEST(JsonApiSettingsTest, TheWebLogHoldsTheFrameDumpOnlyWhenTheConsoleShowsIt) {
    const struct {
        const char* name;
        std::vector<std::string> logOptions;
        bool dumped;
    } cases[] = {
        {"console off", {"--log-level", "5", "--log-noconsole"}, false},
        {"console at DEBUG", {"--log-level", "5"}, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const uint16_t webPort = test::freeTcpPort();
        const uint16_t in = test::freeTcpPort();
        std::vector<std::string> arguments{"--web", std::to_string(webPort), "--inServer",
                                           std::to_string(in)};
        arguments.insert(arguments.end(), row.logOptions.begin(), row.logOptions.end());
        VantrelProcess vantrel(arguments);
        const auto post = [&](const std::string& request) {
            HttpTestClient client;
            if (!client.connect(webPort)) {
                return std::string();
            }
            const auto reply = client.exchange(jsonRequest(request));
            return reply ? reply->body : std::string();
        };
        // Without the console the input port tells that the program runs (the connect retries
        // while it starts), and the aircraft in the flights view that its frames have been read.
        test::TcpTestClient feeder;
        ASSERT_TRUE(feeder.connect(in, 30s)) << vantrel.output();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        std::string wire;
        for (int i = 0; i < 8; ++i) {  // tracked from the sixth
            tools::StreamGenerator::appendWire(tools::StreamGenerator::identification(0x3C0001, "DUMPED"),
                                               MessageFormat::beast, wire);
        }
        ASSERT_TRUE(feeder.send(wire));
        while (post(getStats(R"("statsType":"flights","id":0)")).find("DUMPED") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << vantrel.output();
            std::this_thread::sleep_for(50ms);
        }
        bool dumpSeen = false;
        bool connected = false;
        const ptree log = parsed(post(getStats(R"("statsType":"log","index":0)")));
        for (const auto& entry : log.get_child("stats")) {
            const std::string line = entry.second.back().second.data();
            dumpSeen =
                dumpSeen || (line.find("DEBUG    *8D3C0001") != std::string::npos && line.back() == ';');
            connected = connected || endsWith(line, " connected");
        }
        EXPECT_TRUE(connected) << "the feeder's connection is in the web log";
        EXPECT_EQ(dumpSeen, row.dumped);
        vantrel.signal(SIGTERM);
        EXPECT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    }
}

}  // namespace
}  // namespace vantrel

// The flight log in the real program, on a database made from the shipped schema with the sqlite3
// shell: fed over loopback, it opens a session, looks up each new aircraft (inserting the missing
// ones), opens a flight row per aircraft and fills it in at the stop; read-only it leaves the
// file's bytes as they were; a file it cannot use costs the flight log only; a file locked by
// another program loses no flight and holds the stop a bounded time; the browser's flights view
// shows what the database knows of each aircraft, and every image URL in it is one the web server
// serves.
#include "tests/support/databases/LockHolder.h"
#include "tests/support/databases/TestDatabase.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/OnePixelBitmap.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tools/support/StreamGenerator.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::escapeRegex;
using test::lineEnding;
using test::lineIndex;
using test::TcpTestClient;
using test::VantrelProcess;
using Row = test::TestDatabase::Row;

constexpr uint32_t knownAircraft = 0x4CA2B5;  // in the fixture
constexpr uint32_t newAircraft = 0x4CA2B6;    // not yet

// Identifications of both aircraft, enough for each to be tracked, then one of a third whose
// Beast frame marks the end of the feed for a consumer.
struct Feed {
    Feed() {
        for (int i = 0; i < 8; ++i) {
            tools::StreamGenerator::appendWire(
                tools::StreamGenerator::identification(knownAircraft, "RYR1AB"), MessageFormat::beast, wire);
            tools::StreamGenerator::appendWire(tools::StreamGenerator::identification(newAircraft, "EIN123"),
                                               MessageFormat::beast, wire);
        }
        const ModesMessage last = tools::StreamGenerator::identification(0x3C0001, "LASTONE");
        for (int i = 0; i < 8; ++i) {
            tools::StreamGenerator::appendWire(last, MessageFormat::beast, wire);
        }
        mark = test::text(last.toBeast());
    }
    std::string wire;
    std::string mark;
};

class FlightLogTest : public ::testing::Test {
  protected:
    FlightLogTest() {
        // Made as the README tells a user to: the sqlite3 shell reads the shipped schema.
        const std::string makeDatabase = "sqlite3 '" + dbFile + "' < '" + test::baseStationSchemaFile() + "'";
        EXPECT_EQ(std::system(makeDatabase.c_str()), 0) << makeDatabase;
        test::TestDatabase(dbFile).exec(
            "INSERT INTO Aircraft (FirstCreated, LastModified, ModeS, Registration, ICAOTypeCode, Type) "
            "VALUES ('2020-01-01', '2020-01-01', '4CA2B5', 'EI-DCL', 'B738', '737-8AS');");
    }

    // Starts the program with the database options, feeds it and waits until a consumer has had
    // the whole feed.
    // beforeFeed runs once the program has started.
    std::unique_ptr<VantrelProcess> run(std::vector<std::string> databaseOptions,
                                        const std::string& waitFor = "",
                                        const std::map<std::string, std::string>& environment = {},
                                        const std::function<void()>& beforeFeed = {}) {
        const uint16_t beast = test::freeTcpPort();
        std::vector<std::string> arguments{
            "--inServer", std::to_string(in),  "--outServer", "beast:" + std::to_string(beast),
            "--web",      std::to_string(web), "--log-level", "5"};
        arguments.insert(arguments.end(), databaseOptions.begin(), databaseOptions.end());
        auto vantrel = std::make_unique<VantrelProcess>(arguments, environment);
        EXPECT_TRUE(vantrel->waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
            << vantrel->output();
        TcpTestClient consumer;
        EXPECT_TRUE(consumer.connect(beast));
        EXPECT_TRUE(vantrel->waitForLine(escapeRegex("outServer(beast:" + std::to_string(beast) + ")")));
        if (beforeFeed) {
            beforeFeed();
        }
        TcpTestClient feeder;
        EXPECT_TRUE(feeder.connect(in));
        EXPECT_TRUE(feeder.send(feed.wire));
        const std::string received = consumer.readUntil(
            [&](const std::string& data) { return data.find(feed.mark) != std::string::npos; }, 60s);
        EXPECT_NE(received.find(feed.mark), std::string::npos) << vantrel->output();
        if (!waitFor.empty()) {
            EXPECT_TRUE(vantrel->waitForLine(waitFor)) << vantrel->output();
        }
        return vantrel;
    }

    // Identifications of one more aircraft, fed on a connection of their own.
    void feedMore(uint32_t address, const std::string& callsign) {
        std::string wire;
        for (int i = 0; i < 8; ++i) {
            tools::StreamGenerator::appendWire(tools::StreamGenerator::identification(address, callsign),
                                               MessageFormat::beast, wire);
        }
        TcpTestClient feeder;
        ASSERT_TRUE(feeder.connect(in));
        ASSERT_TRUE(feeder.send(wire));
    }

    // The flights view, polled until it holds every one of the texts (the look-ups run on the
    // worker) or 30 seconds have passed.
    std::string pollFlightsUntil(const std::vector<std::string>& texts) {
        const std::string request =
            test::jsonRequest(R"({"req":"getStats","data":{"statsType":"flights","id":0}})");
        std::string flights;
        const auto holdsAll = [&] {
            for (const std::string& text : texts) {
                if (flights.find(text) == std::string::npos) {
                    return false;
                }
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!holdsAll() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            test::HttpTestClient client;
            EXPECT_TRUE(client.connect(web));
            const auto reply = client.exchange(request);
            flights = reply ? reply->body : std::string();
        }
        return flights;
    }

    test::TempDir dir;
    const std::string dbFile = dir.file("basestation.sqb");
    Feed feed;
    const uint16_t in = test::freeTcpPort();
    const uint16_t web = test::freeTcpPort();
};

TEST_F(FlightLogTest, EachAircraftGetsAFlightRowThatTheStopFillsIn) {
    const std::string routes = dir.file("routes.sqb");
    test::createFlightRouteDb(routes);
    auto vantrel = run({"--db", dbFile, "--frdb", routes}, lineEnding("openFlight aircraftId 3"));
    // The worker serves its queue in order: once a fourth aircraft's row is opened, the third's
    // is in the table. The fourth's may or may not be when the stop comes: an aircraft that the
    // stop takes from the table before its row is marked open keeps no row.
    feedMore(0x4CA2B7, "EIN456");
    EXPECT_TRUE(vantrel->waitForLine(lineEnding("openFlight aircraftId 4"))) << vantrel->output();
    test::expectCleanStop(*vantrel);
    const std::vector<std::string> lines = vantrel->lines();
    EXPECT_LT(lineIndex(lines, "INFO     Open DB session"), lineIndex(lines, "AirInfo::close()"));
    EXPECT_LT(lineIndex(lines, "AirInfo::close()"), lineIndex(lines, "INFO     Close DB session"));
    EXPECT_LT(lineIndex(lines, "INFO     Close DB session"), lines.size());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    }

    test::TestDatabase db(dbFile, true);
    EXPECT_EQ(db.rows("SELECT AircraftID, ModeS, Country, Registration FROM Aircraft WHERE AircraftID < 4 "
                      "ORDER BY AircraftID;"),
              (std::vector<Row>{{"1", "4CA2B5", "NULL", "EI-DCL"},
                                {"2", "4CA2B6", "Ireland", "NULL"},
                                {"3", "3C0001", "Germany", "NULL"}}));
    EXPECT_EQ(db.rows("SELECT AircraftID, SessionID, Callsign, EndTime IS NOT NULL, NumIDMsgRec > 0, "
                      "NumADSBMsgRec > 0 FROM Flights WHERE AircraftID < 4 ORDER BY AircraftID;"),
              (std::vector<Row>{{"1", "1", "RYR1AB", "1", "1", "1"},
                                {"2", "1", "EIN123", "1", "1", "1"},
                                {"3", "1", "LASTONE", "1", "1", "1"}}))
        << vantrel->output();
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM Flights WHERE EndTime IS NULL;"), "0");
    EXPECT_EQ(db.rows("SELECT SessionID, StartTime IS NOT NULL, EndTime IS NOT NULL FROM Sessions;"),
              (std::vector<Row>{{"1", "1", "1"}}));
}

// The start runs in one order: the database (its session opened) and its worker, then the
// statistics, which read the coverage file, then the web server, and the inputs last.
TEST_F(FlightLogTest, TheDatabaseOpensBeforeTheCoverageFileIsReadAndTheWebServerStarts) {
    const std::string webText = std::to_string(web);
    VantrelProcess vantrel(
        {"--db", dbFile, "--web", webText, "--location=50:8", "--inServer", std::to_string(in)}, {},
        dir.path().string());
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex("inServer(" + std::to_string(in) + ") started")))
        << vantrel.output();
    test::expectCleanStop(vantrel);
    const std::vector<std::string> lines = vantrel.lines();
    const std::vector<std::string> inOrder{
        "INFO     Open DB session",
        "INFO     no distances.json provided",
        "INFO     web(" + webText + ") started: http://localhost:" + webText + "/",
        "INFO     inServer(" + std::to_string(in) + ") started",
    };
    for (size_t i = 0; i + 1 < inOrder.size(); ++i) {
        EXPECT_LT(lineIndex(lines, inOrder[i]), lineIndex(lines, inOrder[i + 1]))
            << inOrder[i] << " before " << inOrder[i + 1] << "\n"
            << vantrel.output();
    }
    EXPECT_LT(lineIndex(lines, inOrder.back()), lines.size()) << vantrel.output();
}

TEST_F(FlightLogTest, ADatabaseLockedByAnotherProgramLosesNoFlightAndHoldsTheStopForTheStopWaitAtMost) {
    // Another program holds the file while the aircraft are first heard, and again at the stop:
    // into the stop for a while, or beyond it.
    const std::map<std::string, std::string> environment{
        {"VANTREL_TEST_DB_BUSY_TIMEOUT_MS", "200"},
        {"VANTREL_TEST_DB_RETRY_MS", "300"},
        {"VANTREL_TEST_DB_STOP_WAIT_MS", "2000"},
    };
    const struct {
        std::chrono::milliseconds heldIntoTheStop;  // 0: beyond the stop's wait
        const char* closed;
    } cases[] = {{500ms, "1"}, {0ms, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldIntoTheStop.count());
        test::TempDir caseDir;
        const std::string file = caseDir.file("basestation.sqb");
        test::createBaseStationDb(file);
        std::unique_ptr<test::LockHolder> lock;
        auto vantrel = run({"--db", file},
                           lineEnding("Database unavailable: its work waits and is tried again every 300 ms"),
                           environment, [&] { lock = std::make_unique<test::LockHolder>(file); });
        lock->release();
        EXPECT_TRUE(vantrel->waitForLine(lineEnding("openFlight aircraftId 3"))) << vantrel->output();
        EXPECT_TRUE(vantrel->waitForLine(lineEnding("INFO     Database available again")))
            << vantrel->output();
        // The third flight's line comes before its row is committed: the second lock waits for
        // the row, or it could take the file from under that write.
        const auto written = std::chrono::steady_clock::now() + 10s;
        while (test::TestDatabase(file, true).value("SELECT COUNT(*) FROM Flights;") != "3" &&
               std::chrono::steady_clock::now() < written) {
            std::this_thread::sleep_for(20ms);
        }

        lock = std::make_unique<test::LockHolder>(file, c.heldIntoTheStop);
        const auto stopStart = std::chrono::steady_clock::now();
        vantrel->signal(SIGTERM);
        const std::optional<int> status = vantrel->waitForExit();
        const auto stopTime = std::chrono::steady_clock::now() - stopStart;
        lock->release();
        ASSERT_EQ(status, 0) << vantrel->output();
        // The lock outlives the stop in the second case: a stop that waited for the database
        // without end would never come. The margin is wide for a loaded machine's start and exit.
        EXPECT_LT(stopTime, 2000ms + 8s) << "the stop waited beyond its wait for the database";
        const std::vector<std::string> lines = vantrel->lines();
        EXPECT_TRUE(test::endsWith(lines.back(), "INFO     Closed successfully")) << vantrel->output();

        test::TestDatabase db(file, true);
        // Each aircraft heard during the first lock has its flight row, closed when the stop could.
        EXPECT_EQ(db.rows("SELECT ModeS, EndTime IS NOT NULL FROM Flights JOIN Aircraft USING (AircraftID) "
                          "ORDER BY FlightID;"),
                  (std::vector<Row>{{"4CA2B5", c.closed}, {"4CA2B6", c.closed}, {"3C0001", c.closed}}))
            << vantrel->output();
        EXPECT_EQ(db.value("SELECT EndTime IS NOT NULL FROM Sessions;"), c.closed);
        const bool lost = std::string(c.closed) == "0";
        EXPECT_EQ(
            lineIndex(lines,
                      "ERROR    Database unavailable at the stop: 3 finished flights could not be written") <
                lines.size(),
            lost)
            << vantrel->output();
        EXPECT_EQ(lineIndex(lines, "ERROR    DB session 1 left open") < lines.size(), lost);
    }
}

TEST_F(FlightLogTest, AFlightSilentForTheExpiryTimeIsClosedWhileTheProgramRuns) {
    auto vantrel = run({"--db", dbFile}, lineEnding("openFlight aircraftId 3"),
                       {{"VANTREL_TEST_FLIGHT_EXPIRE_SECONDS", "2"}});
    // The feed has ended: the three aircraft fall silent. The table ages its records as messages
    // come: another aircraft is heard every half second until the first flight is closed.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        feedMore(0x4CA2B7, "EIN456");
        closed = vantrel->waitForLine(lineEnding("closeFlight flightId 1"), 500ms).has_value();
    }
    EXPECT_TRUE(closed) << vantrel->output();
    EXPECT_TRUE(vantrel->waitForLine(lineEnding("closeFlight flightId 3"))) << vantrel->output();
    {
        // Closed in the file while the program still runs.
        test::TestDatabase db(dbFile, true);
        EXPECT_EQ(db.rows("SELECT AircraftID, EndTime IS NOT NULL FROM Flights WHERE AircraftID < 4 "
                          "ORDER BY AircraftID;"),
                  (std::vector<Row>{{"1", "1"}, {"2", "1"}, {"3", "1"}}));
    }
    test::expectCleanStop(*vantrel);
}

TEST_F(FlightLogTest, TheFlightsViewShowsWhatTheDatabaseKnowsOfAnAircraft) {
    auto vantrel = run({"--db", dbFile});
    const std::string flights = pollFlightsUntil({R"("RG":"EI-DCL")"});
    boost::property_tree::ptree reply;
    std::istringstream body(flights);
    boost::property_tree::read_json(body, reply);
    std::map<std::string, std::string> known;
    for (const auto& aircraft : reply.get_child("stats.flights")) {
        if (aircraft.second.get("I", "") == "4CA2B5") {
            for (const char* key : {"RG", "ITC", "TY"}) {
                known[key] = aircraft.second.get(key, "");
            }
        }
    }
    EXPECT_EQ(known,
              (std::map<std::string, std::string>{{"ITC", "B738"}, {"RG", "EI-DCL"}, {"TY", "737-8AS"}}))
        << flights;
    test::expectCleanStop(*vantrel);
}

TEST_F(FlightLogTest, EveryImageUrlOfTheFlightsViewAnswers) {
    // The first aircraft's picture by registration is a link, which the web server does not
    // follow; the second one's registration and type code name files it would not serve. Their
    // pictures by address stand in, and the second has no silhouette.
    test::TestDatabase(dbFile).exec(
        "INSERT INTO Aircraft (FirstCreated, LastModified, ModeS, Registration, ICAOTypeCode, Type) "
        "VALUES ('2020-01-01', '2020-01-01', '4CA2B6', 'EI DC#', 'A 20', 'A320');");
    std::filesystem::create_directories(dir.path() / "pictures");
    std::filesystem::create_directories(dir.path() / "silhouettes");
    for (const char* name : {"EI DC#.jpg", "4CA2B5.jpg", "4CA2B6.jpg", "elsewhere.jpg"}) {
        std::ofstream(dir.file("pictures/") + name) << "a picture";
    }
    std::filesystem::create_symlink("elsewhere.jpg", dir.path() / "pictures" / "EI-DCL.jpg");
    for (const char* name : {"B738.bmp", "A 20.bmp"}) {
        std::ofstream(dir.file("silhouettes/") + name, std::ios::binary) << test::onePixelBitmap();
    }
    auto vantrel =
        run({"--db", dbFile, "--pictures", dir.file("pictures"), "--silhouettes", dir.file("silhouettes")});
    const std::string flights = pollFlightsUntil({R"("RG":"EI-DCL")", R"("RG":"EI DC#")"});
    boost::property_tree::ptree reply;
    std::istringstream body(flights);
    boost::property_tree::read_json(body, reply);
    std::vector<std::string> urls;
    for (const auto& aircraft : reply.get_child("stats.flights")) {
        for (const char* key : {"AURL", "SURL"}) {
            if (const auto url = aircraft.second.get_optional<std::string>(key)) {
                urls.push_back(*url);
            }
        }
    }
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"/img/aircrafts/4CA2B5.jpg", "/img/aircrafts/4CA2B6.jpg",
                                              "/img/silhouettes/B738.bmp"}))
        << flights;
    for (const std::string& url : urls) {
        test::HttpTestClient client;
        ASSERT_TRUE(client.connect(web));
        const auto answer = client.exchange(test::httpRequest("GET", url));
        ASSERT_TRUE(answer) << url;
        EXPECT_EQ(answer->status, 200u) << url;
    }
    test::expectCleanStop(*vantrel);
}

TEST_F(FlightLogTest, ReadOnlyTheFileKeepsItsBytes) {
    const std::string before = test::fileBytes(dbFile);
    auto vantrel = run({"--dbro", dbFile});
    test::expectCleanStop(*vantrel);
    EXPECT_EQ(test::fileBytes(dbFile), before);
    EXPECT_EQ(lineIndex(vantrel->lines(), "Open DB session"), vantrel->lines().size());
}

TEST_F(FlightLogTest, AFileThatCannotBeOpenedCostsTheFlightLogOnly) {
    const std::string missing = dir.file("missing.sqb");
    auto vantrel = run({"--db", missing});
    test::expectCleanStop(*vantrel);
    const std::vector<std::string> lines = vantrel->lines();
    EXPECT_LT(lineIndex(lines, "ERROR    sqlite3_open " + missing + " unable to open database file 14"),
              lines.size())
        << vantrel->output();
    EXPECT_LT(lineIndex(lines, "WARNING  The database is not used in this run"), lines.size());
}

}  // namespace
}  // namespace vantrel

// The database worker between the aircraft table and the databases: look-ups fill the live
// records and open their flight rows, routes come from the route database, flights are written
// back; a stop carries out everything queued; aircraft gone before their look-up get no row; the
// queue is bounded for look-ups only.
#include "store/AirInfo.h"

#include "store/BaseStationDb.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/FlightsReply.h"
#include "tracking/AircraftTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using test::ModesDataBuilder;
using Row = test::TestDatabase::Row;

// The worker with the table it answers, as the Application wires them. The table's wall clock is
// the test's.
struct Worker {
    Worker(BaseStationDb* db, const std::string& routes, const AircraftImageLocator* images = nullptr)
        : airInfo(db, routes, images), table(settings()) {
        airInfo.setTable(&table);
    }
    // The worker goes on using the table until it has stopped.
    ~Worker() { airInfo.stop(); }

    AircraftTableSettings settings() {
        AircraftTableSettings s;
        s.airInfo = &airInfo;
        s.flightsWritten = airInfo.writesFlights();
        s.clock = [this] { return now.load(); };
        return s;
    }

    void add(const ModesData& data) { table.addMessage(Message{}, data); }

    bool flightOpen(uint32_t icao) {
        auto locked = table.lock();
        const auto found = locked.records().find(icao);
        return found != locked.records().end() && found->second->flightOpen;
    }

    test::FlightsReply flights() { return test::readFlights(table, false); }

    std::atomic<uint32_t> now{1000};
    AirInfo airInfo;
    AircraftTable table;
};

template <typename Condition>
bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class AirInfoTest : public test::StoreFixture {
  protected:
    std::string routesFile() {
        const std::string file = dir.file("routes.sqb");
        test::createFlightRouteDb(file);
        test::TestDatabase(file).exec(
            "INSERT INTO FlightRoute VALUES ('RYR1AB', 'EIDW-EGLL', 1), "
            "('RYR1AB', 'EIDW-EGSS', 2);");
        return file;
    }

    LogCapture log;
};

TEST_F(AirInfoTest, ALookUpFillsTheLiveRecordAndOpensItsFlightWhichTheStopWritesBack) {
    BaseStationDb db(dbFile, false, &images);
    db.open();
    Worker worker(&db, routesFile(), &images);
    EXPECT_TRUE(worker.airInfo.writesFlights());
    worker.airInfo.start();
    worker.add(ModesDataBuilder(17, knownAircraft, 1000).callsign("RYR1AB").altitude(3000));
    ASSERT_TRUE(waitUntil([&] { return worker.flightOpen(knownAircraft); }));
    ASSERT_TRUE(waitUntil([&] { return worker.flights().aircraft.at(0).has("FR"); }));

    const test::AircraftObject object = worker.flights().aircraft.at(0);
    EXPECT_EQ(object["RG"], "EI-DCL");
    EXPECT_EQ(object["TY"], "737-8AS");
    EXPECT_EQ(object["ITC"], "B738");
    EXPECT_EQ(object["SEE"], "5");
    EXPECT_EQ(object["AURL"], "/img/aircrafts/EI-DCL.jpg");
    EXPECT_EQ(object["SURL"], "/img/silhouettes/B738.bmp");
    EXPECT_EQ(object["FR"], "EIDW-EGSS");  // the newest row

    worker.add(ModesDataBuilder(17, knownAircraft, 1002).altitude(3500));
    worker.table.flushAll();  // as the stop does
    worker.airInfo.stop();
    db.close();
    EXPECT_EQ(fixture->rows("SELECT AircraftID, EndTime, Callsign, FirstAltitude, LastAltitude FROM Flights "
                            "WHERE SessionID=1;"),
              (std::vector<Row>{{"1", "1970-01-01 00:16:42", "RYR1AB", "3000", "3500"}}));
    EXPECT_EQ(fixture->value("SELECT EndTime IS NOT NULL FROM Sessions WHERE SessionID=1;"), "1");
    EXPECT_EQ(log.texts(LOG_DEBUG).back(), "AirInfo::close()");
}

TEST_F(AirInfoTest, AStopCarriesOutEveryQueuedCommandInOrderBeforeTheWorkerCloses) {
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    Worker worker(&db, "");
    std::vector<std::string> addresses;
    for (uint32_t i = 0; i < 20; ++i) {  // queued before the worker runs
        worker.add(ModesDataBuilder(17, 0x4CA300 + i, 1000));
        addresses.push_back(BaseStationDb::formatModeS(0x4CA300 + i));
    }
    EXPECT_EQ(worker.airInfo.queued(), 20u);
    worker.airInfo.start();
    worker.airInfo.stop();
    EXPECT_EQ(worker.airInfo.queued(), 0u);

    std::vector<std::string> flightsInOrder;
    for (const Row& row : fixture->rows("SELECT ModeS FROM Flights JOIN Aircraft USING (AircraftID) WHERE "
                                        "SessionID=1 ORDER BY FlightID;")) {
        flightsInOrder.push_back(row[0]);
    }
    EXPECT_EQ(flightsInOrder, addresses);
    const std::vector<std::string> debug = log.texts(LOG_DEBUG);
    size_t opened = 0;
    for (const std::string& line : debug) {
        opened += line.rfind("openFlight aircraftId ", 0) == 0 ? 1 : 0;
        if (line == "AirInfo::close()") {
            EXPECT_EQ(opened, 20u);
        }
    }
    EXPECT_EQ(debug.back(), "AirInfo::close()");
    for (const std::string& address : addresses) {
        EXPECT_TRUE(worker.flightOpen(static_cast<uint32_t>(std::stoul(address, nullptr, 16)))) << address;
    }
}

TEST_F(AirInfoTest, AircraftLostOrFlushedBeforeTheirLookUpGetNoFlightRow) {
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    {
        Worker worker(&db, "");
        worker.now = 5000;
        worker.add(ModesDataBuilder(17, 0x4CA301, 1000));
        worker.add(ModesDataBuilder(17, 0x4CA302, 5000));  // its tick loses the first
        worker.airInfo.start();
        worker.airInfo.stop();
        EXPECT_FALSE(worker.flightOpen(0x4CA301));
        EXPECT_TRUE(worker.flightOpen(0x4CA302));
    }
    {
        Worker worker(&db, "");
        worker.add(ModesDataBuilder(17, 0x4CA303, 1000));
        worker.add(ModesDataBuilder(17, knownAircraft, 1000));
        worker.table.flushAll();  // the stop began before the worker came to them
        worker.airInfo.start();
        worker.airInfo.stop();
    }
    EXPECT_EQ(fixture->rows("SELECT ModeS FROM Flights JOIN Aircraft USING (AircraftID) WHERE SessionID=1;"),
              (std::vector<Row>{{"4CA302"}}));
    // Not even looked up, so that a stop behind a long queue is quick.
    EXPECT_EQ(fixture->value("SELECT COUNT(*) FROM Aircraft WHERE ModeS IN ('4CA301', '4CA303');"), "0");
}

TEST_F(AirInfoTest, ReadOnlyTheRecordGetsItsFieldsButNoFlightAndTheFileStaysAsItWas) {
    fixture.reset();
    const std::string before = test::fileBytes(dbFile);
    BaseStationDb db(dbFile, true, &images);
    db.open();
    {
        Worker worker(&db, "");
        EXPECT_FALSE(worker.airInfo.writesFlights());
        worker.add(ModesDataBuilder(17, knownAircraft, 1000));
        worker.add(ModesDataBuilder(17, 0x4CA303, 1000));  // not in the file: nothing
        FlightRecord flight;
        flight.flightId = 1;
        worker.airInfo.requestSaveFlights({flight});  // dropped
        worker.airInfo.start();
        worker.airInfo.stop();
        EXPECT_EQ(worker.flights().find("4CA2B5")->get("RG"), "EI-DCL");
        EXPECT_FALSE(worker.flights().find("4CA303")->has("RG"));
        EXPECT_FALSE(worker.flightOpen(knownAircraft));
    }
    db.close();
    EXPECT_EQ(test::fileBytes(dbFile), before);
}

TEST_F(AirInfoTest, WithoutDatabasesOnlyThePictureNamedAfterTheAddressIsFound) {
    Worker worker(nullptr, "", &images);
    EXPECT_FALSE(worker.airInfo.writesFlights());
    worker.add(ModesDataBuilder(17, knownAircraft, 1000).callsign("RYR1AB"));
    worker.add(ModesDataBuilder(17, bareAircraft, 1000));
    worker.airInfo.requestSaveFlights({FlightRecord{}});
    EXPECT_EQ(worker.airInfo.queued(), 4u);
    worker.airInfo.start();
    worker.airInfo.stop();
    EXPECT_EQ(worker.airInfo.queued(), 0u);
    const test::AircraftObject known = *worker.flights().find("4CA2B5");
    EXPECT_FALSE(known.has("RG"));
    EXPECT_FALSE(known.has("FR"));
    EXPECT_FALSE(known.has("AURL"));  // its picture is named after its registration
    EXPECT_EQ(worker.flights().find("3C6586")->get("AURL"), "/img/aircrafts/3C6586.jpg");
    EXPECT_FALSE(worker.flightOpen(bareAircraft));
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

TEST_F(AirInfoTest, BeyondTheBoundLookUpsAreDroppedWithOneWarningAMinuteAndFlightsAreStillQueued) {
    AirInfo airInfo(nullptr, "", nullptr);
    std::chrono::steady_clock::time_point now{};
    airInfo.setClock([&] { return now; });
    for (uint32_t i = 0; i < AirInfo::maxQueued; ++i) {
        airInfo.requestAircraft(i + 1);
    }
    EXPECT_TRUE(log.texts(LOG_WARNING).empty());
    for (int i = 0; i < 5; ++i) {
        airInfo.requestAircraft(0x4CA2B5);
        now += 10s;
    }
    airInfo.requestSaveFlights({FlightRecord{}});
    EXPECT_EQ(airInfo.queued(), AirInfo::maxQueued + 1);
    now += 20s;
    airInfo.requestRoute(0x4CA2B5, "RYR1AB");
    EXPECT_EQ(log.texts(LOG_WARNING),
              (std::vector<std::string>{"Database queue full (10000 commands): 1 look-ups dropped",
                                        "Database queue full (10000 commands): 5 look-ups dropped"}));
}

}  // namespace
}  // namespace vantrel

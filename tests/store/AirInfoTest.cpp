// The database worker between the aircraft table and the databases: look-ups fill the live
// records and open their flight rows, routes come from the route database (kept only while the
// aircraft has the callsign asked for), flights are written back; a stop carries out everything
// queued; aircraft gone before their look-up get no row, and one gone during it leaves none open;
// a burst beyond the queue puts look-ups off; a database locked by another program or a full disk
// loses no flight, and holds the stop for the stop's wait at most.
#include "store/AirInfo.h"

#include "store/BaseStationDb.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/databases/FullDiskVfs.h"
#include "tests/support/databases/LockHolder.h"
#include "tests/support/databases/SqlTestHook.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/FlightsReply.h"
#include "tracking/AircraftTable.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // airInfo is declared before table, so it is built first. That order matters, because
    // settings() hands the table its address and asks it whether flights are written. setTable
    // then links the worker back to the table.
    Worker(BaseStationDb* db, const std::string& routes, const AircraftImageLocator* images = nullptr,
           AirInfoSettings workerSettings = {})
        : airInfo(db, routes, images, workerSettings), table(settings()) {
        airInfo.setTable(&table);
    }
    // The worker goes on using the table until it has stopped.
    ~Worker() { airInfo.stop(); }

    AircraftTableSettings settings() {
        AircraftTableSettings s;
        s.airInfo = &airInfo;
        s.flightsWritten = airInfo.writesFlights();
        s.flightExpireTime = flightExpireTime;
        // now is atomic and read through this clock, because the hook in a test moves it from the
        // worker's thread while the table reads it.
        s.clock = [this] { return now.load(); };
        return s;
    }

    // Each new aircraft added this way puts a look-up in the worker's queue, as the queued()
    // counts in these tests show: 20 adds before start leave 20 queued.
    void add(const ModesData& data) { table.addMessage(Message{}, data); }

    // Checked under the table's lock; an aircraft already dropped from the table counts as having
    // no open flight.
    bool flightOpen(uint32_t icao) {
        auto locked = table.lock();
        const auto found = locked.records().find(icao);
        return found != locked.records().end() && found->second->flightOpen;
    }

    test::FlightsReply flights() { return test::readFlights(table, false); }

    // A frame 62 s after the last one heard (1000 + 60 + 2) is past this expiry, which is how the
    // locked-database test loses its first aircraft.
    static constexpr uint32_t flightExpireTime = 60;
    std::atomic<uint32_t> now{1000};
    AirInfo airInfo;
    AircraftTable table;
};

template <typename Condition>
bool waitUntil(Condition condition) {
    // Polls every 5 ms for up to 10 s. A false result makes the caller's ASSERT fail instead of
    // hanging the test.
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
        // RYR1AB has two routes, and the look-up is expected to take EIDW-EGSS from the row with
        // the higher last column. EIN123 is the callsign of the stale look-up in the route test.
        test::TestDatabase(file).exec(
            "INSERT INTO FlightRoute VALUES ('RYR1AB', 'EIDW-EGLL', 1), "
            "('RYR1AB', 'EIDW-EGSS', 2), ('EIN123', 'EIDW-LFPG', 1);");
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
    // The flight opens once the aircraft look-up is done, but FR comes from the separate route
    // look-up, so each is waited for on its own.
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

    // The flight started at 1000 and ends at this frame's 1002 s, which is 00:16:42 in the row.
    // First altitude is 3000 and last is 3500.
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
    // The adds run before start(), so all 20 look-ups sit in the queue. The stop must drain them
    // in order, giving FlightIDs in the order of the adds.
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
        // rfind at position 0 is a starts-with test. Every openFlight line must come before the
        // worker's close.
        opened += line.rfind("openFlight aircraftId ", 0) == 0 ? 1 : 0;
        if (line == "AirInfo::close()") {
            EXPECT_EQ(opened, 20u);
        }
    }
    EXPECT_EQ(debug.back(), "AirInfo::close()");
    // No flushAll before this stop, so each aircraft stays in the table with its flight still
    // open.
    for (const std::string& address : addresses) {
        EXPECT_TRUE(worker.flightOpen(static_cast<uint32_t>(std::stoul(address, nullptr, 16)))) << address;
    }
}

TEST_F(AirInfoTest, AircraftLostOrFlushedBeforeTheirLookUpGetNoFlightRow) {
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    {
        Worker worker(&db, "");
        // The clock jumps to 5000 before the second frame is added. The table's tick then drops
        // 0x4CA301, last heard at 1000, while its look-up still waits in the queue.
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
        // flushAll empties the table before the worker starts, so both queued look-ups find their
        // aircraft gone.
        worker.table.flushAll();  // the stop began before the worker came to them
        worker.airInfo.start();
        worker.airInfo.stop();
    }
    EXPECT_EQ(fixture->rows("SELECT ModeS FROM Flights JOIN Aircraft USING (AircraftID) WHERE SessionID=1;"),
              (std::vector<Row>{{"4CA302"}}));
    // Not even looked up, so that a stop behind a long queue is quick.
    EXPECT_EQ(fixture->value("SELECT COUNT(*) FROM Aircraft WHERE ModeS IN ('4CA301', '4CA303');"), "0");
}

TEST_F(AirInfoTest, TheRowOfAnAircraftThatWentDuringItsLookUpIsDeletedOrElseClosed) {
    const struct {
        const char* what;
        const char* refusal;  // of the row's deletion
        bool fillsTheDisk;    // the refusal may pass: the closing waits for room
        std::vector<Row> rowsLeft;
    } cases[] = {
        {"deleted", "", false, {}},
        {"the deletion refused once",
         "CREATE TABLE refusals (n INTEGER); INSERT INTO refusals VALUES (1);"
         "CREATE TRIGGER refuse BEFORE DELETE ON Flights WHEN (SELECT n FROM refusals) > 0 "
         "BEGIN UPDATE refusals SET n = n - 1; SELECT RAISE(FAIL, 'refused'); END;",
         false,
         {{"1970-01-01 01:23:20"}}},
        {"the disk full when it is deleted",
         "CREATE TRIGGER fill BEFORE DELETE ON Flights BEGIN SELECT test_hook('fill the disk'); END;",
         true,
         {{"1970-01-01 01:23:20"}}},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.file("went" + std::to_string(++number) + ".sqb");
        test::createBaseStationDb(file);
        test::TestDatabase database(file);
        // The aircraft is lost and deleted from the table while its row is being made.
        database.exec("CREATE TRIGGER gone AFTER INSERT ON Flights BEGIN SELECT test_hook('gone'); END;");
        database.exec(c.refusal);
        test::FullDiskVfs disk;
        BaseStationDb db(file, false, nullptr);
        Worker* running = nullptr;
        // Any other hook call, here the one from the fill trigger, sets the free space to 0.
        // running is set before start(), so the hook always has the live worker.
        const test::SqlTestHook hook([&](const std::string& what) {
            if (what == "gone") {
                running->now = 5000;
                running->table.lock().tick();
            } else {
                disk.setFree(0);
            }
        });
        db.open();
        {
            AirInfoSettings settings;
            settings.retryPeriod = 100ms;
            Worker worker(&db, "", nullptr, settings);
            running = &worker;
            worker.add(ModesDataBuilder(17, 0x4CA301, 1000));
            worker.airInfo.start();
            // The full disk holds the row's closing until room comes back. The test frees the disk
            // only after the worker reports waiting, and then waits for it to recover.
            if (c.fillsTheDisk) {
                ASSERT_TRUE(waitUntil([&] {
                    return log.contains(
                        "Database unavailable: its work waits and is tried again every 100 ms");
                }));
                disk.setFree(test::FullDiskVfs::unlimited);
                ASSERT_TRUE(waitUntil([&] { return log.contains("Database available again"); }));
            }
            worker.airInfo.stop();
            // The hook's tick removed the aircraft, so the stop leaves nothing in the table.
            EXPECT_TRUE(worker.table.lock().records().empty());
        }
        db.close();
        EXPECT_EQ(database.rows("SELECT EndTime FROM Flights;"), c.rowsLeft);
        EXPECT_FALSE(log.contains("could not be written"));
    }
}

TEST_F(AirInfoTest, ReadOnlyTheRecordGetsItsFieldsButNoFlightAndTheFileStaysAsItWas) {
    // Releasing the fixture's own handle before the bytes are read, so the comparison at the end
    // sees only what the read-only worker might have changed.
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
        // A flight save on a read-only database is dropped, so no row is ever closed and no flight
        // opens.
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
    // 4 commands: the look-up and the RYR1AB route of the known aircraft, the bare aircraft's
    // look-up, and the save.
    EXPECT_EQ(worker.airInfo.queued(), 4u);
    worker.airInfo.start();
    worker.airInfo.stop();
    EXPECT_EQ(worker.airInfo.queued(), 0u);
    const test::AircraftObject known = *worker.flights().find("4CA2B5");
    EXPECT_FALSE(known.has("RG"));
    EXPECT_FALSE(known.has("FR"));
    EXPECT_FALSE(known.has("AURL"));  // its picture is named after its registration
    // With no database there is no registration, so only a picture named after the hex address can
    // be found.
    EXPECT_EQ(worker.flights().find("3C6586")->get("AURL"), "/img/aircrafts/3C6586.jpg");
    EXPECT_FALSE(worker.flightOpen(bareAircraft));
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

TEST_F(AirInfoTest, ARouteIsKeptOnlyWhileTheAircraftStillHasTheCallsignItWasLookedUpFor) {
    Worker worker(nullptr, routesFile());
    worker.add(ModesDataBuilder(17, knownAircraft, 1000).callsign("RYR1AB"));
    // The look-up of an earlier leg's callsign, answered after the present one's.
    worker.airInfo.requestRoute(knownAircraft, "EIN123");
    worker.airInfo.start();
    worker.airInfo.stop();
    EXPECT_EQ(worker.flights().find("4CA2B5")->get("FR"), "EIDW-EGSS");
}

TEST_F(AirInfoTest, ABurstBeyondTheQueuePutsLookUpsOffReportsThemWithinThePeriodAndLooksThemUpLater) {
    // A queue of 5: of 12 new aircraft, 7 look-ups are put off. Beyond the put-off bound the
    // oldest put off are dropped for good.
    const struct {
        size_t maxPutOff;
        size_t rows;
        std::vector<std::string> warnings;
    } cases[] = {
        {100,
         12,
         {"Database queue full (5 commands): 1 look-ups put off",
          "Database queue full (5 commands): 6 look-ups put off"}},
        {4,
         9,
         {"Database queue full (5 commands): 1 look-ups put off",
          "Database queue full (5 commands): 6 look-ups put off",
          "Database work waiting: 3 look-ups and 0 finished flights dropped, the oldest first"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxPutOff);
        LogCapture caseLog;
        // Each case starts with an empty Flights table and its own log capture, so row and warning
        // counts belong to that case alone.
        test::TestDatabase(dbFile).exec("DELETE FROM Flights;");
        BaseStationDb db(dbFile, false, nullptr);
        db.open();
        AirInfoSettings settings;
        settings.maxQueued = 5;
        settings.maxPutOff = c.maxPutOff;
        settings.reportPeriod = 300ms;
        Worker worker(&db, "", nullptr, settings);
        for (uint32_t i = 0; i < 12; ++i) {
            worker.add(ModesDataBuilder(17, 0x4CA300 + i, 1000));
        }
        EXPECT_EQ(worker.airInfo.queued(), 5u);
        // Twelve adds fill the queue of 5 and put off the other 7. With a bound of 4, the 3 oldest
        // put off are dropped, leaving 9 rows.
        EXPECT_EQ(worker.airInfo.putOff(), std::min<size_t>(7, c.maxPutOff));
        worker.airInfo.start();
        // The rest of the count comes within the period, though nothing more is asked.
        ASSERT_TRUE(waitUntil([&] { return caseLog.texts(LOG_WARNING).size() == c.warnings.size(); }));
        // The first put-off is reported at once; the remaining 6 are reported within the 300 ms
        // period. With a bound of 4, a third warning counts the 3 dropped.
        EXPECT_EQ(caseLog.texts(LOG_WARNING), c.warnings);
        ASSERT_TRUE(waitUntil(
            [&] { return fixture->value("SELECT COUNT(*) FROM Flights;") == std::to_string(c.rows); }));
        worker.airInfo.stop();
        for (uint32_t i = 0; i < 12; ++i) {
            // The oldest put off (the sixth to eighth) are the ones dropped.
            const bool dropped = c.rows < 12 && i >= 5 && i < 8;
            EXPECT_EQ(worker.flightOpen(0x4CA300 + i), !dropped) << i;
        }
    }
}

// The flight rows of a session made by the test, each as the record that closes it.
std::vector<FlightRecord> openRows(test::TestDatabase& fixture, int count, const std::string& callsign) {
    // The records take consecutive ids from one past the current maximum. They expect the inserted
    // rows to be numbered that way, in order.
    const std::string first = fixture.value("SELECT COALESCE(MAX(FlightID), 0) + 1 FROM Flights;");
    // A recursive CTE yields count rows. Each row is inserted open, with its own callsign. The
    // closing record carries RYR1AB, so a closed row shows RYR1AB and one left open keeps the
    // given callsign.
    fixture.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
        ") INSERT INTO Flights (SessionID, AircraftID, StartTime, Callsign) SELECT 1, 1, '2020-01-01', '" +
        callsign + "' FROM n;");
    std::vector<FlightRecord> records(static_cast<size_t>(count));
    int64_t id = std::stoll(first);
    for (FlightRecord& record : records) {
        record.flightId = id++;
        record.endTime = 1700000000;
        record.callsign = "RYR1AB";
        record.hasCallsign = true;
    }
    return records;
}

std::string closedRows(test::TestDatabase& fixture) {
    return fixture.value("SELECT COUNT(*) FROM Flights WHERE EndTime IS NOT NULL;");
}

TEST_F(AirInfoTest, BatchesQueuedTogetherAreEachTheirOwnTransactionWhenARowIsRefused) {
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    std::vector<FlightRecord> a = openRows(*fixture, 2, "A");
    std::vector<FlightRecord> b = openRows(*fixture, 2, "B");
    std::vector<FlightRecord> c = openRows(*fixture, 1, "C");
    // Refuses the update of the second row of batch b only.
    fixture->exec("CREATE TRIGGER refuse BEFORE UPDATE ON Flights WHEN NEW.FlightID = " +
                  std::to_string(b[1].flightId) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    AirInfo airInfo(&db, "", nullptr);
    for (auto* batch : {&a, &b, &c}) {  // queued back to back: the worker writes them together
        airInfo.requestSaveFlights(*batch);
    }
    airInfo.start();
    airInfo.stop();
    // Batch a and batch c close. Both rows of b stay open, so the refusal of b's second row also
    // rolled back its first: b was one transaction even though the three batches were written
    // together.
    EXPECT_EQ(fixture->rows(
                  "SELECT Callsign, EndTime IS NOT NULL FROM Flights WHERE SessionID=1 ORDER BY FlightID;"),
              (std::vector<Row>{{"RYR1AB", "1"}, {"RYR1AB", "1"}, {"B", "0"}, {"B", "0"}, {"RYR1AB", "1"}}));
    EXPECT_TRUE(log.contains("Error save - rollback"));
    // A refused row is an error of that batch, not an unavailable database, so no retry wait
    // starts.
    EXPECT_FALSE(log.contains("Database unavailable: its work waits and is tried again every 5000 ms"));
}

TEST_F(AirInfoTest, ADatabaseLockedByAnotherProgramLosesNeitherTheFlightsNorTheAircraftHeardMeanwhile) {
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    db.setBusyTimeout(100ms);
    AirInfoSettings settings;
    settings.retryPeriod = 200ms;
    Worker worker(&db, "", nullptr, settings);
    worker.airInfo.start();
    worker.add(ModesDataBuilder(17, 0x4CA301, 1000));
    ASSERT_TRUE(waitUntil([&] { return worker.flightOpen(0x4CA301); }));

    // From here another connection holds the database lock. With the 100 ms busy time-out, each
    // write fails until it is released.
    test::LockHolder other(dbFile);
    // The first aircraft is lost (its flight goes to the worker) as new ones are heard.
    for (uint32_t i = 2; i <= 4; ++i) {
        worker.add(ModesDataBuilder(17, 0x4CA300 + i, 1000 + Worker::flightExpireTime + 2));
    }
    // While the database is locked, the three new aircraft's look-ups are put off rather than
    // lost.
    ASSERT_TRUE(waitUntil([&] {
        return log.contains("Database unavailable: its work waits and is tried again every 200 ms") &&
               worker.airInfo.putOff() == 3;
    }));
    other.release();
    // After the release, the put-off look-ups open their flights and the lost aircraft's saved
    // flight closes its row.
    ASSERT_TRUE(waitUntil([&] {
        return worker.flightOpen(0x4CA302) && worker.flightOpen(0x4CA303) && worker.flightOpen(0x4CA304) &&
               closedRows(*fixture) == "1";
    }));
    worker.table.flushAll();
    worker.airInfo.stop();
    db.close();
    EXPECT_EQ(fixture->rows("SELECT ModeS, EndTime IS NOT NULL FROM Flights JOIN Aircraft USING (AircraftID) "
                            "WHERE SessionID=1 ORDER BY FlightID;"),
              (std::vector<Row>{{"4CA301", "1"}, {"4CA302", "1"}, {"4CA303", "1"}, {"4CA304", "1"}}));
    EXPECT_TRUE(log.contains("Database available again"));
    EXPECT_EQ(fixture->value("SELECT EndTime IS NOT NULL FROM Sessions WHERE SessionID=1;"), "1");
}

TEST_F(AirInfoTest, AtTheStopALockedDatabaseIsWaitedForAtMostTheStopWaitAndTheFlightsLeftAreCounted) {
    const struct {
        std::chrono::milliseconds heldFor;  // into the stop; 0: beyond it
        bool written;
    } cases[] = {{300ms, true}, {0ms, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldFor.count());
        LogCapture caseLog;
        BaseStationDb db(dbFile, false, nullptr);
        db.open();  // the default busy time-out: the stop's deadline cuts it short
        AirInfoSettings settings;
        settings.stopWait = 1000ms;
        Worker worker(&db, "", nullptr, settings);
        worker.airInfo.start();
        worker.add(ModesDataBuilder(17, 0x4CA301, 1000));
        worker.add(ModesDataBuilder(17, 0x4CA302, 1000));
        ASSERT_TRUE(waitUntil([&] { return worker.flightOpen(0x4CA301) && worker.flightOpen(0x4CA302); }));
        // With 300 ms the lock is released during the stop and both flights are written. With 0 it
        // is held past the 1000 ms stop wait, so the stop gives up and counts the 2 flights.
        test::LockHolder other(dbFile, c.heldFor);
        const auto start = std::chrono::steady_clock::now();
        worker.table.flushAll();
        worker.airInfo.stop();
        db.close();
        const auto stopped = std::chrono::steady_clock::now() - start;
        other.release();
        EXPECT_LT(stopped, 3s);
        // Each case opens a new session on the same file, so the highest SessionID is this case's.
        const std::string session = fixture->value("SELECT MAX(SessionID) FROM Sessions;");
        EXPECT_EQ(
            fixture->value("SELECT COUNT(*) FROM Flights WHERE EndTime IS NULL AND SessionID=" + session),
            c.written ? "0" : "2");
        EXPECT_EQ(fixture->value("SELECT EndTime IS NULL FROM Sessions WHERE SessionID=" + session),
                  c.written ? "0" : "1");
        EXPECT_EQ(
            caseLog.contains("Database unavailable at the stop: 2 finished flights could not be written"),
            !c.written);
        EXPECT_EQ(caseLog.contains("DB session " + session + " left open"), !c.written);
    }
}

TEST_F(AirInfoTest, AFullDiskLosesNoFlightAndALargeBatchIsWrittenInPieces) {
    test::FullDiskVfs disk;
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    // Rows written longer than they will be: closing them needs room for the journal only.
    const std::string longCallsign(200, 'X');
    AirInfoSettings settings;
    settings.retryPeriod = 200ms;
    settings.stopWait = 500ms;

    // The whole batch's journal does not fit, a piece's does.
    {
        const std::vector<FlightRecord> batch = openRows(*fixture, 300, longCallsign);
        // 40 KiB does not hold the journal of the whole 300-row batch. The disk-full error is
        // logged, yet every row closes because the batch is written in pieces, with no wait state.
        disk.setFree(40 * 1024);
        AirInfo airInfo(&db, "", nullptr, settings);
        airInfo.requestSaveFlights(batch);
        airInfo.start();
        airInfo.stop();
        EXPECT_EQ(closedRows(*fixture), "300");
        EXPECT_TRUE(log.contains("sqlite3_step() database or disk is full 13"));
        EXPECT_FALSE(log.contains("Database unavailable: its work waits and is tried again every 200 ms"));
    }
    // A full disk: the flights wait, and are written once there is room.
    {
        // Reopening all 300 earlier rows, so closedRows counts only the 20 closed in this block.
        fixture->exec("UPDATE Flights SET EndTime=NULL;");
        disk.setFree(0);
        AirInfo airInfo(&db, "", nullptr, settings);
        airInfo.start();
        airInfo.requestSaveFlights(openRows(*fixture, 20, longCallsign));
        ASSERT_TRUE(waitUntil([&] {
            return log.contains("Database unavailable: its work waits and is tried again every 200 ms");
        }));
        disk.setFree(test::FullDiskVfs::unlimited);
        ASSERT_TRUE(waitUntil([&] { return log.contains("Database available again"); }));
        airInfo.stop();
        EXPECT_EQ(closedRows(*fixture), "20");
    }
    // Still full at the stop: beyond the bound the oldest are dropped, and each flight not written
    // is counted.
    {
        disk.setFree(0);
        // 73 flights wait on a full disk against a bound of 50. The 70-row batch drops its 20
        // oldest at once, the 3 more are dropped at the stop, and the 50 kept are counted as not
        // written. closedRows stays 20 from the block before.
        settings.maxWaitingFlights = 50;
        AirInfo airInfo(&db, "", nullptr, settings);
        airInfo.requestSaveFlights(openRows(*fixture, 70, longCallsign));
        airInfo.requestSaveFlights(openRows(*fixture, 3, longCallsign));
        airInfo.start();
        airInfo.stop();
        // The first drop is reported at once, the rest with the stop's last report.
        const std::vector<std::string> warnings = log.texts(LOG_WARNING);
        EXPECT_EQ(std::vector<std::string>(warnings.end() - 2, warnings.end()),
                  (std::vector<std::string>{
                      "Database work waiting: 0 look-ups and 20 finished flights dropped, the oldest first",
                      "Database work waiting: 0 look-ups and 3 finished flights dropped, the oldest first"}));
        EXPECT_TRUE(
            log.contains("Database unavailable at the stop: 50 finished flights could not be written"));
        EXPECT_EQ(closedRows(*fixture), "20");
    }
    disk.setFree(test::FullDiskVfs::unlimited);
    db.close();
    // After every failed, retried and dropped write, the file must still pass SQLite's integrity
    // check.
    EXPECT_EQ(fixture->value("PRAGMA integrity_check;"), "ok");
}

}  // namespace
}  // namespace vantrel

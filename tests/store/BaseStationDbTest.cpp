// The flight log database: session rows, aircraft look-up and insert, the flight rows with their
// NULL rules, whole-or-nothing batches, the wait for a busy file and the failures it reports, and a
// read-only file left untouched.
#include "store/BaseStationDb.h"

#include "core/CountryTable.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/databases/LockHolder.h"
#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::LogCapture;
using Row = test::TestDatabase::Row;

// Every column that closing a flight writes, in the order of the statement.
constexpr const char* flightColumns =
    "SELECT EndTime, NumPosMsgRec, NumADSBMsgRec, NumModeSMsgRec, NumIDMsgRec, NumSurPosMsgRec, "
    "NumAirPosMsgRec, "
    "NumAirVelMsgRec, NumSurAltMsgRec, NumSurIDMsgRec, NumAirToAirMsgRec, NumAirCallRepMsgRec, "
    "FirstIsOnGround, "
    "LastIsOnGround, FirstLat, FirstLon, LastLat, LastLon, FirstGroundSpeed, LastGroundSpeed, FirstAltitude, "
    "LastAltitude, FirstVerticalRate, LastVerticalRate, FirstTrack, LastTrack, FirstSquawk, LastSquawk, "
    "HadAlert, "
    "HadEmergency, HadSpi, Callsign";

// Adds helpers that read results back through fixture, apart from the BaseStationDb under test, so
// each check sees what reached the file and not what the object holds; log collects every line
// logged during a test.
class BaseStationDbTest : public test::StoreFixture {
  protected:
    int64_t aircraftId(uint32_t icao) {
        // formatModeS gives the same six-digit hex text the class stores, e.g. 0x2A as "00002A",
        // so the WHERE clause matches the inserted row.
        return std::stoll(fixture->value("SELECT AircraftID FROM Aircraft WHERE ModeS='" +
                                         BaseStationDb::formatModeS(icao) + "';"));
    }
    // A Flights row of the session for the aircraft, as the worker opens it.
    int64_t openFlight(BaseStationDb& db, uint32_t icao) {
        int64_t id = 0;
        // The look-up fills id with the aircraft's AircraftID, inserting the row if it is missing,
        // so openFlight is handed an existing aircraft.
        db.lookupAircraft(icao, id);
        return db.openFlight(id);
    }
    std::string endTime(int64_t flightId) {
        // A flight not yet closed reads back as the text "NULL", which the batch tests compare
        // against.
        return fixture->value("SELECT EndTime FROM Flights WHERE FlightID=" + std::to_string(flightId) + ";");
    }

    LogCapture log;
};

TEST_F(BaseStationDbTest, ARunOpensOneSessionAtTheNewestLocationOrAtANewHomeAndClosesIt) {
    {
        // false opens for writing, as the read-only test passes true in this place; nullptr gives
        // the database no image locator.
        BaseStationDb db(dbFile, false, nullptr);
        db.open();
        // On an empty Locations table the open adds a Home location at zero latitude, longitude
        // and altitude, and the new session points at it with no EndTime yet.
        EXPECT_EQ(
            fixture->rows("SELECT LocationID, LocationName, Latitude, Longitude, Altitude FROM Locations;"),
            (std::vector<Row>{{"1", "Home", "0.0", "0.0", "0.0"}}));
        EXPECT_EQ(fixture->rows("SELECT LocationID, StartTime IS NOT NULL, EndTime FROM Sessions;"),
                  (std::vector<Row>{{"1", "1", "NULL"}}));
        db.close();
        // Closing the session is what fills its EndTime.
        EXPECT_EQ(fixture->value("SELECT EndTime IS NOT NULL FROM Sessions;"), "1");
    }
    // A second location with a higher ID is added between the runs; the next session must use it
    // and add no Home of its own.
    fixture->exec(
        "INSERT INTO Locations (LocationID, LocationName, Latitude, Longitude, Altitude) "
        "VALUES (7, 'Roof', 51.5, -0.5, 30.0);");
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    // Still two rows: the Home from the first run and Roof, so no second Home was added.
    EXPECT_EQ(fixture->value("SELECT COUNT(*) FROM Locations;"), "2");
    EXPECT_EQ(fixture->value("SELECT LocationID FROM Sessions WHERE SessionID=2;"), "7");
    // The second db is still open here, so only the first run's close has been logged.
    EXPECT_EQ(log.count("Open DB session"), 2u);
    EXPECT_EQ(log.count("Close DB session"), 1u);
}

TEST_F(BaseStationDbTest, AFoundAircraftGivesItsFieldsTheSeenCountAndTheImageUrls) {
    BaseStationDb db(dbFile, false, &images);
    db.open();
    int64_t id = 0;
    // Keys 0 to 21 of the map: 19 holds the seen count (earlier flights plus this one) and 20 and
    // 21 hold URLs from the image locator.
    const std::optional<AircraftInfoMap> known = db.lookupAircraft(knownAircraft, id);
    ASSERT_TRUE(known.has_value());
    EXPECT_EQ(id, 1);
    const AircraftInfoMap expected = {
        {0, "Ireland"},
        {1, "Ireland"},
        {2, "EI-DCL"},
        {3, "Boeing"},
        {4, "B738"},
        {5, "737-8AS"},
        {6, "33561"},
        {7, "737"},
        {8, "Boeing 737"},
        {9, "L2J"},
        {10, "2"},
        {11, "Private"},
        {12, "Ryanair"},
        {13, "79016"},
        {14, "2004"},
        {15, "seen often"},
        {16, "R"},
        {17, "http://example.invalid/x?a='b'"},
        {18, "RYR"},
        {19, "5"},  // four earlier flights
        {20, "/img/aircrafts/EI-DCL.jpg"},
        {21, "/img/silhouettes/B738.bmp"},
    };
    EXPECT_EQ(*known, expected);

    // No registration: the picture named after the address; an empty type code: no silhouette.
    const std::optional<AircraftInfoMap> bare = db.lookupAircraft(bareAircraft, id);
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(id, 2);
    // Only the seen count and picture are present, so an empty column adds no key; with no
    // registration the picture is looked up by address, 0x3C6586 as "3C6586".
    EXPECT_EQ(*bare, (AircraftInfoMap{{19, "1"}, {20, "/img/aircrafts/3C6586.jpg"}}));
    // Both look-ups found existing rows, so none was inserted.
    EXPECT_EQ(fixture->value("SELECT COUNT(*) FROM Aircraft;"), "2");
}

TEST_F(BaseStationDbTest, AMissingAircraftIsInsertedWithTheCountryOfItsAddressBlock) {
    constexpr uint32_t irish = 0x4CA2B6;
    constexpr uint32_t outsideEveryBlock = 0xF08000;
    // These preconditions fix the two cases: an address inside an Irish block, and one that
    // countryOf maps to no country.
    ASSERT_EQ(countryOf(irish), "Ireland");
    ASSERT_EQ(countryOf(outsideEveryBlock), "");
    BaseStationDb db(dbFile, false, &images);
    db.open();
    const struct {
        uint32_t icao;
        AircraftInfoMap map;
        Row row;
    } cases[] = {
        {irish, {{0, "Ireland"}, {1, "Ireland"}, {19, "1"}}, {"4CA2B6", "Ireland", "Ireland", "1", "1"}},
        {outsideEveryBlock, {}, {"F08000", "NULL", "NULL", "1", "1"}},
    };
    for (const auto& c : cases) {
        int64_t id = 0;
        const std::optional<AircraftInfoMap> map = db.lookupAircraft(c.icao, id);
        ASSERT_TRUE(map.has_value());
        EXPECT_EQ(*map, c.map);
        EXPECT_EQ(id, aircraftId(c.icao));
        EXPECT_EQ(fixture->rows("SELECT ModeS, ModeSCountry, Country, FirstCreated IS NOT NULL, LastModified "
                                "IS NOT NULL FROM Aircraft WHERE ModeS='" +
                                BaseStationDb::formatModeS(c.icao) + "';"),
                  std::vector<Row>{c.row});
    }
    int64_t again = 0;
    // A second look-up of the same address must find the row just inserted and not add another.
    db.lookupAircraft(irish, again);
    EXPECT_EQ(again, aircraftId(irish));
    // The fixture's two aircraft plus the two inserted above.
    EXPECT_EQ(fixture->value("SELECT COUNT(*) FROM Aircraft;"), "4");
}

TEST_F(BaseStationDbTest, AnInsertIgnoredBecauseTheRowAppearedMeanwhileAnswersThatRowsId) {
    // Another program adds the row between the look-up and the insert: here a trigger does, so
    // that the insert is ignored and SQLite's last inserted rowid is some other row's.
    fixture->exec(
        "CREATE TRIGGER meanwhile BEFORE INSERT ON Aircraft WHEN NEW.ModeS = '4CA2B6' BEGIN "
        "INSERT INTO Aircraft (FirstCreated, LastModified, ModeS, Registration) "
        "VALUES ('2020-01-01', '2020-01-01', '4CA2B6', 'EI-NEW'); END;");
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    int64_t id = 0;
    const std::optional<AircraftInfoMap> map = db.lookupAircraft(0x4CA2B6, id);
    // The id must be the row that appeared meanwhile, found again by its address, not the last
    // inserted rowid, which here points elsewhere.
    EXPECT_EQ(id, aircraftId(0x4CA2B6));
    ASSERT_TRUE(map.has_value());
    // The map describes that row, so its registration comes from the trigger's insert.
    EXPECT_EQ(map->at(2), "EI-NEW");
    EXPECT_EQ(fixture->value("SELECT COUNT(*) FROM Aircraft WHERE ModeS='4CA2B6';"), "1");
}

TEST_F(BaseStationDbTest, AClosedFlightHoldsEveryValueOfItsRecordInItsColumnOrNullWithoutOne) {
    BaseStationDb db(dbFile, false, nullptr);
    db.open();
    FlightRecord full;
    full.NumPosMsgRec = 101;
    full.NumADSBMsgRec = 102;
    full.NumModeSMsgRec = 103;
    full.NumIDMsgRec = 104;
    full.NumSurPosMsgRec = 105;
    full.NumAirPosMsgRec = 106;
    full.NumAirVelMsgRec = 107;
    full.NumSurAltMsgRec = 108;
    full.NumSurIDMsgRec = 109;
    full.NumAirToAirMsgRec = 110;
    full.NumAirCallRepMsgRec = 111;
    // Each pair keeps the first and the last value fed, so feeding two values fills both its First
    // and Last columns.
    const auto feedBoth = [](auto& pair, auto first, auto last) {
        pair.feed(first);
        pair.feed(last);
    };
    feedBoth(full.isOnGround, true, false);
    feedBoth(full.latitude, 51.5f, 52.125f);
    feedBoth(full.longitude, -0.25f, 4.75f);
    feedBoth(full.groundSpeed, 250.5f, 260.25f);
    feedBoth(full.altitude, 3000, 3100);
    feedBoth(full.verticalRate, -640, 512);
    feedBoth(full.track, 90.5f, 95.75f);
    // Squawks are fed as four hex nibbles; 0x7700 is stored as 7700 and 0x0042 as 42, as the row
    // below shows.
    feedBoth(full.squawk, 0x7700u, 0x0042u);
    full.hadAlert.feed(true);
    full.hadEmergency.feed(false);
    full.hadSpi.feed(true);
    // Seconds since the epoch, written as the UTC text "2023-11-14 22:13:20".
    full.endTime = 1700000000;
    full.callsign = "KLM1023";
    full.hasCallsign = true;

    // A record with nothing fed: counters and flags write 0, each first/last pair writes NULL, and
    // without hasCallsign the callsign is NULL too.
    FlightRecord empty;
    empty.endTime = 1700000001;

    // Each row as its columns' texts joined by "|".
    const struct {
        const char* name;
        FlightRecord record;
        const char* row;
    } cases[] = {
        {"every value", full,
         "2023-11-14 22:13:20|101|102|103|104|105|106|107|108|109|110|111|"
         "1|0|51.5|-0.25|52.125|4.75|250.5|260.25|3000|3100|-640|512|90.5|95.75|7700|42|1|0|1|KLM1023"},
        {"no value", empty,
         "2023-11-14 22:13:21|0|0|0|0|0|0|0|0|0|0|0|"
         "0|0|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0|0|NULL"},
    };
    for (const auto& c : cases) {
        FlightRecord record = c.record;
        record.flightId = openFlight(db, knownAircraft);
        // closeFlight takes a batch; here it holds one record.
        db.closeFlight({record});
        const std::vector<Row> rows =
            fixture->rows(std::string(flightColumns) +
                          " FROM Flights WHERE FlightID=" + std::to_string(record.flightId) + ";");
        ASSERT_EQ(rows.size(), 1u);
        std::string joined;
        for (const std::string& value : rows[0]) {
            joined += (joined.empty() ? "" : "|") + value;
        }
        EXPECT_EQ(joined, c.row) << c.name;
        // Closing leaves the columns set at opening: session 1, the known aircraft's ID 1 and a
        // StartTime.
        EXPECT_EQ(
            fixture->rows("SELECT SessionID, AircraftID, StartTime IS NOT NULL FROM Flights WHERE FlightID=" +
                          std::to_string(record.flightId) + ";"),
            (std::vector<Row>{{"1", "1", "1"}}))
            << c.name;
    }
}

TEST_F(BaseStationDbTest, SquawksAreStoredAsTheIntegerWithTheSameDigits) {
    const struct {
        uint32_t squawk;
        int64_t column;
    } cases[] = {{0x7700, 7700}, {0x7500, 7500}, {0x0042, 42}, {0x0000, 0}, {0x1289, 1200}};
    for (const auto& c : cases) {
        EXPECT_EQ(BaseStationDb::squawkColumn(c.squawk), c.column) << std::hex << c.squawk;
    }
    // Addresses are zero-filled to six hex digits.
    EXPECT_EQ(BaseStationDb::formatModeS(0x2A), "00002A");
}

TEST_F(BaseStationDbTest, ABatchWithAFailingRowChangesNoRowAndTheNextBatchIsWritten) {
    // Each way a trigger can refuse the second row of a batch: the statement, the statement and
    // what it did so far, or the whole transaction behind the program's back.
    for (const char* raise : {"ABORT", "FAIL", "ROLLBACK"}) {
        SCOPED_TRACE(raise);
        BaseStationDb db(dbFile, false, nullptr);
        db.open();
        // Three flights are opened and closed together so that the refused middle row sits between
        // two rows the batch would otherwise write.
        std::vector<FlightRecord> batch(3);
        for (FlightRecord& record : batch) {
            record.flightId = openFlight(db, knownAircraft);
            record.endTime = 1700000000;
        }
        // The trigger is created only after the flights are opened, so it refuses just the UPDATE
        // that closes batch[1].
        fixture->exec("CREATE TRIGGER refuse BEFORE UPDATE ON Flights WHEN NEW.FlightID = " +
                      std::to_string(batch[1].flightId) + " BEGIN SELECT RAISE(" + raise +
                      ", 'refused'); END;");
        try {
            db.closeFlight(batch);
            ADD_FAILURE() << "a refused batch was reported written";
        } catch (const BaseStationDbException& error) {
            EXPECT_FALSE(error.transient()) << error.what();  // refused again if tried again
        }
        // The batch is whole or nothing: the first row, written before the refusal, is undone as
        // well.
        for (const FlightRecord& record : batch) {
            EXPECT_EQ(endTime(record.flightId), "NULL");
        }
        EXPECT_TRUE(log.contains("Error save - rollback"));
        fixture->exec("DROP TRIGGER refuse;");
        // The refused flight is left out, so this batch, on the same db object, must be written in
        // full after the failure.
        db.closeFlight({batch[0], batch[2]});
        EXPECT_EQ(endTime(batch[0].flightId), "2023-11-14 22:13:20");
        // Still NULL because batch[1] was not in the second batch.
        EXPECT_EQ(endTime(batch[1].flightId), "NULL");
        EXPECT_EQ(endTime(batch[2].flightId), "2023-11-14 22:13:20");
    }
}

TEST_F(BaseStationDbTest, ABusyOrLockedFileIsWaitedForUpToTheBusyTimeOutAndTheDeadline) {
    // Another program holds the file: locked whole (BEGIN EXCLUSIVE), or only read in an open
    // transaction, which lets the rows be changed but not the COMMIT through.
    const struct {
        const char* name;
        const char* hold;
        // With 0 the other program keeps its hold until release() is called after the batch has
        // failed.
        std::chrono::milliseconds heldFor;  // 0: until the batch has failed
        std::chrono::milliseconds busyTimeout;
        bool deadlinePassed;
        bool written;
        const char* failure;  // the line before the rollback
    } cases[] = {
        {"a short lock is waited out", "BEGIN EXCLUSIVE;", 300ms, 5000ms, false, true, nullptr},
        {"a long lock", "BEGIN EXCLUSIVE;", 0ms, 200ms, false, false, "Error save - rollback"},
        {"a reader during the COMMIT", "BEGIN; SELECT COUNT(*) FROM Flights;", 0ms, 200ms, false, false,
         "Error commit - rollback"},
        {"after the deadline nothing waits", "BEGIN EXCLUSIVE;", 0ms, 5000ms, true, false,
         "Error save - rollback"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture caseLog;
        BaseStationDb db(dbFile, false, nullptr);
        db.open();
        db.setBusyTimeout(c.busyTimeout);
        if (c.deadlinePassed) {
            // A deadline of now has already passed when the batch runs, so the 5000 ms busy
            // timeout must not be spent waiting.
            db.setDeadline(BaseStationDb::Clock::now());
        }
        FlightRecord record;
        record.flightId = openFlight(db, knownAircraft);
        record.endTime = 1700000000;
        // The other program takes its hold only after the flight is opened, so opening is not
        // blocked and only closing meets the lock.
        test::LockHolder other(dbFile, c.heldFor, c.hold);
        const auto start = std::chrono::steady_clock::now();
        std::optional<BaseStationDbException> failure;
        try {
            db.closeFlight({record});
        } catch (const BaseStationDbException& error) {
            failure = error;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        // Released before the row is read back through fixture, so that read is not held up by the
        // other program.
        other.release();
        EXPECT_EQ(endTime(record.flightId), c.written ? "2023-11-14 22:13:20" : "NULL");
        EXPECT_EQ(failure.has_value(), !c.written);
        if (c.written) {
            // Written after waiting out the hold, not before it ended.
            EXPECT_GE(waited, c.heldFor);
            EXPECT_TRUE(caseLog.texts(LOG_ERROR).empty());
            continue;
        }
        ASSERT_TRUE(failure.has_value());
        // 5 is SQLite's busy code.
        EXPECT_EQ(failure->code(), 5);
        EXPECT_TRUE(failure->transient());  // the caller keeps the flights
        if (c.deadlinePassed) {
            // Far below the 5000 ms timeout, so the passed deadline cut the wait short.
            EXPECT_LT(waited, 1s);
        }
        // The statement's line, its finalize, then the rollback.
        const std::vector<std::string> errors = caseLog.texts(LOG_ERROR);
        // A lock that lasts through the UPDATEs fails at the save; a reader that lets the UPDATEs
        // through fails only at the COMMIT, hence the differing last line.
        EXPECT_EQ(errors, (std::vector<std::string>{"sqlite3_step() database is locked 5",
                                                    "sqlite3_finalize() database is locked 5", c.failure}));
    }
}

TEST_F(BaseStationDbTest, ReadOnlyReadsAircraftButWritesNothingAndLeavesTheFileAsItWas) {
    // Drops the fixture's own handle before the bytes are taken, so only the read-only db touches
    // the file until the comparison.
    fixture.reset();
    const std::string before = test::fileBytes(dbFile);
    {
        BaseStationDb db(dbFile, true, &images);
        db.open();
        int64_t id = 0;
        const std::optional<AircraftInfoMap> known = db.lookupAircraft(knownAircraft, id);
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(known->at(2), "EI-DCL");
        // An unknown address yields no map instead of an insert.
        EXPECT_FALSE(db.lookupAircraft(0x4CA2B6, id).has_value());  // not inserted
        // Opening a flight is a write, so it throws.
        EXPECT_THROW(db.openFlight(1), BaseStationDbException);
        db.close();
    }
    EXPECT_EQ(test::fileBytes(dbFile), before);
    // No session row was written, so none was logged either.
    EXPECT_FALSE(log.contains("Open DB session"));
}

TEST_F(BaseStationDbTest, AFileThatIsNoUsableDatabaseIsRefusedAtOpenAndLeavesItClosed) {
    // Long enough that SQLite reads a header and rejects it as no database.
    std::ofstream(dir.file("text.sqb")) << "not a database, just some text long enough to be read";
    // A valid SQLite file with the wrong tables, refused only when the Aircraft table is missing.
    test::createFlightRouteDb(dir.file("routes.sqb"));
    const struct {
        std::string file;
        std::string logged;
    } cases[] = {
        {dir.file("missing.sqb"),
         "sqlite3_open " + dir.file("missing.sqb") + " unable to open database file 14"},
        {dir.file("text.sqb"), "file is not a database"},
        {dir.file("routes.sqb"), "no such table: Aircraft"},
    };
    for (const auto& c : cases) {
        BaseStationDb db(c.file, false, nullptr);
        EXPECT_THROW(db.open(), BaseStationDbException) << c.file;
        // A failed open leaves the object closed rather than half open.
        EXPECT_FALSE(db.isOpen());
        int64_t id = 0;
        try {
            db.lookupAircraft(knownAircraft, id);
            ADD_FAILURE() << "a closed database answered";
        } catch (const BaseStationDbException& error) {
            // Later calls on the closed object throw this message rather than reaching the file.
            EXPECT_STREQ(error.what(), "Database not open");
        }
        bool logged = false;
        for (const std::string& line : log.texts(LOG_ERROR)) {
            logged = logged || line.find(c.logged) != std::string::npos;
        }
        EXPECT_TRUE(logged) << c.logged;
    }
    // The failed open must not create the file it was given.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.sqb")));  // never created
}

}  // namespace
}  // namespace vantrel

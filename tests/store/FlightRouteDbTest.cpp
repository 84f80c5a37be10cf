// The route look-up: the newest row of a callsign, read-only, and a file that cannot be used
// switches the look-ups off with one ERROR line; a failed look-up logs each failing call.
#include "store/FlightRouteDb.h"

#include "tests/support/databases/TestDatabase.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// KLM1023 has three rows with update times 100, 300 and 200, so the newest, EHAM-EIDW at 300, must
// win whatever order the rows were inserted in. The file's bytes are read before open and compared
// after close, so any write made by the look-up fails the test.
TEST(FlightRouteDbTest, TheNewestRowOfTheCallsignGivesTheRoute) {
    test::TempDir dir;
    const std::string file = dir.file("routes.sqb");
    test::createFlightRouteDb(file);
    {
        // Scoped so that the test's own connection is closed before the bytes are read and before
        // the look-up object opens the file.
        test::TestDatabase fixture(file);
        fixture.exec(
            "INSERT INTO FlightRoute VALUES ('KLM1023', 'EHAM-EGLL', 100), ('KLM1023', 'EHAM-EIDW', 300), "
            "('KLM1023', 'EHAM-LFPG', 200), ('EMPTY1', '', 5), ('O''HARE1', 'KORD-KJFK', 1);");
    }
    const std::string before = test::fileBytes(file);
    FlightRouteDb routes;
    routes.open(file);
    ASSERT_TRUE(routes.isOpen());
    // O'HARE1 finds its row despite the quote, and the callsign shaped like injected SQL finds no
    // row at all, which shows the callsign goes to the query as a bound value.
    const struct {
        const char* callsign;
        std::optional<std::string> route;
    } cases[] = {
        {"KLM1023", "EHAM-EIDW"}, {"EMPTY1", ""},  // an empty route is a route
        {"O'HARE1", "KORD-KJFK"}, {"NONE", std::nullopt}, {"' OR 1=1 --", std::nullopt},
    };
    for (const auto& c : cases) {
        // The callsign is streamed into the message so a failure names its case.
        EXPECT_EQ(routes.lookup(c.callsign), c.route) << c.callsign;
    }
    routes.close();
    EXPECT_EQ(test::fileBytes(file), before);
}

TEST(FlightRouteDbTest, WithoutAUsableFileThereAreNoRoutes) {
    test::LogCapture log;
    test::TempDir dir;
    // Enough text that SQLite can open the file, so the failure shows up only when the first
    // look-up reads it.
    std::ofstream(dir.file("text.sqb")) << "not a database, just some text long enough to be read";
    FlightRouteDb none;
    none.open("");
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.lookup("KLM1023"), std::nullopt);

    FlightRouteDb missing;
    missing.open(dir.file("missing.sqb"));
    EXPECT_FALSE(missing.isOpen());
    // A missing file is not created: open fails, and the ERROR line names the file and carries
    // SQLite's message.
    EXPECT_TRUE(log.contains("FlightRoutesDb " + dir.file("missing.sqb") + " unable to open database file"));

    // Opens (SQLite reads lazily); each look-up then fails: the prepare's line, then the step's.
    FlightRouteDb text;
    text.open(dir.file("text.sqb"));
    EXPECT_EQ(text.lookup("KLM1023"), std::nullopt);
    // Only the last two ERROR lines are compared, so the line logged earlier for the missing file
    // does not matter.
    const std::vector<std::string> errors = log.texts(LOG_ERROR);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(errors.end() - 2, errors.end()),
              (std::vector<std::string>{"sqlite3_prepare_v2() SELECT route FROM FlightRoute WHERE flight = ? "
                                        "ORDER BY updatetime DESC LIMIT 1; file is not a database",
                                        "sqlite3_step() file is not a database 26"}));
}

TEST(FlightRouteDbTest, AFileLockedByAnotherProgramCostsTheLookUpWithItsStepAndFinalizeLines) {
    test::LogCapture log;
    test::TempDir dir;
    const std::string file = dir.file("routes.sqb");
    test::createFlightRouteDb(file);
    test::TestDatabase other(file);
    other.exec("INSERT INTO FlightRoute VALUES ('KLM1023', 'EHAM-EIDW', 1);");
    FlightRouteDb routes;
    routes.open(file);
    EXPECT_EQ(routes.lookup("KLM1023"), "EHAM-EIDW");
    // The test's own connection takes an exclusive lock, which blocks the reader's next look-up.
    other.exec("BEGIN EXCLUSIVE;");
    EXPECT_EQ(routes.lookup("KLM1023"), std::nullopt);  // one attempt, no wait
    // The whole ERROR log is compared, so the earlier look-up that succeeded must have logged
    // nothing; 5 is SQLite's busy code.
    EXPECT_EQ(log.texts(LOG_ERROR),
              (std::vector<std::string>{"sqlite3_step() database is locked 5", "sqlite3_finalize()"}));
    // The same object finds the route again once the lock is gone, so a failed look-up leaves it
    // usable.
    other.exec("COMMIT;");
    EXPECT_EQ(routes.lookup("KLM1023"), "EHAM-EIDW");
}

}  // namespace
}  // namespace vantrel

// The route look-up: the newest row of a callsign, read-only, and a file that cannot be used
// switches the look-ups off with one ERROR line.
#include "store/FlightRouteDb.h"

#include "tests/support/databases/TestDatabase.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantrel {
namespace {

TEST(FlightRouteDbTest, TheNewestRowOfTheCallsignGivesTheRoute) {
    test::TempDir dir;
    const std::string file = dir.file("routes.sqb");
    test::createFlightRouteDb(file);
    {
        test::TestDatabase fixture(file);
        fixture.exec(
            "INSERT INTO FlightRoute VALUES ('KLM1023', 'EHAM-EGLL', 100), ('KLM1023', 'EHAM-EIDW', 300), "
            "('KLM1023', 'EHAM-LFPG', 200), ('EMPTY1', '', 5), ('O''HARE1', 'KORD-KJFK', 1);");
    }
    const std::string before = test::fileBytes(file);
    FlightRouteDb routes;
    routes.open(file);
    ASSERT_TRUE(routes.isOpen());
    const struct {
        const char* callsign;
        std::optional<std::string> route;
    } cases[] = {
        {"KLM1023", "EHAM-EIDW"}, {"EMPTY1", ""},  // an empty route is a route
        {"O'HARE1", "KORD-KJFK"}, {"NONE", std::nullopt}, {"' OR 1=1 --", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(routes.lookup(c.callsign), c.route) << c.callsign;
    }
    routes.close();
    EXPECT_EQ(test::fileBytes(file), before);
}

TEST(FlightRouteDbTest, WithoutAUsableFileThereAreNoRoutes) {
    test::LogCapture log;
    test::TempDir dir;
    std::ofstream(dir.file("text.sqb")) << "not a database, just some text long enough to be read";
    FlightRouteDb none;
    none.open("");
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.lookup("KLM1023"), std::nullopt);

    FlightRouteDb missing;
    missing.open(dir.file("missing.sqb"));
    EXPECT_FALSE(missing.isOpen());
    EXPECT_TRUE(log.contains("FlightRoutesDb " + dir.file("missing.sqb") + " unable to open database file"));

    FlightRouteDb text;  // opens (SQLite reads lazily), then each look-up fails with its line
    text.open(dir.file("text.sqb"));
    EXPECT_EQ(text.lookup("KLM1023"), std::nullopt);
    EXPECT_TRUE(
        log.contains("sqlite3_prepare_v2() SELECT route FROM FlightRoute WHERE flight = ? ORDER BY "
                     "updatetime DESC LIMIT 1; "
                     "file is not a database"));
}

}  // namespace
}  // namespace vantrel

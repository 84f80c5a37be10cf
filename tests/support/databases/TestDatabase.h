// TestDatabase: the databases of the flight log as a test makes and reads them, through SQLite's
// C interface: a new file in the BaseStation layout (Aircraft, Flights, Sessions, Locations) or
// with the FlightRoute table, a connection of the test's own to fill a fixture and read rows back
// (every value as text, "NULL" for NULL), and a file's bytes for before-and-after comparisons.
// One test thread.
#pragma once

#include <string>
#include <vector>

struct sqlite3;

namespace vantrel::test {

// The schema file shipped to users, docs/basestation-schema.sql.
std::string baseStationSchemaFile();
// Creates the file with the four tables of the BaseStation layout, from that schema file.
void createBaseStationDb(const std::string& fileName);
// Creates the file with the FlightRoute table (flight, route, updatetime).
void createFlightRouteDb(const std::string& fileName);

// The file's bytes ("" when it cannot be read).
std::string fileBytes(const std::string& fileName);

class TestDatabase {
  public:
    using Row = std::vector<std::string>;

    // Opens an existing file read-write (read-only with readOnly); a statement waits up to 5 s for
    // a file that another connection holds.
    explicit TestDatabase(const std::string& fileName, bool readOnly = false);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Runs one or more statements; throws std::runtime_error with SQLite's message on failure.
    void exec(const std::string& sql);
    // The same, answering SQLite's code instead of throwing.
    int tryExec(const std::string& sql);
    // Every row of a query, each value as text ("NULL" for NULL).
    std::vector<Row> rows(const std::string& sql);
    // The first value of the first row ("" without a row).
    std::string value(const std::string& sql);

  private:
    sqlite3* db = nullptr;
};

}  // namespace vantrel::test

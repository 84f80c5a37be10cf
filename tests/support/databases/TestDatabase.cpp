/*
 * Lets tests build SQLite files and reach them through a connection of their own. createWith opens
 * or creates a file read-write, runs a script and closes it, turning a failure into
 * std::runtime_error with SQLite's message; the two create functions pass it either the
 * BaseStation schema file or the one-table FlightRoute layout. A TestDatabase keeps one connection
 * for its whole life: exec throws on failure, tryExec returns the result code, and rows and value
 * read query results back as text.
 */
#include "tests/support/databases/TestDatabase.h"

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantrel::test {

namespace {

constexpr const char* flightRouteTable =
    "CREATE TABLE FlightRoute (flight TEXT, route TEXT, updatetime INTEGER);";

void createWith(const std::string& fileName, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // Closed even when the open fails, since SQLite may still have handed back a handle.
        sqlite3_close(db);
        throw std::runtime_error("cannot create " + fileName);
    }
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (result != SQLITE_OK) {
        throw std::runtime_error(message);
    }
}

}  // namespace

std::string baseStationSchemaFile() {
    return VANTREL_BASESTATION_SCHEMA;
}

void createBaseStationDb(const std::string& fileName) {
    // The layout shipped to users: the tests run on exactly the tables users are told to make.
    const std::string schema = fileBytes(baseStationSchemaFile());
    // fileBytes gives an empty string for a file it cannot read, so emptiness is the only sign of
    // that failure.
    if (schema.empty()) {
        throw std::runtime_error("cannot read " + baseStationSchemaFile());
    }
    createWith(fileName, schema.c_str());
}

void createFlightRouteDb(const std::string& fileName) {
    createWith(fileName, flightRouteTable);
}

// A missing file reads as an empty string rather than throwing.
std::string fileBytes(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TestDatabase::TestDatabase(const std::string& fileName, bool readOnly) {
    // Without SQLITE_OPEN_CREATE, a missing file fails here instead of being created.
    if (sqlite3_open_v2(fileName.c_str(), &db, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE,
                        nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        db = nullptr;
        throw std::runtime_error(message);
    }
    // Reads while the program writes wait for it rather than fail.
    sqlite3_busy_timeout(db, 5000);
}

TestDatabase::~TestDatabase() {
    sqlite3_close(db);
}

int TestDatabase::tryExec(const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

void TestDatabase::exec(const std::string& sql) {
    if (tryExec(sql) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db) + std::string(" in ") + sql);
    }
}

// Only the first statement in sql runs. Every column is read as text, and a SQL NULL becomes the
// text NULL, so it cannot be told apart from a stored "NULL". The error message is saved before
// finalize, and any end of stepping other than SQLITE_DONE throws after the statement is freed.
std::vector<TestDatabase::Row> TestDatabase::rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db) + std::string(" in ") + sql);
    }
    std::vector<Row> out;
    int result = SQLITE_OK;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const unsigned char* text = sqlite3_column_text(statement, column);
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out.push_back(std::move(row));
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    if (result != SQLITE_DONE) {
        throw std::runtime_error(message + " in " + sql);
    }
    return out;
}

std::string TestDatabase::value(const std::string& sql) {
    const std::vector<Row> all = rows(sql);
    // With no rows, or a first row without columns, the result is an empty string; otherwise it is
    // the first column of the first row.
    return all.empty() || all[0].empty() ? std::string() : all[0][0];
}

}  // namespace vantrel::test

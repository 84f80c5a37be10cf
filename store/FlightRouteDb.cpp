/*
 * Answers the newest route of a callsign from a flight-route database opened read-only. open
 * leaves the connection closed when the name is empty or the open fails, and lookup then answers
 * nullopt. Each lookup prepares, steps once and finalizes its own statement. Failures are logged
 * and never thrown.
 */
#include "store/FlightRouteDb.h"

#include "core/Logger.h"

#include <sqlite3.h>

namespace vantrel {

namespace {

constexpr std::string_view routeQuery =
    "SELECT route FROM FlightRoute WHERE flight = ? ORDER BY updatetime DESC LIMIT 1;";

}  // namespace

void FlightRouteDb::open(const std::string& fileName) {
    if (fileName.empty()) {
        return;
    }
    Logger::log(LOG_DEBUG, "sqlite3_open " + fileName);
    // Failure is logged, not thrown; the connection stays closed, so every lookup of the run
    // answers nullopt.
    if (!connection_.open(fileName, true)) {
        logError("FlightRoutesDb " + fileName + " " + connection_.errorMessage());
    }
}

void FlightRouteDb::close() {
    if (!connection_.close()) {
        logError("sqlite3_close " + connection_.errorMessage());
    }
}

std::optional<std::string> FlightRouteDb::lookup(std::string_view callsign) {
    if (!connection_.isOpen()) {
        return std::nullopt;
    }
    SqliteStatement statement = connection_.prepare(routeQuery);
    if (!statement.valid()) {
        logError("sqlite3_prepare_v2() " + std::string(routeQuery) + " " + connection_.errorMessage());
    }
    statement.bindText(1, callsign);
    // One attempt: a busy file costs this look-up only. Without a statement (it did not compile)
    // the step fails as well and logs its line.
    const int result = statement.step();
    std::optional<std::string> route;
    // With several rows for one callsign, ORDER BY updatetime DESC LIMIT 1 picks the most recently
    // updated one.
    if (result == SQLITE_ROW) {
        // A NULL route column leaves the answer nullopt, the same as no row.
        route = statement.columnText(0);
    } else if (result != SQLITE_DONE) {
        logError("sqlite3_step() " + connection_.errorMessage() + " " +
                 std::to_string(connection_.errorCode()));
    }
    if (statement.finalize() != SQLITE_OK) {
        logError("sqlite3_finalize()");
    }
    return route;
}

}  // namespace vantrel

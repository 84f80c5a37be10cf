/*
 * Runs a kit web server on a poll thread of its own and answers the table request from MeteoStore
 * snapshots. start makes the server and opens the port before the thread starts, run polls until
 * stop sets stopFlag, and stop joins the thread before it frees the server that the thread polls.
 * lastTable and lastTableTime are touched only by the poll thread, so they take no lock.
 */
#include "weather/QuorvexServer.h"

#include "core/Logger.h"
#include "http/HttpKitConnection.h"
#include "http/HttpRequest.h"
#include "http/HttpServer.h"
#include "pipeline/StatisticsSink.h"
#include "weather/MeteoStore.h"

#include <chrono>
#include <exception>

namespace vantrel {

namespace {

// Each poll waits at most this long, so run sees stopFlag within about 100 ms of stop.
constexpr std::chrono::milliseconds pollCycle{100};
// Bytes per row to reserve: the rows of aircraft with most fields known are about this long.
constexpr size_t rowBytes = 256;

}  // namespace

// name_ reads the member stationId, which is set just before it in declaration order, because the
// parameter of that name has already been moved from.
QuorvexServer::QuorvexServer(MeteoStore& store, uint16_t port, std::string tableName, std::string stationId,
                             SecondsClock clock)
    : store(store),
      port(port),
      tablePath("/" + tableName),
      stationId(std::move(stationId)),
      clock(std::move(clock)),
      name_("Quorvex(" + std::to_string(port) + ":" + tableName + ":" + this->stationId + ")") {}

QuorvexServer::~QuorvexServer() {
    stop();
}

void QuorvexServer::start() {
    try {
        server = std::make_unique<HttpKitServer>(*this, name_, limits);
    } catch (const std::exception&) {
        logError("Error mg_create_server()");
        return;
    }
    if (server->setListeningPort(port)) {
        logError("Error set listening_port");
        return;
    }
    // This is set only once the port is open, so a failed start leaves no thread, and stop then
    // only logs and frees.
    stopFlag = false;
    pollThread = std::thread([this] { run(); });
    Logger::log(LOG_INFO, name_ + " started");
}

void QuorvexServer::run() {
    while (!stopFlag) {
        try {
            server->poll(pollCycle);
        } catch (const std::exception& e) {
            logError(name_ + " " + e.what());
        }
    }
}

void QuorvexServer::stop() {
    if (stopped) {
        return;
    }
    stopped = true;
    stopFlag = true;
    if (pollThread.joinable()) {
        pollThread.join();
    }
    Logger::log(LOG_INFO, name_ + " stopped");
    // The server is freed after the join, so the poll thread never polls a freed server.
    server.reset();
}

uint16_t QuorvexServer::listeningPort() const {
    return server ? server->listeningPort() : 0;
}

int QuorvexServer::handleEvent(HttpKitConnection& connection, HttpKitEvent event) {
    switch (event) {
        case HttpKitEvent::connect:
            connection.param.reset();
            return done;
        case HttpKitEvent::auth:
        case HttpKitEvent::close:
            return done;
        case HttpKitEvent::request:
            return handleRequest(
                std::make_shared<HttpRequest>(connection.shared_from_this(), systemSeconds()));
        default:
            return notHandled;
    }
}

int QuorvexServer::handleRequest(const std::shared_ptr<HttpRequest>& request) {
    if (request->uri != tablePath || request->method != "GET") {
        HttpServer::sendText(request, 403, "Invalid table name");
        return done;
    }
    // The whole table is made before the reply begins: a failure is answered in full, never
    // with half a table. The table made last serves every request of its second: clients that ask
    // at once, or ask and never read, share one text.
    SharedText table;
    try {
        // A table is rebuilt when none is held or the clock has moved on: one made at second 1000
        // serves every request until clock() reads 1001. Resetting first leaves none held if the
        // snapshot throws, so the next request tries again.
        if (!lastTable || lastTableTime != clock()) {
            lastTable.reset();
            const MeteoStore::Snapshot snapshot = store.snapshot(clock);
            std::string rows;
            rows.reserve(snapshot.records.size() * rowBytes);
            for (const AircraftMeteo& record : snapshot.records) {
                record.writeTableRow(snapshot.now, stationId, rows);
            }
            lastTable = shareText(std::move(rows));
            // This takes the snapshot's time, not a second clock() read, so the table is keyed to
            // the second its rows were aged at.
            lastTableTime = snapshot.now;
        }
        table = lastTable;
    } catch (const std::exception& e) {
        HttpServer::sendText(request, 403, std::string("Internal error ") + e.what());
        return done;
    }
    HttpServer::sendText(request, 200, table);
    // The bytes of each reply are counted, whether its table was shared or not.
    if (statistics != nullptr) {
        statistics->addOutputBytes(table->size());
    }
    return done;
}

}  // namespace vantrel

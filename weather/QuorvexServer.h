// QuorvexServer: the weather table server. It runs a web-server kit of its own on its own poll
// thread and port, independent of the main web server, and answers a GET of "/" plus the table
// name with the weather row of every aircraft of the MeteoStore, in address order, as plain text;
// every other request gets 403 "Invalid table name", and one whose table cannot be made 403
// "Internal error " and the reason. The table is made at most once a second and shared by the
// replies of that second. Owned by the Application, which starts and stops it on the main
// thread; the requests are answered on the poll thread, which takes the store's mutex only to
// copy the records.
#pragma once

#include "core/SecondsClock.h"
#include "http/HttpKitHandler.h"
#include "http/HttpKitServer.h"
#include "http/SharedText.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace vantrel {

class MeteoStore;
class StatisticsSink;
struct HttpRequest;

class QuorvexServer : public HttpKitHandler {
  public:
    // port: 0 lets the system pick one (tests); clock: the time of the rows.
    QuorvexServer(MeteoStore& store, uint16_t port, std::string tableName, std::string stationId,
                  SecondsClock clock = systemSeconds);
    // Stops first.
    ~QuorvexServer();
    QuorvexServer(const QuorvexServer&) = delete;
    QuorvexServer& operator=(const QuorvexServer&) = delete;

    // Before start: the receiver statistics, which count the bytes of every table sent (from the
    // poll thread). None without the web server.
    void setStatistics(StatisticsSink* sink) { statistics = sink; }
    // Before start: the bound on connections at once (the kit's maxConnections).
    size_t maxConnections() const { return limits.maxConnections; }
    void setMaxConnections(size_t bound) { limits.maxConnections = bound; }

    // Opens the port and starts the poll thread. A port that cannot be opened is logged ("Error
    // set listening_port") and leaves the program without a weather table server.
    void start();
    // Ends the poll thread and closes the port and every connection. Idempotent; logs " stopped"
    // once, also after a failed start.
    void stop();

    // The port listened on; 0 when not listening.
    uint16_t listeningPort() const;
    const std::string& name() const { return name_; }

    // Kit events and the request (poll thread).
    int handleEvent(HttpKitConnection& connection, HttpKitEvent event) override;
    int handleRequest(const std::shared_ptr<HttpRequest>& request);

  private:
    void run();

    MeteoStore& store;
    uint16_t port;
    std::string tablePath;  // "/" and the table name
    std::string stationId;
    SecondsClock clock;
    std::string name_;
    StatisticsSink* statistics = nullptr;
    HttpKitLimits limits;
    std::unique_ptr<HttpKitServer> server;
    std::thread pollThread;
    std::atomic<bool> stopFlag{true};
    // The poll thread's: the table made last and the second it was made for.
    SharedText lastTable;
    uint32_t lastTableTime = 0;
    bool stopped = false;
};

}  // namespace vantrel

// SoakHttpClient: one web client of the soak test, run by its own thread: every period it opens a
// keep-alive connection when it has none and makes one round of requests, which its Round
// checks. The kinds of round the soak uses are made below: a browser's polls of the JSON API, a
// reader of the weather table and a browser that asks the outside services. The first failed
// check is kept (the client then stops); counters are safe to read from any thread.
#pragma once

#include "tests/support/processes/HttpTestClient.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantrel::test {

class SoakHttpClient {
  public:
    // One round on the connection: "" when every reply was right, otherwise why not.
    using Round = std::function<std::string(HttpTestClient& connection)>;

    SoakHttpClient(std::string name, uint16_t port, std::chrono::milliseconds period, Round round);
    ~SoakHttpClient();

    void start();
    void stop();

    size_t rounds() const { return roundCount.load(); }
    std::string failure() const;

  private:
    void run();

    std::string label;
    uint16_t port;
    std::chrono::milliseconds period;
    Round round;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> roundCount{0};
    mutable std::mutex mutex;
    std::string failed;
};

// A browser on the map: the flights view since the last epoch it received (every reply must
// read as JSON, the epoch never go back and the start time never change), the counters, and the
// log lines after the last one it received. Accepts gzip, as browsers do.
SoakHttpClient::Round browserPolls();

// A reader of the weather table at path: 200, and every line the station's row of 84 fields.
SoakHttpClient::Round tableReads(const std::string& path, const std::string& station);

// A browser that asks for a METAR through the api command, a new station each time so that no
// answer comes from the cache: the reply is the service's answer, or an error that names the
// failure (a silent service runs into the request's time limit). okAnswers counts the answers.
SoakHttpClient::Round serviceAsks(std::atomic<size_t>& okAnswers);

}  // namespace vantrel::test

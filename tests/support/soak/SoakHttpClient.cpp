/*
 * Drives the soak test's HTTP clients. run() keeps one connection, reopening it when the server
 * has closed it, and calls the round once per period until stop() or the first failure, whose text
 * is kept. Rounds return "" when all is right. browserPolls and serviceAsks keep state in shared
 * objects so that copies of a round share it, and postJson does the request, unpacking and status
 * checks for the JSON rounds.
 */
#include "tests/support/soak/SoakHttpClient.h"

#include "http/Gzip.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <memory>
#include <sstream>

namespace vantrel::test {

namespace {

using boost::property_tree::ptree;

// The JSON reply of a POST to /json, read and checked for status 200 and "status" "OK" (or, with
// errorsAllowed, "ERROR" with a message); "" or why not.
std::string postJson(HttpTestClient& connection, const std::string& body, ptree& reply,
                     bool errorsAllowed = false,
                     std::chrono::milliseconds timeout = HttpTestClient::defaultTimeout) {
    if (!connection.send(jsonRequest(body, {"Accept-Encoding: gzip, deflate"}))) {
        return "cannot send " + body;
    }
    const auto answer = connection.readReply(false, timeout);
    if (!answer) {
        return "no reply to " + body;
    }
    if (answer->status != 200) {
        return "status " + std::to_string(answer->status) + " for " + body;
    }
    // After a reply with Connection: close, waiting for the close lets run() see peerClosed and
    // open a new connection for the next round.
    if (answer->header("Connection") == "close") {
        connection.waitForClose();  // so that the next round opens a new one (replies made later end it)
    }
    try {
        // A gzip body is unpacked before parsing; a parse error fails the round with its text.
        const bool gzipped = answer->header("Content-Encoding") == "gzip";
        std::istringstream text(gzipped ? gunzip(answer->body) : answer->body);
        boost::property_tree::read_json(text, reply);
    } catch (const std::exception& e) {
        return std::string("a reply that does not read (") + e.what() + ") for " + body;
    }
    const std::string status = reply.get<std::string>("status", "");
    // An ERROR answer passes only when allowed and carrying a non-empty message.
    if (status == "OK" ||
        (errorsAllowed && status == "ERROR" && !reply.get<std::string>("message", "").empty())) {
        return "";
    }
    return "status \"" + status + "\" for " + body;
}

}  // namespace

SoakHttpClient::SoakHttpClient(std::string name, uint16_t port, std::chrono::milliseconds period, Round round)
    : label(std::move(name)), port(port), period(period), round(std::move(round)) {}

SoakHttpClient::~SoakHttpClient() {
    stop();
}

void SoakHttpClient::start() {
    thread = std::thread([this] { run(); });
}

void SoakHttpClient::stop() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::string SoakHttpClient::failure() const {
    std::lock_guard lock(mutex);
    return failed;
}

void SoakHttpClient::run() {
    std::unique_ptr<HttpTestClient> connection;
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
        // A connection the server closed is replaced before the next round.
        if (!connection || connection->tcp().peerClosed()) {
            connection = std::make_unique<HttpTestClient>();
            if (!connection->connect(port)) {
                std::lock_guard lock(mutex);
                failed = label + ": cannot connect";
                return;
            }
        }
        const std::string why = round(*connection);
        // The first failing round, like a failed connect, ends the thread with its reason kept.
        if (!why.empty()) {
            std::lock_guard lock(mutex);
            failed = label + ": " + why;
            return;
        }
        ++roundCount;
        // Deadlines grow by the period from the start, so a slow round shortens the next wait.
        // Sleeping in 20 ms steps lets stop() end the wait within about that time.
        next += period;
        while (!stopping && std::chrono::steady_clock::now() < next) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

SoakHttpClient::Round browserPolls() {
    struct State {
        uint64_t epoch = 0;
        std::string start;
        uint64_t logIndex = 0;
    };
    // Held by a shared pointer, so every copy of the returned round sees and updates the same
    // epoch, start time and log index.
    auto state = std::make_shared<State>();
    return [state](HttpTestClient& connection) -> std::string {
        ptree flights;
        const std::string flightsRequest =
            R"({"req":"getStats","data":{"statsType":"flights","id":)" + std::to_string(state->epoch) + "}}";
        if (std::string why = postJson(connection, flightsRequest, flights); !why.empty()) {
            return why;
        }
        const uint64_t epoch = flights.get<uint64_t>("stats.epoch", 0);
        const std::string start = flights.get<std::string>("stats.s", "");
        // Across rounds the epoch may stay or grow but never fall, and the start time must stay
        // the same once a non-empty one has been seen.
        if (epoch < state->epoch) {
            return "the epoch went back from " + std::to_string(state->epoch) + " to " +
                   std::to_string(epoch);
        }
        if (!state->start.empty() && start != state->start) {
            return "the start time changed from " + state->start + " to " + start;
        }
        state->epoch = epoch;
        state->start = start;
        if (connection.tcp().peerClosed()) {
            return "";  // the whole table, made later, ended the connection: the next round goes on
        }

        ptree counters;
        if (std::string why =
                postJson(connection, R"({"req":"getStats","data":{"statsType":"counters"}})", counters);
            !why.empty()) {
            return why;
        }
        ptree log;
        const std::string logRequest = R"({"req":"getStats","data":{"statsType":"log","index":)" +
                                       std::to_string(state->logIndex) + "}}";
        if (std::string why = postJson(connection, logRequest, log); !why.empty()) {
            return why;
        }
        // [sequence, level, line] per line, the sequences growing; an empty text when none.
        const ptree noLines;
        for (const auto& line : log.get_child("stats", noLines)) {
            if (line.second.size() != 3) {
                return "a log entry of " + std::to_string(line.second.size()) + " values";
            }
            const uint64_t sequence = line.second.begin()->second.get_value<uint64_t>(0);
            // Sequences must grow strictly, within a reply and across rounds, since logIndex
            // carries the last one over and is sent as the next request's index.
            if (sequence <= state->logIndex) {
                return "log line " + std::to_string(sequence) + " after " + std::to_string(state->logIndex);
            }
            state->logIndex = sequence;
        }
        return "";
    };
}

SoakHttpClient::Round tableReads(const std::string& path, const std::string& station) {
    return [path, station](HttpTestClient& connection) -> std::string {
        const auto reply = connection.exchange(httpRequest("GET", path));
        if (!reply || reply->status != 200) {
            return "no table: " + (reply ? std::to_string(reply->status) : std::string("no reply"));
        }
        const std::string& table = reply->body;
        // The body is walked row by row; each row must end in CR LF, so trailing bytes without one
        // fail the round.
        for (size_t at = 0; at < table.size();) {
            const size_t end = table.find("\r\n", at);
            if (end == std::string::npos) {
                return "a row without CR LF";
            }
            const std::string row = table.substr(at, end - at);
            // The field count is the number of colons plus one, so 84 fields means 83 colons; the
            // row must also end with the station text.
            size_t fields = 1;
            for (const char c : row) {
                fields += c == ':';
            }
            if (fields != 84 || row.substr(row.size() - station.size()) != station) {
                return "not a row of 84 fields: " + row;
            }
            at = end + 2;
        }
        return "";
    };
}

SoakHttpClient::Round serviceAsks(std::atomic<size_t>& okAnswers) {
    auto asked = std::make_shared<uint32_t>(0);
    // okAnswers is held by reference, so it must outlive the round.
    return [asked, &okAnswers](HttpTestClient& connection) -> std::string {
        // KAAA, KAAB, ...: a new station each time.
        std::string station = "K";
        // n is the call count. Each step inserts n's last base-26 digit right after 'K', pushing
        // earlier letters right. Example: call 27 gives B, B, then A, which is KABB. Names repeat
        // after 17576 calls.
        for (uint32_t n = (*asked)++, i = 0; i < 3; ++i, n /= 26) {
            station.insert(station.begin() + 1, static_cast<char>('A' + n % 26));
        }
        ptree reply;
        // The request's own time limit is 20 s: a silent service is answered well before 30 s.
        const std::string why =
            postJson(connection, R"({"req":"api","data":{"api":"metar","q":")" + station + "\"}}", reply,
                     true, std::chrono::seconds(30));
        // Only OK answers are counted; an allowed ERROR still passes the round.
        if (why.empty() && reply.get<std::string>("status") == "OK") {
            ++okAnswers;
        }
        return why;
    };
}

}  // namespace vantrel::test

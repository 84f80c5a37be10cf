// bench_http: the web server's figures, in process on loopback.
//   1. Requests per second and latency (median, 99th percentile) of POST /json {"req":"getStats",
//      "data":{"statsType":"ver"}} from 1, 2, 4, 8, 16 and 32 keep-alive clients, each sending its
//      next request when the last reply has arrived, for --seconds each. The command is a minimal
//      stand-in that answers a version, as the statistics command's "ver" does; the client
//      accepts gzip, as browsers do.
//   2. The same for the statistics command's flights view since 0 (every aircraft, the browser's
//      first load) with --aircraft aircraft (default 1000) of the generator's mix in the table,
//      then for the view since the last epoch as browsers poll it: the table keeps taking the mix
//      at its pace (1000 frames a second) while the clients ask, each with the epoch it received
//      a second or more before (what a browser that polls every second asks for), so that every
//      reply carries a second of changes.
//      Last, one browser polling so while four clients pull the whole flights view (since 0) in
//      a loop: the poll's median, 99th percentile and worst latency.
//   3. Memory while a 50 MB file is streamed to one reader throttled to 100 KB/s (a small receive
//      buffer, 10 KB every 100 ms) for --stream-seconds, then to a reader at full speed: the
//      process's resident memory (VmRSS) is sampled every 100 ms; the figure is its growth over
//      the idle server.
//
//   bench_http [--seconds N] [--clients 1,2,4] [--aircraft N] [--stream-seconds N] [--file-mb N]
#include "bench/DecodedMix.h"
#include "core/Logger.h"
#include "http/BaseCommand.h"
#include "http/Gzip.h"
#include "http/HttpKitConnection.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/HttpServer.h"
#include "stats/Stats.h"
#include "tracking/AirInfoQueue.h"
#include "web/CommandGetStats.h"

#include <boost/property_tree/ptree.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace vantrel;
using Clock = std::chrono::steady_clock;

class VersionCommand : public BaseCommand {
  public:
    const std::string& name() const override {
        static const std::string name = "getStats";
        return name;
    }
    bool isAsync() const override { return false; }
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply) override {
        reply.put("stats.version", "Vantrel v.20210103");
    }
};

// Streams the file at path as a chunked reply.
class FileCommand : public BaseCommand {
  public:
    explicit FileCommand(std::string path) : path(std::move(path)) {}
    const std::string& name() const override {
        static const std::string name = "file";
        return name;
    }
    bool isAsync() const override { return true; }
    void executeAsync(const boost::property_tree::ptree&, const std::shared_ptr<HttpRequest>& request,
                      const std::shared_ptr<HttpResponse>& response) override {
        auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
        if (!*file) {
            throw std::runtime_error("cannot open " + path);
        }
        HttpKitConnection& connection = *request->connection;
        connection.sendStatus(200);
        connection.sendHeader("Content-Type", "application/octet-stream");
        connection.sendHeader("Connection", "close");
        response->file = std::move(file);
        response->isFile = true;
    }

  private:
    std::string path;
};

int connectTo(uint16_t port, int receiveBuffer = 0) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect failed");
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            throw std::runtime_error("send failed");
        }
        sent += static_cast<size_t>(n);
    }
}

// The chunked body that begins at `at` in buffer, once it is all there: the body, and `at` moved
// past its last chunk.
std::optional<std::string> chunkedBody(const std::string& buffer, size_t& at) {
    std::string body;
    size_t next = at;
    for (;;) {
        const size_t lineEnd = buffer.find("\r\n", next);
        if (lineEnd == std::string::npos) {
            return std::nullopt;
        }
        const size_t size = std::strtoul(buffer.c_str() + next, nullptr, 16);
        if (buffer.size() < lineEnd + 2 + size + 2) {
            return std::nullopt;
        }
        body.append(buffer, lineEnd + 2, size);
        next = lineEnd + 2 + size + 2;
        if (size == 0) {
            at = next;
            return body;
        }
    }
}

// Reads one reply (of known length, or chunked as the replies completed later are) and answers
// its body as sent; buffer keeps what follows it, closing whether the server ends the connection
// after it.
std::string readReply(int fd, std::string& buffer, bool* closing = nullptr) {
    char chunk[65536];
    for (;;) {
        const size_t headerEnd = buffer.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            const std::string_view headers(buffer.data(), headerEnd);
            size_t at = headerEnd + 4;
            if (closing != nullptr) {
                *closing = headers.find("Connection: close") != std::string_view::npos;
            }
            if (headers.find("Transfer-Encoding: chunked") != std::string_view::npos) {
                if (auto body = chunkedBody(buffer, at)) {
                    buffer.erase(0, at);
                    return std::move(*body);
                }
            } else {
                const size_t lengthAt = headers.find("Content-Length: ");
                const size_t length = std::strtoul(buffer.c_str() + lengthAt + 16, nullptr, 10);
                if (buffer.size() >= at + length) {
                    std::string body = buffer.substr(at, length);
                    buffer.erase(0, at + length);
                    return body;
                }
            }
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) {
            throw std::runtime_error("the server closed");
        }
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return 0;
}

std::string jsonPost(const std::string& body) {
    return "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate\r\n"
           "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What one client asks next; told each reply's body (as sent: gzip-compressed).
class RequestSource {
  public:
    virtual ~RequestSource() = default;
    virtual std::string next() = 0;
    virtual void replied(const std::string&) {}
};

class FixedRequest : public RequestSource {
  public:
    explicit FixedRequest(const std::string& body) : request(jsonPost(body)) {}
    std::string next() override { return request; }

  private:
    std::string request;
};

// The epoch of a flights reply as sent (gzip-compressed).
uint64_t epochOf(const std::string& body) {
    const std::string text = gunzip(body);
    const size_t at = text.find("\"epoch\":");
    if (at == std::string::npos) {
        throw std::runtime_error("a flights reply without an epoch: " + text.substr(0, 200));
    }
    return std::strtoull(text.c_str() + at + 8, nullptr, 10);
}

// A browser polling the flights view every second, asked as fast as the server answers: each
// request names the newest epoch received at least a second before, starting from one received
// at `since`.
class FlightsPoll : public RequestSource {
  public:
    FlightsPoll(Clock::time_point since, uint64_t epoch) : epochs{{since, epoch}} {}
    std::string next() override {
        const auto now = Clock::now();
        while (epochs.size() > 1 && now - epochs[1].first >= std::chrono::seconds(1)) {
            epochs.erase(epochs.begin());
        }
        return jsonPost(R"({"req":"getStats","data":{"statsType":"flights","id":)" +
                        std::to_string(epochs.front().second) + "}}");
    }
    void replied(const std::string& body) override { epochs.emplace_back(Clock::now(), epochOf(body)); }

  private:
    std::vector<std::pair<Clock::time_point, uint64_t>> epochs;  // oldest first
};

template <typename Source>
void requestRate(uint16_t port, const Source& prototype, int clients, double seconds,
                 bool showWorst = false) {
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Source source = prototype;
            int fd = connectTo(port);
            std::string buffer;
            auto& mine = latencies[static_cast<size_t>(c)];
            while (Clock::now() < end) {
                const std::string request = source.next();
                const auto start = Clock::now();
                sendAll(fd, request);
                bool closing = false;
                const std::string body = readReply(fd, buffer, &closing);
                mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                source.replied(body);
                if (closing) {
                    close(fd);
                    fd = connectTo(port);
                    buffer.clear();
                }
            }
            close(fd);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::vector<double> all;
    for (const auto& mine : latencies) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    const auto at = [&all](double q) {
        return all.empty() ? 0.0 : all[static_cast<size_t>(q * (all.size() - 1))];
    };
    std::printf("%7d | %12.0f | %10.0f | %10.0f", clients, static_cast<double>(all.size()) / seconds, at(0.5),
                at(0.99));
    if (showWorst) {
        std::printf(" | %10.0f", all.empty() ? 0.0 : all.back());
    }
    std::printf("\n");
}

// Streams the file to one reader, throttled (bytes per 100 ms) or not (0), for at most seconds;
// prints the bytes read and the growth of the resident memory.
void streamFile(uint16_t port, size_t fileSize, size_t bytesPer100ms, double seconds, long idleKb) {
    const std::string body = R"({"req":"file"})";
    const int fd = connectTo(port, bytesPer100ms > 0 ? 16384 : 0);
    sendAll(fd, "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
    std::vector<char> chunk(bytesPer100ms > 0 ? bytesPer100ms : 1 << 20);
    size_t received = 0;
    long peakKb = residentKb();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    auto nextSample = start;
    while (Clock::now() < end) {
        const ssize_t n = recv(fd, chunk.data(), chunk.size(), bytesPer100ms > 0 ? MSG_WAITALL : 0);
        if (n <= 0) {
            break;
        }
        received += static_cast<size_t>(n);
        if (Clock::now() >= nextSample) {
            peakKb = std::max(peakKb, residentKb());
            nextSample += std::chrono::milliseconds(100);
        }
        if (bytesPer100ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    close(fd);
    std::printf("%-20s | %8.2f s | %9.1f MB of %.0f | %8.1f MB | %10.2f MB\n",
                bytesPer100ms > 0 ? "throttled 100 KB/s" : "full speed", elapsed, received / 1e6,
                fileSize / 1e6, idleKb / 1024.0, (peakKb - idleKb) / 1024.0);
}

std::vector<int> parseList(const char* text) {
    std::vector<int> values;
    for (const char* at = text; *at != '\0';) {
        char* end = nullptr;
        values.push_back(static_cast<int>(std::strtol(at, &end, 10)));
        at = *end == ',' ? end + 1 : end;
        if (end == at && *end != '\0') {
            break;
        }
    }
    return values;
}

}  // namespace

int main(int argc, char* argv[]) {
    double seconds = 3;
    double streamSeconds = 20;
    size_t fileMb = 50;
    uint32_t aircraft = 1000;
    std::vector<int> clientCounts{1, 2, 4, 8, 16, 32};
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--clients") == 0) {
            clientCounts = parseList(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--aircraft") == 0) {
            aircraft = static_cast<uint32_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--stream-seconds") == 0) {
            streamSeconds = std::atof(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--file-mb") == 0) {
            fileMb = static_cast<size_t>(std::atol(argv[i + 1]));
        } else {
            std::fprintf(
                stderr,
                "usage: bench_http [--seconds N] [--clients 1,2,4] [--aircraft N] [--stream-seconds N] "
                "[--file-mb N]\n");
            return 1;
        }
    }
    Logger::setConsole(true, LOG_ERROR);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("bench_http_" + std::to_string(getpid()) + ".bin");
    const size_t fileSize = fileMb * 1000 * 1000;
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(1 << 20, 'x');
        for (size_t written = 0; written < fileSize; written += block.size()) {
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), fileSize - written)));
        }
    }

    HttpServer server;
    server.addCommand(std::make_shared<VersionCommand>());
    server.addCommand(std::make_shared<FileCommand>(file.string()));
    server.start(0);
    const uint16_t port = server.listeningPort();

    std::printf("POST /json getStats ver, keep-alive clients, %.0f s each\n", seconds);
    std::printf("clients | requests / s | median µs | p99 µs\n");
    for (const int clients : clientCounts) {
        requestRate(port, FixedRequest(R"({"req":"getStats","data":{"statsType":"ver"}})"), clients, seconds);
    }

    // The flights view of a table filled from the generator's mix: its first minute at once, then
    // the rest at the mix's pace while the clients ask, the table's clock following.
    const uint32_t fillSeconds = 60;
    const uint32_t feedSeconds =
        static_cast<uint32_t>((2 * seconds + 1) * static_cast<double>(clientCounts.size()) + 2 * seconds) +
        20;
    std::atomic<uint32_t> mixSecond{bench::startTime + fillSeconds - 1};
    const SecondsClock mixClock = [&mixSecond] { return mixSecond.load(); };
    StatsSettings statsSettings;
    statsSettings.clock = mixClock;
    statsSettings.utcOffset = 0;
    NullAirInfoQueue queue;
    AircraftTableSettings tableSettings;
    tableSettings.airInfo = &queue;
    tableSettings.clock = mixClock;
    boost::asio::io_context io;
    Stats stats(io, statsSettings, tableSettings);
    const std::vector<bench::DecodedFrame> mix = bench::decodedMix(aircraft, fillSeconds + feedSeconds);
    size_t fed = 0;
    for (; fed < mix.size() && mix[fed].data.receiveTime < bench::startTime + fillSeconds; ++fed) {
        stats.update(mix[fed].message(), mix[fed].data);
    }
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        // The mix's frames at their own pace: each second's frames when that second has come.
        const auto begin = Clock::now();
        while (feeding.load() && fed < mix.size()) {
            const uint32_t second = mix[fed].data.receiveTime;
            std::this_thread::sleep_until(begin +
                                          std::chrono::seconds(second - bench::startTime - fillSeconds));
            mixSecond.store(second);
            for (; fed < mix.size() && mix[fed].data.receiveTime == second; ++fed) {
                stats.update(mix[fed].message(), mix[fed].data);
            }
        }
    });
    HttpServer flightsServer;
    flightsServer.addCommand(std::make_shared<CommandGetStats>(stats, GetStatsSettings{}));
    flightsServer.start(0);
    std::printf("\nPOST /json getStats flights since 0, %u aircraft, keep-alive clients, %.0f s each\n",
                aircraft, seconds);
    std::printf("clients | requests / s | median µs | p99 µs\n");
    for (const int clients : clientCounts) {
        requestRate(flightsServer.listeningPort(),
                    FixedRequest(R"({"req":"getStats","data":{"statsType":"flights","id":0}})"), clients,
                    seconds);
    }
    std::printf(
        "\nPOST /json getStats flights since the epoch of a second before, %u aircraft fed 1000 "
        "frames a second, keep-alive clients, %.0f s each\n",
        aircraft, seconds);
    std::printf("clients | requests / s | median µs | p99 µs\n");
    for (const int clients : clientCounts) {
        // The browsers' first load, a second before their polls.
        const int fd = connectTo(flightsServer.listeningPort());
        std::string buffer;
        sendAll(fd, FixedRequest(R"({"req":"getStats","data":{"statsType":"flights","id":0}})").next());
        const FlightsPoll poll(Clock::now(), epochOf(readReply(fd, buffer)));
        close(fd);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        requestRate(flightsServer.listeningPort(), poll, clients, seconds);
    }
    {
        std::printf(
            "\nPOST /json getStats flights since the epoch of a second before, one browser, while 4 clients "
            "pull the view since 0 in a loop, %u aircraft, %.0f s\n",
            aircraft, seconds);
        std::printf("clients | requests / s | median µs | p99 µs     | worst µs\n");
        const int fd = connectTo(flightsServer.listeningPort());
        std::string buffer;
        sendAll(fd, FixedRequest(R"({"req":"getStats","data":{"statsType":"flights","id":0}})").next());
        const FlightsPoll poll(Clock::now(), epochOf(readReply(fd, buffer)));
        close(fd);
        std::atomic<bool> pulling{true};
        std::vector<std::thread> pullers;
        for (int i = 0; i < 4; ++i) {
            pullers.emplace_back([&] {
                // A connection each: a reply completed later ends its connection.
                FixedRequest whole(R"({"req":"getStats","data":{"statsType":"flights","id":0}})");
                while (pulling.load()) {
                    const int pullFd = connectTo(flightsServer.listeningPort());
                    std::string pullBuffer;
                    sendAll(pullFd, whole.next());
                    readReply(pullFd, pullBuffer);
                    close(pullFd);
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        requestRate(flightsServer.listeningPort(), poll, 1, seconds, true);
        pulling.store(false);
        for (auto& puller : pullers) {
            puller.join();
        }
    }
    flightsServer.stop();
    feeding.store(false);
    feeder.join();

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long idleKb = residentKb();
    std::printf("\nstreamed file (%zu MB), resident memory of the process\n", fileMb);
    std::printf("reader               |     time   |      read          | idle RSS   | growth\n");
    streamFile(port, fileSize, 10 * 1000, streamSeconds, idleKb);
    streamFile(port, fileSize, 0, 120, idleKb);
    server.stop();
    std::filesystem::remove(file);
    return 0;
}

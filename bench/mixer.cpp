// bench_mixer: the mixer's headline figure. Starts the real program as
//   vantrel --inServer P --outServer beast:Q --outServer avr:R [--outServer msg:S]
// (or with the output formats given with --formats: beast, avr, avrmlat, msg, sbs30006,
// sbs10001, or all of them as "all"), connects N consumers to every output port (the sbs10001
// ones log in first, as SBS-3 clients), pushes a generated Beast stream (2,000,000 frames by
// default) through one loopback feeder, reads every output to its end, and reports the server's
// CPU time per input frame (utime + stime from /proc/<pid>/stat) and its peak resident memory
// (VmHWM). Without options it runs beast+avr, beast+avr+msg and all formats, each with 1 and
// with 10 consumers per format.
//
//   bench_mixer [--frames N] [--consumers N] [--formats beast,avr,msg|all] [--binary PATH]
//               [--server-options "OPTION VALUE ..."] [--pollers N] [--traffic mix|sky]
//               [--aircraft N]
//
// --traffic picks the frames: "mix" (the default) is the stream generator's receiver mix of 20
// aircraft (positions, velocities, identification, surveillance and Comm-B replies, all-call and
// Mode A replies); "sky" is the sky generator's aircraft (300 by default, or --aircraft N) flying
// straight lines within 150 NM of 50 N, 8 E, each sending two positions, a velocity and an
// all-call reply a second and its identification every 5 seconds, so that the services' track
// history, ranges, coverage statistics and weather estimates work on moving aircraft. The
// program's clock runs at its own pace, not the sky's: the frames come as fast as it takes them.
//
// --server-options adds options (split at blanks) to the program's command line, for example
// "--web 8080" to run it with the services of the web server. With "--db FILE" the run fails
// unless the program has opened the flight log (it runs on without one otherwise).
// --pollers N adds N browsers' worth of JSON API load while the feed runs: N keep-alive clients
// on the web port (the one given with --web in the server options, else a free one added), each
// posting the statistics command's flights request once a second with the last epoch it
// received (0 at first) and accepting gzip, as the map does.
//
// The feed goes out in windows of 10,000 frames. One extra aircraft, tracked from the start,
// closes every window with an identification frame whose callsign numbers the window; each
// consumer finds these marks in its stream, and the feeder sends a window only when every
// consumer has received all but the last window sent. The server thus always has work, yet no
// consumer falls a whole queue behind (a loopback feed outruns any consumer otherwise), and a
// consumer has read everything once the last window's mark has arrived.
#include "bench/ServerProcess.h"
#include "http/Gzip.h"
#include "pipeline/SbsFrame.h"
#include "tests/support/frames/SbsLoginBytes.h"
#include "tools/support/SkyGenerator.h"
#include "tools/support/StreamGenerator.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using vantrel::MessageFormat;
using vantrel::ModesMessage;
using vantrel::bench::connectTo;
using vantrel::bench::fail;
using vantrel::bench::freePort;
using vantrel::bench::Server;
using vantrel::tools::SkyGenerator;
using vantrel::tools::StreamGenerator;
using Clock = std::chrono::steady_clock;

constexpr uint32_t markerAddress = 0x3C0001;  // a German address: inside a country block
constexpr size_t windowFrames = 10000;
constexpr size_t markerEvery = 500;  // keeps the mark aircraft tracked however slow the server is
constexpr auto progressTimeout = std::chrono::seconds(60);
// The message that ends an sbs10001 port's answer to a login request.
constexpr uint8_t readyType = 0x2C;
constexpr uint8_t readyByte = 0x80;

std::string bytesOf(const vantrel::SharedBuffer& buffer) {
    return buffer ? std::string(buffer->begin(), buffer->end()) : std::string();
}

// The feed: Beast bytes cut into windows; per window, where it ends in the feed and the bytes
// of its closing mark in each output format.
struct Feed {
    std::string wire;
    size_t frames = 0;
    std::vector<size_t> windowEnds;
    std::vector<std::string> beastMarks, avrMarks, avrMlatMarks, msgMarks, sbsMarks;
};

// The traffic's frames, one per call.
using FrameSource = std::function<ModesMessage()>;

FrameSource makeSource(const std::string& traffic, uint32_t aircraft) {
    if (traffic == "sky") {
        auto sky = std::make_shared<SkyGenerator>(2024, aircraft);
        return [sky] { return sky->next(); };
    }
    auto mix = std::make_shared<StreamGenerator>(2024);
    return [mix] { return mix->next(); };
}

Feed makeFeed(size_t frames, const FrameSource& next) {
    Feed feed;
    // The mark aircraft's frame, with the timing of the generated frame it stands in for.
    auto mark = [](const std::string& callsign, const ModesMessage& timing) {
        ModesMessage m = StreamGenerator::identification(markerAddress, callsign);
        m.timestamp = timing.timestamp;
        m.signal = timing.signal;
        return m;
    };
    for (size_t i = 0; i < frames; ++i) {
        const ModesMessage m = next();
        const bool lastOfWindow = (i + 1) % windowFrames == 0 || i + 1 == frames;
        if (i < 6 || i % markerEvery == 0) {
            // The filter tracks the mark aircraft after six frames.
            StreamGenerator::appendWire(mark("TRACKED", m), MessageFormat::beast, feed.wire);
        } else if (lastOfWindow) {
            char callsign[9];
            std::snprintf(callsign, sizeof callsign, "W%07zu", feed.windowEnds.size());
            const ModesMessage closing = mark(callsign, m);
            StreamGenerator::appendWire(closing, MessageFormat::beast, feed.wire);
            feed.windowEnds.push_back(feed.wire.size());
            feed.beastMarks.push_back(bytesOf(closing.toBeast()));
            feed.avrMarks.push_back(bytesOf(closing.toAvr()));
            feed.avrMlatMarks.push_back(bytesOf(closing.toAvrMlat()));
            feed.sbsMarks.push_back(bytesOf(closing.toSbs()));
            feed.msgMarks.push_back(callsign);
        } else {
            StreamGenerator::appendWire(m, MessageFormat::beast, feed.wire);
        }
    }
    feed.frames = frames;
    return feed;
}

// One consumer: reads until the last window's mark, keeping only the byte count, the number of
// windows complete and the bytes after the last mark found.
struct Consumer {
    // login: bytes sent first (the SBS-3 login request of an sbs10001 client), or none; the
    // consumer is made once every request has been answered.
    Consumer(uint16_t port, const std::vector<std::string>& marks, const std::string& login)
        : fd(connectTo(port)), marks(marks) {
        if (login.empty()) {
            return;
        }
        if (send(fd, login.data(), login.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(login.size())) {
            fail("cannot send the login");
        }
        awaitLoginAnswers();
    }
    ~Consumer() {
        if (thread.joinable()) {
            thread.join();
        }
        close(fd);
    }
    void start() {
        thread = std::thread([this] {
            std::vector<char> buffer(1 << 18);
            std::string tail;
            size_t next = 0;
            for (ssize_t n; next < marks.size() && (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
                bytes += static_cast<size_t>(n);
                tail.append(buffer.data(), static_cast<size_t>(n));
                for (size_t at; next < marks.size() && (at = tail.find(marks[next])) != std::string::npos;) {
                    tail.erase(0, at + marks[next].size());
                    windowsDone.store(++next);
                }
                if (next < marks.size() && tail.size() >= marks[next].size()) {
                    tail.erase(0, tail.size() - marks[next].size() + 1);
                }
            }
            finished.store(true);
        });
    }
    bool done() const { return windowsDone.load() == marks.size(); }

    // Each login request (sent twice) is answered, the last frame of an answer being the ready
    // message; nothing else comes before the feed starts.
    void awaitLoginAnswers() {
        vantrel::SbsFrameParser parser;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        for (int answers = 0; answers < 2;) {
            pollfd readable{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            uint8_t byte = 0;
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1 ||
                recv(fd, &byte, 1, 0) != 1) {
                fail("an sbs10001 consumer got no login answer");
            }
            ++bytes;
            answers += parser.feed(byte) == vantrel::SbsFrameParser::Event::frame && parser.length() >= 2 &&
                       parser.payload()[0] == readyType && parser.payload()[1] == readyByte;
        }
    }

    int fd;
    const std::vector<std::string>& marks;
    size_t bytes = 0;
    std::atomic<size_t> windowsDone{0};
    std::atomic<bool> finished{false};  // the read loop has ended
    std::thread thread;
};

// One browser's polls: a keep-alive connection to the web port that posts the flights request
// once a second with the last epoch received, until stopped. Counts its replies; a reply that is
// not an OK flights view ends the run.
class Poller {
  public:
    explicit Poller(uint16_t webPort) : port(webPort), fd(connectTo(port)) {
        thread = std::thread([this] { run(); });
    }
    ~Poller() {
        stop();
        close(fd);
    }
    void stop() {
        stopping.store(true);
        if (thread.joinable()) {
            thread.join();
        }
    }
    // After stop(): the replies received, and why the polls ended early (empty when they did not).
    size_t replies() const { return replyCount.load(); }
    const std::string& failure() const { return error; }

  private:
    void run() {
        std::string epoch = "0";
        auto next = Clock::now();
        while (!stopping.load() && error.empty()) {
            const std::string body =
                R"({"req":"getStats","data":{"statsType":"flights","id":)" + epoch + "}}";
            const std::string request =
                "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip, deflate\r\n"
                "Content-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                static_cast<ssize_t>(request.size())) {
                error = "a poller's request was refused";
                break;
            }
            const std::string reply = readReply();
            const size_t at = reply.find("\"epoch\":");
            if (reply.rfind(R"({"status":"OK")", 0) != 0 || at == std::string::npos) {
                error = "a poller got " + reply.substr(0, 200);
                break;
            }
            epoch = std::to_string(std::strtoull(reply.c_str() + at + 8, nullptr, 10));
            replyCount.fetch_add(1);
            next += std::chrono::seconds(1);
            while (!stopping.load() && Clock::now() < next) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }

    // The next reply's body (the JSON replies carry Content-Length), decompressed.
    std::string readReply() {
        char chunk[65536];
        for (;;) {
            const size_t headerEnd = pending.find("\r\n\r\n");
            if (headerEnd != std::string::npos) {
                const size_t lengthAt = pending.find("Content-Length: ");
                if (lengthAt == std::string::npos || lengthAt > headerEnd) {
                    if (pending.find("Connection: close") < headerEnd) {
                        return readClosingReply(headerEnd);
                    }
                    return pending.substr(0, headerEnd);
                }
                const size_t length = std::strtoul(pending.c_str() + lengthAt + 16, nullptr, 10);
                if (pending.size() >= headerEnd + 4 + length) {
                    const bool gzipped = pending.find("Content-Encoding: gzip") < headerEnd;
                    std::string body = pending.substr(headerEnd + 4, length);
                    pending.erase(0, headerEnd + 4 + length);
                    try {
                        return gzipped ? vantrel::gunzip(body) : body;
                    } catch (const vantrel::GzipError& e) {
                        return std::string("a damaged gzip body: ") + e.what();
                    }
                }
            }
            const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return "the web server closed the connection";
            }
            pending.append(chunk, static_cast<size_t>(n));
        }
    }

    // A reply sent without a length (the whole table, built once for every client that asks in
    // its second) ends with the close: its body, unchunked and decompressed, and a new connection
    // for the next poll.
    std::string readClosingReply(size_t headerEnd) {
        char chunk[65536];
        ssize_t n;
        while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) {
            pending.append(chunk, static_cast<size_t>(n));
        }
        const bool gzipped = pending.find("Content-Encoding: gzip") < headerEnd;
        const bool chunked = pending.find("Transfer-Encoding: chunked") < headerEnd;
        std::string body;
        if (chunked) {
            size_t at = headerEnd + 4;
            for (;;) {
                const size_t lineEnd = pending.find("\r\n", at);
                if (lineEnd == std::string::npos) {
                    return "a cut chunked body";
                }
                const size_t size = std::strtoul(pending.c_str() + at, nullptr, 16);
                if (size == 0) {
                    break;
                }
                body.append(pending, lineEnd + 2, size);
                at = lineEnd + 2 + size + 2;
            }
        } else {
            body = pending.substr(headerEnd + 4);
        }
        pending.clear();
        close(fd);
        fd = connectTo(port);
        try {
            return gzipped ? vantrel::gunzip(body) : body;
        } catch (const vantrel::GzipError& e) {
            return std::string("a damaged gzip body: ") + e.what();
        }
    }

    uint16_t port;
    int fd;
    std::string pending;
    std::string error;
    std::atomic<size_t> replyCount{0};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// True when the server options hold the option (alone, or as "--name=VALUE").
bool hasOption(const std::vector<std::string>& options, const std::string& name) {
    return std::any_of(options.begin(), options.end(), [&](const std::string& option) {
        return option == name || option.rfind(name + "=", 0) == 0;
    });
}

// The web port named by --web (or --web=PORT) among the server options, or 0.
uint16_t webPortOf(const std::vector<std::string>& options) {
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i] == "--web" && i + 1 < options.size()) {
            return static_cast<uint16_t>(std::atoi(options[i + 1].c_str()));
        }
        if (options[i].rfind("--web=", 0) == 0) {
            return static_cast<uint16_t>(std::atoi(options[i].c_str() + 6));
        }
    }
    return 0;
}

struct Result {
    double cpuMicrosPerFrame = 0;
    double systemMicrosPerFrame = 0;  // the part spent in the kernel
    double seconds = 0;
    long peakRssKb = 0;
    size_t polls = 0;  // flights replies the pollers received
};

using Formats = std::vector<std::string>;

Result measure(const std::string& binary, const std::vector<std::string>& serverOptions, const Feed& feed,
               int consumersPerFormat, const Formats& formats, int pollerCount) {
    const uint16_t in = freePort();
    struct Output {
        std::string format;
        uint16_t port;
        const std::vector<std::string>* marks;
    };
    std::vector<Output> outputs;
    for (const std::string& format : formats) {
        const auto* marks = format == "beast"                              ? &feed.beastMarks
                            : format == "avr"                              ? &feed.avrMarks
                            : format == "avrmlat"                          ? &feed.avrMlatMarks
                            : format == "msg"                              ? &feed.msgMarks
                            : format == "sbs30006" || format == "sbs10001" ? &feed.sbsMarks
                                                                           : nullptr;
        if (marks == nullptr) {
            fail("unknown output format " + format + " (beast, avr, avrmlat, msg, sbs30006 or sbs10001)");
        }
        outputs.push_back({format, freePort(), marks});
    }
    std::vector<std::string> arguments{binary, "--inServer", std::to_string(in)};
    arguments.insert(arguments.end(), serverOptions.begin(), serverOptions.end());
    for (const Output& output : outputs) {
        arguments.insert(arguments.end(), {"--outServer", output.format + ":" + std::to_string(output.port)});
    }
    uint16_t webPort = webPortOf(serverOptions);
    if (pollerCount > 0 && webPort == 0) {
        webPort = freePort();
        arguments.insert(arguments.end(), {"--web", std::to_string(webPort)});
    }
    Server server(arguments);
    server.waitFor("inServer(" + std::to_string(in) + ") started");
    // The program runs on without a flight log it cannot keep (a file it cannot open, or no web
    // server, whose services the flight log belongs to): the figures would not be those of the
    // set-up asked for.
    if (hasOption(serverOptions, "--db") && server.linesWith("Open DB session") == 0) {
        fail(
            "--db was given but the program does not keep the flight log (the file must be a BaseStation "
            "database, and --web must be on); its log:\n" +
            server.allLines());
    }

    std::vector<std::unique_ptr<Consumer>> consumers;
    for (const Output& output : outputs) {
        const bool sbs3 = output.format == "sbs10001";
        for (int i = 0; i < consumersPerFormat; ++i) {
            consumers.push_back(std::make_unique<Consumer>(output.port, *output.marks,
                                                           sbs3 ? vantrel::test::sbsLoginBytes() : ""));
            consumers.back()->start();
        }
    }
    server.waitFor(" connected", consumers.size());

    std::vector<std::unique_ptr<Poller>> pollers;
    for (int i = 0; i < pollerCount; ++i) {
        pollers.push_back(std::make_unique<Poller>(webPort));
    }

    const Server::CpuTime cpuBefore = server.cpuSeconds();
    const auto begin = Clock::now();
    const int feeder = connectTo(in);
    size_t sent = 0;
    for (size_t window = 0; window < feed.windowEnds.size(); ++window) {
        // At most two windows on their way.
        const auto waitSince = Clock::now();
        while (window >= 2 && !std::all_of(consumers.begin(), consumers.end(), [&](const auto& c) {
                   return c->windowsDone.load() >= window - 1 || c->finished.load();
               })) {
            if (Clock::now() - waitSince > progressTimeout) {
                fail("no consumer progress for a minute:\n" + server.allLines());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (; sent < feed.windowEnds[window];) {
            const ssize_t n =
                send(feeder, feed.wire.data() + sent, feed.windowEnds[window] - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                fail("the feed was refused");
            }
            sent += static_cast<size_t>(n);
        }
    }
    for (auto& consumer : consumers) {
        consumer->thread.join();
        if (!consumer->done()) {
            fail("a consumer lost its connection before the end of the feed:\n" + server.allLines());
        }
    }
    Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const Server::CpuTime cpuAfter = server.cpuSeconds();
    const double perFrame = 1e6 / static_cast<double>(feed.frames);
    result.cpuMicrosPerFrame =
        (cpuAfter.user + cpuAfter.system - cpuBefore.user - cpuBefore.system) * perFrame;
    result.systemMicrosPerFrame = (cpuAfter.system - cpuBefore.system) * perFrame;
    result.peakRssKb = server.peakRssKb();
    close(feeder);
    for (const auto& poller : pollers) {
        poller->stop();
        if (!poller->failure().empty()) {
            fail(poller->failure());
        }
        result.polls += poller->replies();
    }
    pollers.clear();

    for (size_t i = 0; i < outputs.size(); ++i) {
        const size_t first = i * static_cast<size_t>(consumersPerFormat);
        for (int c = 1; c < consumersPerFormat; ++c) {
            if (consumers[first + static_cast<size_t>(c)]->bytes != consumers[first]->bytes) {
                fail(std::string("the consumers of ") + outputs[i].format +
                     " received different byte counts");
            }
        }
        std::printf("    %-8s %12zu bytes per consumer\n", outputs[i].format.c_str(),
                    consumers[first]->bytes);
    }
    if (const int status = server.stop(); status != 0) {
        fail("the program ended with status " + std::to_string(status));
    }
    return result;
}

void runAll(const std::string& binary, const std::vector<std::string>& serverOptions, size_t frames,
            const std::vector<int>& consumerCounts, const std::vector<Formats>& formatSets, int pollers,
            const std::string& traffic, uint32_t aircraft) {
    const Feed feed = makeFeed(frames, makeSource(traffic, aircraft));
    std::string options;
    for (const std::string& option : serverOptions) {
        options += " " + option;
    }
    std::string trafficName = traffic;
    if (traffic == "sky") {
        trafficName += " of " + std::to_string(aircraft) + " aircraft";
    }
    std::printf("feed: %zu Beast frames (%s), %zu bytes; server: %s%s; %d flights poller(s)\n", feed.frames,
                trafficName.c_str(), feed.wire.size(), binary.c_str(), options.c_str(), pollers);
    for (const Formats& formats : formatSets) {
        std::string names;
        for (const std::string& format : formats) {
            names += (names.empty() ? "" : "+") + format;
        }
        for (int consumers : consumerCounts) {
            std::printf("outputs %s, %d consumer(s) per format\n", names.c_str(), consumers);
            const Result r = measure(binary, serverOptions, feed, consumers, formats, pollers);
            std::printf(
                "    server CPU %.3f us/frame (%.3f of it system), %.2f s wall (%.0f frames/s), peak RSS "
                "%.1f MB, %zu flights polls\n",
                r.cpuMicrosPerFrame, r.systemMicrosPerFrame, r.seconds,
                static_cast<double>(feed.frames) / r.seconds, static_cast<double>(r.peakRssKb) / 1024.0,
                r.polls);
            std::fflush(stdout);
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    size_t frames = 2000000;
    std::vector<int> consumerCounts{1, 10};
    const Formats allFormats{"beast", "avr", "avrmlat", "msg", "sbs30006", "sbs10001"};
    std::vector<Formats> formatSets{{"beast", "avr"}, {"beast", "avr", "msg"}, allFormats};
    std::string binary = VANTREL_BINARY;
    std::vector<std::string> serverOptions;
    int pollers = 0;
    std::string traffic = "mix";
    long aircraft = SkyGenerator::defaultAircraft;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--frames" && i + 1 < argc) {
            frames = std::strtoul(argv[++i], nullptr, 10);
        } else if (option == "--consumers" && i + 1 < argc) {
            consumerCounts = {std::atoi(argv[++i])};
        } else if (option == "--formats" && i + 1 < argc) {
            Formats formats;
            std::istringstream list(argv[++i]);
            for (std::string format; std::getline(list, format, ',');) {
                formats.push_back(format);
            }
            formatSets = {formats == Formats{"all"} ? allFormats : formats};
        } else if (option == "--pollers" && i + 1 < argc) {
            pollers = std::atoi(argv[++i]);
        } else if (option == "--traffic" && i + 1 < argc) {
            traffic = argv[++i];
        } else if (option == "--aircraft" && i + 1 < argc) {
            aircraft = std::atol(argv[++i]);
        } else if (option == "--binary" && i + 1 < argc) {
            binary = argv[++i];
        } else if (option == "--server-options" && i + 1 < argc) {
            std::istringstream list(argv[++i]);
            for (std::string word; list >> word;) {
                serverOptions.push_back(word);
            }
        } else {
            std::fprintf(stderr,
                         "usage: bench_mixer [--frames N] [--consumers N] [--formats beast,avr,msg|all] "
                         "[--binary PATH] [--server-options \"OPTION VALUE ...\"] [--pollers N] "
                         "[--traffic mix|sky] [--aircraft N]\n");
            return 1;
        }
    }
    if (frames < 2 || consumerCounts.front() < 1 || pollers < 0) {
        std::fprintf(stderr, "bench_mixer: need at least 2 frames and 1 consumer, and no negative pollers\n");
        return 1;
    }
    if ((traffic != "mix" && traffic != "sky") || aircraft < 1 || aircraft > 100000) {
        std::fprintf(stderr, "bench_mixer: --traffic mix or sky, --aircraft from 1 to 100000\n");
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);

    try {
        runAll(binary, serverOptions, frames, consumerCounts, formatSets, pollers, traffic,
               static_cast<uint32_t>(aircraft));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_mixer: %s\n", error.what());
        return 1;
    }
    return 0;
}

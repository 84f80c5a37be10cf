// bench_hostile: the program under hostile use, on loopback, each case against a fresh program:
//   idle   N idle TCP connections opened on an inServer port from 32 addresses (2,000 and 8,000;
//          the program holds at most 1,024 of them, 64 an address): resident memory before, while
//          held, and after they close (5 s after, and once the memory unused has been handed back,
//          --settle seconds after); and whether a receiver that connects to the full port gets a
//          frame through to a beast consumer, at once and once the idle ones have been silent for
//          a minute, and how soon;
//   flood  70,000 clean squitters with made-up addresses at once, then for 20 s 1,100 a second
//          beside a real feed of 30 aircraft: how many of the real aircraft reach a msg consumer;
//   logs   what peers make the program log: a 100 MB line without a line feed, connections
//          opened and closed as fast as one client can for 5 s, and UDP datagrams from 7,000
//          source ports for 15 s: log lines and bytes, and the program's CPU time; and for a minute
//          each, a new connection for every overlong AVR line and for every 4 KB of random bytes:
//          the log lines and bytes they make;
//   trickle with 50,000 aircraft in the table, an attacker with four addresses (127.0.60.2-5, 64
//          connections each) has a request answered on each connection, then sends another
//          whose body comes a byte every 5 s, for 30 s on the web port (POST /json) and then on
//          the weather port (GET /wx): how many of 25 fresh requests and of a kept-alive browser's
//          are served meanwhile, and the growth of resident memory;
//   guess  the same attacker sends wrong passwords in a loop on every connection for 30 s: how
//          many of 25 fresh requests with the right password are served, how many guesses each
//          address has answered a second, and the growth of resident memory;
//   tables with 50,000 aircraft: ten browsers polling the flights view once a second for a
//          minute, in every other 5 s of it beside a client that connects, asks for the whole table
//          with a new selected aircraft each time and leaves at once, in a loop: the polls' reply
//          times alone and beside it, and the growth of resident memory; then the attacker with four addresses asks for the
//          whole flights view (not compressed) and never reads, 30 s, and then for the weather
//          table: how many of 25 fresh requests are served, and the growth of resident memory;
//   logins the web port with a password: the same attacker guesses on every connection for 30 s
//          without waiting for late answers (a guess given up after 2 s, the next one asked on a
//          new connection), one guess in a hundred the right password: how many of the right
//          guesses are let in, how many guesses each address has checked a second (its failed
//          logins logged and its right guesses let in), and how many of 25 fresh requests and of a
//          kept-alive browser's with the right password are served; then a user logs in from
//          127.0.0.1 and, for 30 s, 64 connections at once guess wrong from 1,280 addresses in
//          turn (127.62.0.1 on), a new connection and address for each guess: how many of 25 fresh
//          requests and of the kept-alive browser's with the right password from the user's
//          address are served, and how many of 10 addresses never seen (127.0.0.2-11, one every
//          3 s) get in with it; then, the same way, 64 connections at once guess wrong from 1,100
//          addresses in turn (127.61.0.1 on) for a minute: the guesses answered at once a second
//          and the "failed login" lines, in the first 10 s and in the minute;
//   oldid  with 50,000 aircraft: ten browsers polling the flights view once a second for a minute,
//          in its second half beside 8 addresses (127.0.0.2-9) x 2 connections that ask, in a loop,
//          for the flights view since an "id" just after the first aircraft was heard, and then
//          since one just after 15,000 aircraft heard and left silent before the others (each on
//          a connection of its own, the reply read whole): the polls' reply times alone and beside,
//          how many of 10 fresh browsers (a new connection asking for the flights view since 0)
//          are served within 5 s, and the growth of resident memory;
//   slow   with 50,000 aircraft, a client reads the whole flights view (not compressed) slowly:
//          alone at 50 and 20 kB/s, and at 50 kB/s beside a table full of browsers idle between
//          polls with a new connection every 2 s: how much of it arrives;
//   unread with 50,000 aircraft, two groups of 8 clients that do not read, each holding one whole
//          view, a browser reading the next at 50 kB/s and a client asking for one more beyond
//          the bound on unread replies: whose replies the program cuts short;
//   share  with 50,000 aircraft, 8 addresses x 64 connections asking for the whole view and never
//          reading, for a minute beside ten browsers polling: the polls lost;
//   givenup with 50,000 aircraft, 32 clients ask for the whole view and never read, then 32 that
//          read 4 KB of it every 15 s: what the kernel still holds to send on the web port's
//          closing sockets 45 and 75 s after they asked, once the program has given them up.
//
//   bench_hostile [--binary PATH] [--settle SECONDS] [idle] [flood] [logs] [trickle] [guess] [tables]
//                 [logins] [oldid] [slow] [unread] [share] [givenup]
//
// Without a case name every case runs. Figures, not checks: docs/benchmarks.md keeps them.
#include "bench/ServerProcess.h"
#include "core/CountryTable.h"
#include "tests/support/processes/ClosingSendQueues.h"
#include "tests/support/processes/HostileHttpClients.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/PollReadable.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tools/support/StreamGenerator.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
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
using vantrel::test::HostileHttpClients;
using vantrel::test::HttpTestClient;
using vantrel::tools::StreamGenerator;
using Clock = std::chrono::steady_clock;

double mb(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

void sendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            fail("the program refused the bytes");
        }
        sent += static_cast<size_t>(n);
    }
}

void sleepSeconds(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double cpuSeconds(const Server& server) {
    const Server::CpuTime cpu = server.cpuSeconds();
    return cpu.user + cpu.system;
}

// A receiver that connects to the feed port and sends one frame (a Mode A/C reply, which every
// filter passes): how many milliseconds until the consumer has it, or "refused" when the program
// closes the receiver's connection instead.
std::string receiverGetsThrough(uint16_t in, int consumer) {
    std::string frame;
    ModesMessage reply;
    reply.format = MessageFormat::beast;
    reply.timestamp = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    reply.signal = 0x7F;
    reply.data.assign({0xFF, 0xF0});
    StreamGenerator::appendWire(reply, MessageFormat::beast, frame);
    const auto start = Clock::now();
    const int receiver = connectTo(in);
    send(receiver, frame.data(), frame.size(), MSG_NOSIGNAL);
    std::string received;
    char chunk[4096];
    const auto deadline = start + std::chrono::seconds(5);
    while (received.find(frame) == std::string::npos &&
           vantrel::test::pollReadable(consumer, deadline) != 0) {
        const ssize_t n = recv(consumer, chunk, sizeof chunk, 0);
        if (n <= 0) {
            fail("the consumer lost its connection");
        }
        received.append(chunk, static_cast<size_t>(n));
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    close(receiver);
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.1f ms", ms);
    return received.find(frame) == std::string::npos ? "refused" : figure;
}

void idleConnections(const std::string& binary, int settleSeconds) {
    constexpr uint32_t addresses = 32;  // 127.0.61.1 on
    for (const int count : {2000, 8000}) {
        const uint16_t in = freePort(), beast = freePort();
        Server server(
            {binary, "--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(beast)});
        server.waitFor("inServer(" + std::to_string(in) + ") started");
        const int consumer = connectTo(beast);
        sleepSeconds(1);
        const long idle = server.rssKb();
        std::vector<int> connections;
        for (int i = 0; i < count; ++i) {
            connections.push_back(connectTo(in, 0x7F3D0001u + static_cast<uint32_t>(i) % addresses));
        }
        sleepSeconds(3);
        const long held = server.rssKb();
        const std::string atOnce = receiverGetsThrough(in, consumer);
        sleepSeconds(60);
        const std::string afterAMinute = receiverGetsThrough(in, consumer);
        for (const int fd : connections) {
            close(fd);
        }
        sleepSeconds(5);
        const long soon = server.rssKb();
        sleepSeconds(settleSeconds - 5);
        const long settled = server.rssKb();
        std::printf(
            "idle %d connections from %u addresses: RSS idle %.1f MB, held %.1f MB, 5 s after closing "
            "%.1f MB, %d s after %.1f MB; %zu log lines; a receiver's frame at once: %s, a minute "
            "later: %s\n",
            count, addresses, mb(idle), mb(held), mb(soon), settleSeconds, mb(settled), server.lineCount(),
            atOnce.c_str(), afterAMinute.c_str());
        std::fflush(stdout);
        close(consumer);
        server.stop();
    }
}

uint32_t madeUpAddress(std::mt19937& random) {
    while (true) {
        const uint32_t address = random() & 0xFFFFFF;
        if (vantrel::findCountryBlock(address) != nullptr) {
            return address;
        }
    }
}

std::string floodFrames(std::mt19937& random, size_t count) {
    std::string wire;
    for (size_t i = 0; i < count; ++i) {
        StreamGenerator::appendWire(StreamGenerator::identification(madeUpAddress(random), "FLOOD"),
                                    MessageFormat::beast, wire);
    }
    return wire;
}

uint32_t announcedAddress(const ModesMessage& frame) {
    const uint32_t df = frame.data[0] >> 3;
    if (frame.data.size() < 4 || (df != 11 && df != 17 && df != 18)) {
        return 0;
    }
    return (uint32_t{frame.data[1]} << 16) | (uint32_t{frame.data[2]} << 8) | frame.data[3];
}

void addressFlood(const std::string& binary) {
    const uint16_t in = freePort(), msg = freePort();
    Server server({binary, "--inServer", std::to_string(in), "--outServer", "msg:" + std::to_string(msg)});
    server.waitFor("inServer(" + std::to_string(in) + ") started");

    // The consumer: the addresses of the msg lines (field 4).
    const int consumer = connectTo(msg);
    std::set<uint32_t> seen;
    size_t lines = 0;
    std::thread reader([&] {
        std::string pending;
        char chunk[65536];
        for (ssize_t n; (n = recv(consumer, chunk, sizeof chunk, 0)) > 0;) {
            pending.append(chunk, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                size_t field = 0;  // after the fourth comma
                for (int commas = 0; commas < 4 && field != std::string::npos; ++commas) {
                    field = pending.find(',', field);
                    field += field != std::string::npos ? 1 : 0;
                }
                if (field != std::string::npos && field < end) {
                    seen.insert(static_cast<uint32_t>(std::strtoul(pending.c_str() + field, nullptr, 16)));
                    ++lines;
                }
            }
        }
    });

    std::mt19937 random(28);
    const int flooder = connectTo(in);
    const int feeder = connectTo(in);
    sendAll(flooder, floodFrames(random, 70000));
    sleepSeconds(1);

    StreamGenerator generator(77, 30);
    std::set<uint32_t> real;
    const auto begin = Clock::now();
    for (int tick = 0; tick < 400; ++tick) {  // 20 s in ticks of 50 ms
        sendAll(flooder, floodFrames(random, 55));
        std::string wire;
        for (int i = 0; i < 10; ++i) {
            const ModesMessage frame = generator.next();
            if (const uint32_t address = announcedAddress(frame)) {
                real.insert(address);
            }
            StreamGenerator::appendWire(frame, MessageFormat::beast, wire);
        }
        sendAll(feeder, wire);
        std::this_thread::sleep_until(begin + std::chrono::milliseconds(50 * (tick + 1)));
    }
    sleepSeconds(1);
    shutdown(consumer, SHUT_RDWR);
    reader.join();
    size_t realSeen = 0;
    for (const uint32_t address : real) {
        realSeen += seen.count(address);
    }
    std::printf(
        "address flood: %zu of %zu real aircraft reached the msg consumer (%zu lines in all, %zu "
        "addresses); %zu pressure lines logged\n",
        realSeen, real.size(), lines, seen.size(), server.linesWith("address table full"));
    std::fflush(stdout);
    close(flooder);
    close(feeder);
    close(consumer);
    server.stop();
}

void logFloods(const std::string& binary) {
    {
        const uint16_t in = freePort();
        Server server({binary, "--inServer", std::to_string(in)});
        server.waitFor("inServer(" + std::to_string(in) + ") started");
        const size_t before = server.lineCount();
        const double cpuBefore = cpuSeconds(server);
        const int feeder = connectTo(in);
        const std::string megabyte(1 << 20, 'x');
        for (int i = 0; i < 100; ++i) {
            sendAll(feeder, megabyte);
        }
        sendAll(feeder, "\n");
        sleepSeconds(3);
        std::printf(
            "a 100 MB line without a line feed: %zu log lines (%zu \"too big string\"), %.1f MB of log, "
            "%.2f s of CPU\n",
            server.lineCount() - before, server.linesWith("too big string"),
            static_cast<double>(server.logBytes()) / 1e6, cpuSeconds(server) - cpuBefore);
        std::fflush(stdout);
        close(feeder);
        server.stop();
    }
    {
        const uint16_t in = freePort();
        Server server(
            {binary, "--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(freePort())});
        server.waitFor("inServer(" + std::to_string(in) + ") started");
        const size_t before = server.lineCount();
        const double cpuBefore = cpuSeconds(server);
        const auto end = Clock::now() + std::chrono::seconds(5);
        size_t connections = 0;
        while (Clock::now() < end) {
            close(connectTo(in));
            ++connections;
        }
        sleepSeconds(2);
        std::printf("%zu connections in 5 s (%.0f a second): %zu log lines, %.1f MB of log, %.2f s of CPU\n",
                    connections, static_cast<double>(connections) / 5, server.lineCount() - before,
                    static_cast<double>(server.logBytes()) / 1e6, cpuSeconds(server) - cpuBefore);
        std::fflush(stdout);
        server.stop();
    }
    // A new connection for each overlong text line, then random bytes on each new connection:
    // what a minute of either writes to the log.
    const auto connectionPerBurst = [&binary](const char* what, const auto& burst) {
        const uint16_t in = freePort();
        Server server(
            {binary, "--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(freePort())});
        server.waitFor("inServer(" + std::to_string(in) + ") started");
        const size_t linesBefore = server.lineCount();
        const size_t bytesBefore = server.logBytes();
        const auto end = Clock::now() + std::chrono::seconds(60);
        size_t connections = 0;
        while (Clock::now() < end) {
            // Closed with a reset, as an attacker would: no port is held in TIME_WAIT.
            const int fd = connectTo(in);
            const std::string bytes = burst();
            if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) > 0) {
                ++connections;
            }
            const linger reset{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            close(fd);
        }
        sleepSeconds(2);
        std::printf("%s, %zu connections in 60 s: %zu log lines, %.1f KB of log\n", what, connections,
                    server.lineCount() - linesBefore,
                    static_cast<double>(server.logBytes() - bytesBefore) / 1e3);
        std::fflush(stdout);
        server.stop();
    };
    const std::string overlong = "*" + std::string(300, '8') + ";\n";
    connectionPerBurst("an overlong AVR line per connection", [&] { return overlong; });
    std::mt19937 random(38);
    connectionPerBurst("4 KB of random bytes per connection", [&] {
        std::string bytes(4096, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        return bytes;
    });
    {
        const uint16_t udp = freePort();
        Server server({binary, "--inServerUdp", std::to_string(udp)});
        server.waitFor("inServerUdp(" + std::to_string(udp) + ") started");
        const size_t before = server.lineCount();
        const double cpuBefore = cpuSeconds(server);
        std::vector<int> senders;
        for (int i = 0; i < 7000; ++i) {
            senders.push_back(socket(AF_INET, SOCK_DGRAM, 0));
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(udp);
        const std::string line = "*8D4840D6202CC371C32CE0576098;\r\n";
        const auto begin = Clock::now();
        size_t datagrams = 0;
        while (Clock::now() - begin < std::chrono::seconds(15)) {
            for (const int fd : senders) {
                sendto(fd, line.data(), line.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                       sizeof address);
                ++datagrams;
            }
        }
        sleepSeconds(2);
        const double cpu = cpuSeconds(server) - cpuBefore;
        std::printf(
            "%zu datagrams from 7000 ports in 15 s: %zu log lines, %.1f MB of log, %.2f s of CPU (%.0f%% of "
            "a core)\n",
            datagrams, server.lineCount() - before, static_cast<double>(server.logBytes()) / 1e6, cpu,
            100 * cpu / 17);
        std::fflush(stdout);
        for (const int fd : senders) {
            close(fd);
        }
        server.stop();
    }
}

// The web port's password in the cases that set one, right and wrong.
const std::string rightPassword = "Authorization: Basic YWRtaW46cHc=";  // admin:pw
const std::string wrongPassword = "Authorization: Basic YWRtaW46cHg=";  // admin:px

std::string countersRequest(const std::vector<std::string>& headerLines = {}) {
    return vantrel::test::jsonRequest(R"({"req":"getStats","data":{"statsType":"counters"}})", headerLines);
}

// The epoch of a flights reply; "0" when it has none.
std::string epochOf(const std::string& body) {
    const size_t at = body.find("\"epoch\":");
    if (at == std::string::npos) {
        return "0";
    }
    const size_t begin = at + 8;
    const size_t end = body.find_first_not_of("0123456789", begin);
    return end == begin ? "0" : body.substr(begin, end - begin);
}

// The program with the web and weather ports (the web port with the password admin:pw when
// withPassword is set) and 50,000 made-up aircraft in its table, as anyone who reaches the feed
// port can put there: all at once, or the part `silent` first, left silent until it has settled
// (hidden, its values aged), then the rest.
struct WebPorts {
    uint16_t web = freePort();
    uint16_t weather = freePort();
    uint16_t in = freePort();
};

struct SilentPart {
    size_t aircraft = 0;
    // Filled in: the table's first serial after the silent part, as a poll's "id".
    std::string idBeforeRest;
};

std::unique_ptr<Server> startWithFullTable(const std::string& binary, const WebPorts& ports,
                                           bool withPassword, SilentPart* silent = nullptr) {
    std::vector<std::string> arguments{binary,
                                       "--web",
                                       std::to_string(ports.web),
                                       "--inServer",
                                       std::to_string(ports.in),
                                       "--quorvex",
                                       std::to_string(ports.weather) + ":wx:ST1"};
    std::vector<std::string> headerLines;
    if (withPassword) {
        arguments.insert(arguments.end(), {"--web-auth", "admin:pw"});
        headerLines.push_back(rightPassword);
    }
    auto server = std::make_unique<Server>(arguments);
    server->waitFor("inServer(" + std::to_string(ports.in) + ") started");
    // Each address is taken for an aircraft's once it has sent a few clean frames.
    std::mt19937 random(50);
    const auto feed = [&](size_t aircraft) {
        const std::string wire = floodFrames(random, aircraft);
        const int feeder = connectTo(ports.in);
        for (int round = 0; round < 8; ++round) {
            sendAll(feeder, wire);
        }
        sleepSeconds(3);
        close(feeder);
    };
    const auto wholeView = [&ports, &headerLines] {
        HttpTestClient client;
        client.connect(ports.web);
        return client.exchange(vantrel::test::jsonRequest(
            R"({"req":"getStats","data":{"statsType":"flights","id":0}})", headerLines));
    };
    const size_t silentAircraft = silent != nullptr ? silent->aircraft : 0;
    if (silentAircraft != 0) {
        feed(silentAircraft);
        // Settled, once a read has ticked the table: that read's epoch is the serial of their last
        // change, and the rest's first message comes after it.
        sleepSeconds(70);
        const auto settled = wholeView();
        if (!settled) {
            fail("the flights view was not answered");
        }
        silent->idBeforeRest = std::to_string(std::stoull(epochOf(settled->body)) + 1);
    }
    feed(50000 - silentAircraft);
    const auto flights = wholeView();
    HttpTestClient weather;
    weather.connect(ports.weather);
    const auto asked = Clock::now();
    const auto table = weather.exchange(vantrel::test::httpRequest("GET", "/wx"));
    std::printf("the flights view since 0: %.1f MB; the weather table: %.1f MB in %.0f ms\n",
                flights ? static_cast<double>(flights->body.size()) / 1e6 : 0.0,
                table ? static_cast<double>(table->body.size()) / 1e6 : 0.0,
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    return server;
}

using Attackers = vantrel::test::HostileHttpGroups;

// 64 connections from each of four addresses, a byte of a trickled body every 5 s.
Attackers fromFourAddresses(uint16_t port, HostileHttpClients::Kind kind, const std::string& request) {
    return vantrel::test::fromFourAddresses(port, 64, kind, {std::chrono::seconds(5), request, {}});
}

// What a browser got during an attack: 25 fresh requests, each on a new connection, and the same
// requests on one kept-alive connection (opened again when the program closed it), spread over
// the attack's 30 s; and the program's resident memory at its peak.
struct AttackFigures {
    size_t freshServed = 0;
    size_t steadyServed = 0;
    size_t asked = 0;
    long peakKb = 0;
};

AttackFigures browseDuringTheAttack(const Server& server, uint16_t port, const std::string& request) {
    constexpr int rounds = 25;
    constexpr auto attack = std::chrono::seconds(30);
    AttackFigures figures;
    HttpTestClient steady;
    bool connected = false;
    const auto begin = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_until(begin + attack * (round + 1) / rounds);
        HttpTestClient fresh;
        const auto answer =
            fresh.tcp().connect(port, std::chrono::seconds(1)) ? fresh.exchange(request) : std::nullopt;
        figures.freshServed += answer && answer->status == 200;
        if (!connected) {
            steady = HttpTestClient();
            connected = steady.tcp().connect(port, std::chrono::seconds(1));
        }
        const auto reply = connected ? steady.exchange(request) : std::nullopt;
        connected = reply && reply->status == 200;
        figures.steadyServed += connected;
        ++figures.asked;
        figures.peakKb = std::max(figures.peakKb, server.rssKb());
    }
    return figures;
}

void trickledBodies(const std::string& binary) {
    const WebPorts ports;
    const auto server = startWithFullTable(binary, ports, false);
    const long idleKb = server->rssKb();
    const struct {
        const char* name;
        uint16_t port;
        std::string request;
    } targets[] = {
        {"web port, POST /json", ports.web, countersRequest()},
        {"weather port, GET /wx", ports.weather, vantrel::test::httpRequest("GET", "/wx")},
    };
    for (const auto& target : targets) {
        const Attackers attackers =
            fromFourAddresses(target.port, HostileHttpClients::Kind::slowBody, target.request);
        sleepSeconds(2);
        const AttackFigures figures = browseDuringTheAttack(*server, target.port, target.request);
        std::printf(
            "trickled bodies from 4 x 64 connections, %s: %zu of %zu fresh requests served, a kept-alive "
            "browser %zu of %zu; RSS %.1f MB with 50,000 aircraft, %+.1f MB at the peak; %zu attacking "
            "connections made\n",
            target.name, figures.freshServed, figures.asked, figures.steadyServed, figures.asked, mb(idleKb),
            mb(figures.peakKb - idleKb), vantrel::test::connectionsOf(attackers));
        std::fflush(stdout);
    }
    server->stop();
}

void wrongPasswords(const std::string& binary) {
    const WebPorts ports;
    const auto server = startWithFullTable(binary, ports, true);
    const long idleKb = server->rssKb();
    const std::string guess = vantrel::test::httpRequest("GET", "/", {}, {wrongPassword});
    const Attackers attackers = fromFourAddresses(ports.web, HostileHttpClients::Kind::repeat, guess);
    sleepSeconds(2);
    std::vector<size_t> answeredBefore;
    for (const auto& clients : attackers) {
        answeredBefore.push_back(clients->replies());
    }
    const auto begin = Clock::now();
    const AttackFigures figures = browseDuringTheAttack(*server, ports.web, countersRequest({rightPassword}));
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    double fewest = 1e9, most = 0;
    for (size_t i = 0; i < attackers.size(); ++i) {
        const double rate = static_cast<double>(attackers[i]->replies() - answeredBefore[i]) / seconds;
        fewest = std::min(fewest, rate);
        most = std::max(most, rate);
    }
    std::printf(
        "wrong passwords from 4 x 64 connections, web port: the right password served %zu of %zu fresh "
        "requests, a kept-alive browser %zu of %zu; guesses answered %.2f-%.2f a second per address; RSS "
        "%.1f MB with 50,000 aircraft, %+.1f MB at the peak; %zu attacking connections made\n",
        figures.freshServed, figures.asked, figures.steadyServed, figures.asked, fewest, most, mb(idleKb),
        mb(figures.peakKb - idleKb), vantrel::test::connectionsOf(attackers));
    std::fflush(stdout);
    server->stop();
}

std::string flightsRequest(const std::string& epoch, const std::string& more = {}) {
    return vantrel::test::jsonRequest(R"({"req":"getStats","data":{"statsType":"flights","id":)" + epoch + more +
                                      "}}");
}

// Ten browsers polling the flights view once a second for duration, each on a kept-alive
// connection from the whole table on: their replies' times, apart for the polls asked while
// `beside` was set.
struct PollFigures {
    std::vector<double> milliseconds;
    size_t failed = 0;

    double quantile(double q) {
        if (milliseconds.empty()) {
            return 0;
        }
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds[static_cast<size_t>(q * static_cast<double>(milliseconds.size() - 1))];
    }
};

struct PollRun {
    PollFigures alone;
    PollFigures beside;
    long peakKb = 0;
};

PollRun pollFor(const Server& server, uint16_t port, std::chrono::seconds duration, const std::atomic<bool>& beside) {
    PollRun run;
    std::mutex mutex;
    const auto end = Clock::now() + duration;
    std::vector<std::thread> pollers;
    for (int i = 0; i < 10; ++i) {
        pollers.emplace_back([&, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
            HttpTestClient browser;
            bool connected = false;
            std::string epoch = "0";
            for (auto next = Clock::now(); next < end; next += std::chrono::seconds(1)) {
                std::this_thread::sleep_until(next);
                const bool attacked = beside;
                const auto asked = Clock::now();
                if (!connected) {
                    browser = HttpTestClient();
                    connected = browser.tcp().connect(port, std::chrono::seconds(1));
                }
                const auto reply = connected ? browser.exchange(flightsRequest(epoch)) : std::nullopt;
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
                const bool served = reply && reply->status == 200;
                // A whole-table reply ends its connection: the next poll opens another.
                connected = served && reply->header("Connection") != "close";
                std::lock_guard lock(mutex);
                PollFigures& figures = attacked ? run.beside : run.alone;
                if (served) {
                    figures.milliseconds.push_back(ms);
                    epoch = epochOf(reply->body);
                } else {
                    ++figures.failed;
                    // Not from a literal, of which g++ 12 warns wrongly (-Wrestrict).
                    epoch = std::string(1, '0');
                }
            }
        });
    }
    while (Clock::now() < end) {
        run.peakKb = std::max(run.peakKb, server.rssKb());
        sleepSeconds(0.25);
    }
    for (std::thread& poller : pollers) {
        poller.join();
    }
    return run;
}

void reportPolls(const char* what, PollFigures& figures) {
    std::printf("  %s: %zu polls, median %.1f ms, 90th %.1f ms, 95th %.1f ms, slowest %.1f ms, %zu failed\n",
                what, figures.milliseconds.size(), figures.quantile(0.5), figures.quantile(0.9),
                figures.quantile(0.95), figures.quantile(1.0), figures.failed);
}

void wholeTables(const std::string& binary) {
    const WebPorts ports;
    const auto server = startWithFullTable(binary, ports, false);
    // The table settles first: its aircraft are hidden 20 s after their last message and their
    // values age within the minute, each a change of every record that the next polls carry. The
    // client that asks and leaves then runs in every other 5 s of a minute.
    sleepSeconds(70);
    const long idleKb = server->rssKb();
    std::atomic<bool> attacking{false};
    std::atomic<bool> stop{false};
    std::atomic<size_t> asks{0};
    std::thread looping([&] {
        std::mt19937 random(7);
        while (!stop) {
            if (!attacking) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            HttpTestClient client;
            if (client.tcp().connect(ports.web, std::chrono::seconds(1))) {
                char icao[16];
                std::snprintf(icao, sizeof icao, "%06X", static_cast<unsigned>(random() & 0xFFFFFF));
                client.send(flightsRequest("0", std::string(R"(,"tid":0,"icao":")") + icao + "\""));
                ++asks;
            }
        }
    });
    std::thread switcher([&] {
        for (int half = 0; half < 12 && !stop; ++half) {
            attacking = half % 2 == 1;
            sleepSeconds(5);
        }
        attacking = false;
    });
    PollRun run = pollFor(*server, ports.web, std::chrono::seconds(60), attacking);
    stop = true;
    switcher.join();
    looping.join();
    std::printf("ten browsers polling the flights view for a minute; RSS %.1f MB with 50,000 aircraft, %+.1f MB at "
                "the peak; the client asking for the whole table with a new aircraft and leaving asked %zu "
                "times\n",
                mb(idleKb), mb(run.peakKb - idleKb), asks.load());
    reportPolls("alone", run.alone);
    reportPolls("beside that client", run.beside);
    std::fflush(stdout);
    const struct {
        const char* name;
        uint16_t port;
        std::string attack;
        std::string fresh;
    } targets[] = {
        {"the flights view since 0, web port", ports.web, flightsRequest("0"), countersRequest()},
        {"the weather table, weather port", ports.weather, vantrel::test::httpRequest("GET", "/wx"),
         vantrel::test::httpRequest("GET", "/wx")},
    };
    for (const auto& target : targets) {
        const long beforeKb = server->rssKb();
        const Attackers attackers = vantrel::test::fromFourAddresses(
            target.port, 64, HostileHttpClients::Kind::neverRead, {std::chrono::seconds(1), target.attack, {}});
        sleepSeconds(2);
        const AttackFigures figures = browseDuringTheAttack(*server, target.port, target.fresh);
        size_t closed = 0;
        for (const auto& group : attackers) {
            closed += group->closedByProgram();
        }
        std::printf(
            "never-read replies from 4 x 64 connections, %s: %zu of %zu fresh requests served, a kept-alive "
            "browser %zu of %zu; RSS %.1f MB before, %+.1f MB at the peak; %zu attacking connections made, "
            "%zu closes seen by them\n",
            target.name, figures.freshServed, figures.asked, figures.steadyServed, figures.asked, mb(beforeKb),
            mb(figures.peakKb - beforeKb), vantrel::test::connectionsOf(attackers), closed);
        std::fflush(stdout);
    }
    server->stop();
}

std::unique_ptr<Server> startWithPassword(const std::string& binary, uint16_t web) {
    const uint16_t in = freePort();
    auto server = std::make_unique<Server>(std::vector<std::string>{
        binary, "--web", std::to_string(web), "--inServer", std::to_string(in), "--web-auth", "admin:pw"});
    server->waitFor("inServer(" + std::to_string(in) + ") started");
    return server;
}

void guessedLogins(const std::string& binary) {
    const std::string guess = vantrel::test::httpRequest("GET", "/", {}, {wrongPassword});
    {
        const uint16_t web = freePort();
        auto server = startWithPassword(binary, web);
        const auto begin = Clock::now();
        auto attackers =
            vantrel::test::fromFourAddresses(web, 64, HostileHttpClients::Kind::impatient,
                                             {std::chrono::seconds(2),
                                              guess,
                                              {},
                                              vantrel::test::httpRequest("GET", "/", {}, {rightPassword}),
                                              100});
        const AttackFigures figures = browseDuringTheAttack(*server, web, countersRequest({rightPassword}));
        size_t asked = 0, letIn = 0;
        for (const auto& group : attackers) {
            asked += group->requestsAsked();
            letIn += group->okReplies();
        }
        attackers.clear();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        server->stop();
        server->waitFor("Closed successfully");
        uint64_t checked = letIn;
        std::istringstream lines(server->allLines());
        for (std::string line; std::getline(lines, line);) {
            checked += vantrel::test::failedLoginsOf(line);
        }
        std::printf(
            "guesses from 4 x 64 connections that give a guess up after 2 s, one in 100 right, %.0f s: %zu "
            "of "
            "%zu right guesses let in; %.1f guesses checked a second per address (%zu asked); the user's "
            "right password served %zu of %zu fresh requests, a kept-alive browser %zu of %zu\n",
            seconds, letIn, asked / 100, static_cast<double>(checked) / 4 / seconds, asked,
            figures.freshServed, figures.asked, figures.steadyServed, figures.asked);
        std::fflush(stdout);
    }
    {
        const uint16_t web = freePort();
        auto server = startWithPassword(binary, web);
        HttpTestClient user;
        user.connect(web);
        const auto loggedIn = user.exchange(countersRequest({rightPassword}));
        HostileHttpClients attackers(web, 64, HostileHttpClients::Kind::impatient,
                                     {std::chrono::seconds(2), guess, "127.62.0.1", {}, 0, 1280, 1});
        sleepSeconds(3);
        // Meanwhile, every 3 s, the right password from an address never seen, given 5 s.
        constexpr int newcomers = 10;
        size_t newcomersServed = 0;
        std::thread newcomersThread([&] {
            const auto begin = Clock::now();
            for (int i = 0; i < newcomers; ++i) {
                std::this_thread::sleep_until(begin + std::chrono::seconds(3) * i);
                HttpTestClient newcomer;
                newcomer.tcp().setSourceAddress(static_cast<uint8_t>(2 + i));
                const auto reply = newcomer.connect(web) && newcomer.send(countersRequest({rightPassword}))
                                       ? newcomer.readReply(false, std::chrono::seconds(5))
                                       : std::nullopt;
                newcomersServed += reply && reply->status == 200;
            }
        });
        const AttackFigures figures = browseDuringTheAttack(*server, web, countersRequest({rightPassword}));
        newcomersThread.join();
        std::printf(
            "wrong guesses from 1,280 addresses in turn, a new connection for each, 64 at once, "
            "beside a user who logged in before (%s), for 30 s: the user's right password served %zu "
            "of %zu fresh requests, a kept-alive browser %zu of %zu; the right password from %d "
            "addresses never seen (one every 3 s) served %zu times (5 s each)\n",
            loggedIn && loggedIn->status == 200 ? "served" : "refused", figures.freshServed, figures.asked,
            figures.steadyServed, figures.asked, newcomers, newcomersServed);
        std::fflush(stdout);
    }
    const uint16_t web = freePort();
    auto server = startWithPassword(binary, web);
    const size_t linesBefore = server->linesWith("failed login");
    HostileHttpClients attackers(web, 64, HostileHttpClients::Kind::impatient,
                                 {std::chrono::seconds(2), guess, "127.61.0.1", {}, 0, 1100, 1});
    for (const int seconds : {10, 60}) {
        sleepSeconds(seconds == 10 ? 10 : 50);
        std::printf(
            "wrong guesses from 1,100 addresses in turn, a new connection for each, 64 at once, the first %d "
            "s: %.0f answered at once a second, %zu \"failed login\" lines\n",
            seconds, static_cast<double>(attackers.promptReplies()) / seconds,
            server->linesWith("failed login") - linesBefore);
        std::fflush(stdout);
    }
    server->stop();
}

// The reply times of ten browsers polling for a minute, alone and then beside 16 connections from
// 8 addresses that each ask for the flights view since an old "id", again and again; and how many
// fresh browsers are served meanwhile. The "id" lies just after the first of the 50,000 aircraft
// was heard, or with silentFirst, after that many aircraft heard and left silent before the rest.
void oldEpochPolls(const std::string& binary, size_t silentFirst) {
    const WebPorts ports;
    SilentPart silent{silentFirst, {}};
    const auto server = startWithFullTable(binary, ports, false, &silent);
    sleepSeconds(70);  // settled, as in tables
    // The first aircraft came at the first serials: an "id" of 10 lies just after it.
    const std::string oldId = silentFirst != 0 ? silent.idBeforeRest : "10";
    HttpTestClient sample;
    sample.connect(ports.web);
    const auto sampled = sample.exchange(flightsRequest(oldId));
    // A whole-table reply ends its connection; a poll read as asked keeps it.
    const bool sampledWhole = sampled && sampled->header("Connection") == "close";
    const long idleKb = server->rssKb();
    std::atomic<bool> attacking{false};
    std::atomic<bool> stop{false};
    std::atomic<size_t> answered{0};
    std::vector<std::thread> attackers;
    for (uint8_t address = 2; address <= 9; ++address) {
        for (int connection = 0; connection < 2; ++connection) {
            attackers.emplace_back([&, address] {
                const std::string request = vantrel::test::jsonRequest(
                    R"({"req":"getStats","data":{"statsType":"flights","id":)" + oldId + "}}",
                    {"Connection: close"});
                while (!stop) {
                    if (!attacking) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        continue;
                    }
                    vantrel::test::TcpTestClient client;
                    client.setSourceAddress(address);
                    if (client.connect(ports.web, std::chrono::seconds(1)) && client.send(request) &&
                        client.waitForClose(std::chrono::seconds(30))) {
                        ++answered;
                    }
                }
            });
        }
    }
    // Ten fresh browsers in the attack's 30 s, each on a new connection, each at its time.
    const auto begin = Clock::now();
    std::atomic<size_t> freshServed{0};
    std::vector<std::thread> fresh;
    for (int i = 0; i < 10; ++i) {
        fresh.emplace_back([&, i] {
            std::this_thread::sleep_until(begin + std::chrono::milliseconds(32000 + 2500 * i));
            HttpTestClient browser;
            const auto reply = browser.tcp().connect(ports.web, std::chrono::seconds(1))
                                   ? browser.exchange(flightsRequest("0"))
                                   : std::nullopt;
            freshServed += reply && reply->status == 200;
        });
    }
    std::thread switcher([&] {
        std::this_thread::sleep_until(begin + std::chrono::seconds(30));
        attacking = true;
    });
    PollRun run = pollFor(*server, ports.web, std::chrono::seconds(60), attacking);
    switcher.join();
    for (std::thread& browser : fresh) {
        browser.join();
    }
    stop = true;
    for (std::thread& attacker : attackers) {
        attacker.join();
    }
    std::printf(
        "ten browsers polling the flights view for a minute, in its second half beside 8 x 2 connections "
        "asking since \"id\":%s, after %zu silent aircraft (%.1f MB a reply, %s), answered %zu times; %zu of "
        "10 fresh browsers served; RSS %.1f MB with 50,000 aircraft, %+.1f MB at the peak\n",
        oldId.c_str(), silentFirst, sampled ? static_cast<double>(sampled->body.size()) / 1e6 : 0.0,
        sampledWhole ? "the whole-table reply" : "read as asked", answered.load(), freshServed.load(),
        mb(idleKb), mb(run.peakKb - idleKb));
    reportPolls("alone", run.alone);
    reportPolls("beside them", run.beside);
    std::fflush(stdout);
    server->stop();
}

// A client that reads its reply at a steady pace (kilobytes every 100 ms): what it got until the
// program closed the connection or `until` passed. Its receive buffer is 16 KB, so that its
// window opens in small steps as it reads, as on a real link; on loopback, with the system's
// buffer, the window opens in steps of the loopback's 64 KiB segments, and a client reading
// more slowly than 64 kB/s shows no progress for a second and more between them.
struct SteadyRead {
    std::string received;
    bool closed = false;
    double seconds = 0;
};

constexpr int steadyReceiveBuffer = 16 * 1024;

SteadyRead readSteadily(HttpTestClient& client, size_t bytesPerTick, Clock::time_point until) {
    SteadyRead read;
    const auto begin = Clock::now();
    for (auto next = begin; next < until && !client.tcp().peerClosed();
         next += std::chrono::milliseconds(100)) {
        std::this_thread::sleep_until(next);
        read.received += client.tcp().read(bytesPerTick, std::chrono::milliseconds(0));
    }
    read.closed = client.tcp().peerClosed();
    read.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    return read;
}

// The whole flights view, not compressed, read slowly with 50,000 aircraft: alone at 50 and at
// 20 kB/s, and at 50 kB/s with the table full of browsers idle between their polls (255 from
// 127.0.0.2-5, each asking every 10 s, connecting again when closed) while a new connection from
// 127.0.0.6 arrives every 2 s and stays.
void slowReader(const std::string& binary) {
    const struct {
        size_t bytesPerTick;
        bool fullTable;
    } setups[] = {{5000, false}, {2000, false}, {5000, true}};
    for (const auto& setup : setups) {
        const WebPorts ports;
        const auto server = startWithFullTable(binary, ports, false);
        std::atomic<bool> reading{true};
        std::thread browsers([&] {
            std::vector<HttpTestClient> clients(setup.fullTable ? 255 : 0);
            std::vector<bool> connected(clients.size(), false);
            for (auto round = Clock::now(); reading; round += std::chrono::seconds(10)) {
                for (size_t i = 0; i < clients.size() && reading; ++i) {
                    if (!connected[i]) {
                        clients[i] = HttpTestClient();
                        clients[i].tcp().setSourceAddress(static_cast<uint8_t>(2 + i % 4));
                        connected[i] = clients[i].tcp().connect(ports.web, std::chrono::seconds(1));
                    }
                    const auto reply = connected[i] ? clients[i].exchange(countersRequest()) : std::nullopt;
                    connected[i] = reply && reply->status == 200;
                }
                while (reading && Clock::now() < round + std::chrono::seconds(10)) {
                    sleepSeconds(0.1);
                }
            }
        });
        std::thread newcomers([&] {
            std::vector<HttpTestClient> kept;  // each stays, so that the next needs room again
            while (setup.fullTable && reading) {
                sleepSeconds(2);
                HttpTestClient& newcomer = kept.emplace_back();
                newcomer.tcp().setSourceAddress(6);
                if (newcomer.tcp().connect(ports.web, std::chrono::seconds(1))) {
                    newcomer.exchange(countersRequest());
                }
            }
        });
        sleepSeconds(setup.fullTable ? 5 : 0);
        HttpTestClient reader;
        reader.tcp().setReceiveBuffer(steadyReceiveBuffer);
        std::optional<vantrel::test::HttpReply> reply;
        SteadyRead read;
        if (reader.tcp().connect(ports.web, std::chrono::seconds(1)) && reader.send(flightsRequest("0"))) {
            read = readSteadily(reader, setup.bytesPerTick, Clock::now() + std::chrono::seconds(900));
            size_t consumed = 0;
            reply = vantrel::test::parseHttpReply(read.received, false, consumed);
        }
        reading = false;
        browsers.join();
        newcomers.join();
        std::printf(
            "the flights view read at %zu kB/s, %s: %.2f MB received in %.0f s, %s; %zu \"took nothing of "
            "its "
            "reply\" lines\n",
            setup.bytesPerTick / 100,
            setup.fullTable ? "the table full of browsers idle between polls, a new connection every 2 s"
                            : "alone",
            static_cast<double>(read.received.size()) / 1e6, read.seconds,
            reply         ? "whole"
            : read.closed ? "cut short by the program"
                          : "not ended",
            server->linesWith("took nothing"));
        std::fflush(stdout);
        server->stop();
    }
}

// Whether the rest of a reply, read at full speed until the program ends the connection, makes
// it whole: false when the program cut it short.
bool cameWhole(HttpTestClient& client, std::string received = {}) {
    received += client.tcp().readUntil([](const std::string&) { return false; }, std::chrono::seconds(20));
    size_t consumed = 0;
    return vantrel::test::parseHttpReply(received, false, consumed).has_value();
}

// Replies beyond the bound on unread replies, with 50,000 aircraft: two groups of 8 clients ask for
// the flights view (not compressed) a build apart and do not read (each group holds one text), a
// browser asks for the next build's and reads it at 50 kB/s, and one more client asks for the next
// and reads it at once. Who is closed shows afterwards, when everyone reads what is left: a
// connection the program closed has its reply cut short.
void unreadBound(const std::string& binary) {
    const WebPorts ports;
    const auto server = startWithFullTable(binary, ports, false);
    std::vector<std::unique_ptr<HttpTestClient>> notReading;
    for (int group = 0; group < 2; ++group) {
        for (int i = 0; i < 8; ++i) {
            notReading.push_back(std::make_unique<HttpTestClient>());
            notReading.back()->tcp().setReceiveBuffer(4096);
            if (!notReading.back()->tcp().connect(ports.web, std::chrono::seconds(1)) ||
                !notReading.back()->send(flightsRequest("0"))) {
                fail("a client that does not read could not ask");
            }
        }
        sleepSeconds(2);
    }
    HttpTestClient reader;
    reader.tcp().setReceiveBuffer(steadyReceiveBuffer);
    if (!reader.tcp().connect(ports.web, std::chrono::seconds(1)) || !reader.send(flightsRequest("0"))) {
        fail("the reader could not ask");
    }
    SteadyRead read;
    std::thread reading([&] { read = readSteadily(reader, 5000, Clock::now() + std::chrono::seconds(10)); });
    sleepSeconds(2);
    HttpTestClient newcomer;
    const auto reply = newcomer.tcp().connect(ports.web, std::chrono::seconds(1))
                           ? newcomer.exchange(flightsRequest("0"))
                           : std::nullopt;
    reading.join();
    const bool readerWhole = cameWhole(reader, read.received);
    size_t cut[2] = {0, 0};
    for (size_t i = 0; i < notReading.size(); ++i) {
        cut[i / 8] += !cameWhole(*notReading[i]);
    }
    std::printf(
        "unread replies beyond the bound: the reader's reply %s (%.2f MB read at 50 kB/s first); cut short: "
        "%zu "
        "of the first 8 clients that did not read, %zu of the second 8; the last client's reply %s\n",
        readerWhole ? "whole" : "cut short", static_cast<double>(read.received.size()) / 1e6, cut[0], cut[1],
        reply && reply->status == 200 ? "whole" : "lost");
    std::fflush(stdout);
    server->stop();
}

// 8 addresses x 64 connections ask for the flights view since 0 (not compressed) and never read,
// connecting again whenever closed, for a minute beside ten browsers polling once a second, with
// 50,000 settled aircraft: the browsers' polls lost and their times.
void shareOfTable(const std::string& binary) {
    const WebPorts ports;
    const auto server = startWithFullTable(binary, ports, false);
    sleepSeconds(70);  // the table settles, as in `tables`
    const Attackers attackers =
        vantrel::test::fromAddresses(8, ports.web, 64, HostileHttpClients::Kind::neverRead,
                                     {std::chrono::seconds(1), flightsRequest("0"), {}});
    sleepSeconds(5);
    const std::atomic<bool> beside{false};
    PollRun run = pollFor(*server, ports.web, std::chrono::seconds(60), beside);
    std::printf(
        "ten browsers polling for a minute beside 8 x 64 connections asking for the whole view and never "
        "reading: %zu polls, %zu lost, median %.1f ms, 95th %.1f ms, slowest %.1f ms; %zu attacking "
        "connections made, %zu refusal lines\n",
        run.alone.milliseconds.size(), run.alone.failed, run.alone.quantile(0.5), run.alone.quantile(0.95),
        run.alone.quantile(1.0), vantrel::test::connectionsOf(attackers), server->linesWith("ERROR"));
    std::fflush(stdout);
    server->stop();
}

// What the connections the program gives up leave in the kernel, with 50,000 aircraft: 32 clients
// (the system's receive buffer) ask for the flights view since 0, not compressed, and never read;
// then 32 that read 4 KB of it every 15 s. The program gives them up when they have taken nothing
// for 30 s (or earlier, beyond the bound on unread replies): 45 and 75 s after they asked, the
// closing sockets of the web port that still hold bytes to send, and those bytes.
void givenUpReplies(const std::string& binary) {
    const WebPorts ports;
    const auto server = startWithFullTable(binary, ports, false);
    const struct {
        const char* what;
        size_t bytesPerRead;  // every 15 s
    } kinds[] = {{"never reading", 0}, {"reading 4 KB every 15 s", 4096}};
    for (const auto& kind : kinds) {
        std::vector<std::unique_ptr<HttpTestClient>> clients;
        for (int i = 0; i < 32; ++i) {
            clients.push_back(std::make_unique<HttpTestClient>());
            if (!clients.back()->tcp().connect(ports.web, std::chrono::seconds(1)) ||
                !clients.back()->send(flightsRequest("0"))) {
                fail("a client could not ask for the flights view");
            }
        }
        const auto asked = Clock::now();
        for (int second = 15; second <= 75; second += 15) {
            std::this_thread::sleep_until(asked + std::chrono::seconds(second));
            for (const auto& client : clients) {
                if (kind.bytesPerRead != 0) {
                    client->tcp().read(kind.bytesPerRead, std::chrono::milliseconds(0));
                }
            }
            if (second == 45 || second == 75) {
                const auto held = vantrel::test::closingSendQueues(ports.web);
                std::printf(
                    "32 clients asking for the whole view, %s: %ds after they asked, %zu closing sockets "
                    "of the web port hold %.1f MB to send\n",
                    kind.what, second, held.sockets, static_cast<double>(held.bytes) / 1e6);
                std::fflush(stdout);
            }
        }
    }
    server->stop();
}

// The cases in the order they run.
struct Case {
    const char* name;
    void (*run)(const std::string& binary, int settleSeconds);
};
const Case allCases[] = {
    {"idle", [](const std::string& binary, int settleSeconds) { idleConnections(binary, settleSeconds); }},
    {"flood", [](const std::string& binary, int) { addressFlood(binary); }},
    {"logs", [](const std::string& binary, int) { logFloods(binary); }},
    {"trickle", [](const std::string& binary, int) { trickledBodies(binary); }},
    {"guess", [](const std::string& binary, int) { wrongPasswords(binary); }},
    {"tables", [](const std::string& binary, int) { wholeTables(binary); }},
    {"logins", [](const std::string& binary, int) { guessedLogins(binary); }},
    {"oldid",
     [](const std::string& binary, int) {
         oldEpochPolls(binary, 0);
         oldEpochPolls(binary, 15000);  // 30 %
     }},
    {"slow", [](const std::string& binary, int) { slowReader(binary); }},
    {"unread", [](const std::string& binary, int) { unreadBound(binary); }},
    {"share", [](const std::string& binary, int) { shareOfTable(binary); }},
    {"givenup", [](const std::string& binary, int) { givenUpReplies(binary); }},
};

}  // namespace

int main(int argc, char* argv[]) {
    std::string binary = VANTREL_BINARY;
    int settleSeconds = 70;
    std::set<std::string> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool known = std::any_of(std::begin(allCases), std::end(allCases),
                                       [&option](const Case& c) { return option == c.name; });
        if (option == "--binary" && i + 1 < argc) {
            binary = argv[++i];
        } else if (option == "--settle" && i + 1 < argc) {
            settleSeconds = std::max(6, std::atoi(argv[++i]));
        } else if (known) {
            cases.insert(option);
        } else {
            std::string usage = "usage: bench_hostile [--binary PATH] [--settle SECONDS]";
            for (const Case& c : allCases) {
                usage += std::string(" [") + c.name + "]";
            }
            std::fprintf(stderr, "%s\n", usage.c_str());
            return 1;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        std::printf("server: %s\n", binary.c_str());
        for (const Case& c : allCases) {
            if (cases.empty() || cases.count(c.name) != 0) {
                c.run(binary, settleSeconds);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_hostile: %s\n", error.what());
        return 1;
    }
    return 0;
}

// bench_hostile: the program under hostile use, on loopback, each case against a fresh program:
//   idle   N idle TCP connections opened on an inServer port (2,000 and 8,000; the program holds
//          at most 1,024 of them): resident memory before, while held, and after they close
//          (5 s after, and once the memory unused has been handed back, --settle seconds after);
//   flood  70,000 clean squitters with made-up addresses at once, then for 20 s 1,100 a second
//          beside a real feed of 30 aircraft: how many of the real aircraft reach a msg consumer;
//   logs   what peers make the program log: a 100 MB line without a line feed, connections
//          opened and closed as fast as one client can for 5 s, and UDP datagrams from 7,000
//          source ports for 15 s: log lines and bytes, and the program's CPU time; and for a minute
//          each, a new connection for every overlong AVR line and for every 4 KB of random bytes:
//          the log lines and bytes they make.
//
//   bench_hostile [--binary PATH] [--settle SECONDS] [idle] [flood] [logs]
//
// Without a case name every case runs. Figures, not checks: docs/benchmarks.md keeps them.
#include "bench/ServerProcess.h"
#include "core/CountryTable.h"
#include "tools/support/StreamGenerator.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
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

void idleConnections(const std::string& binary, int settleSeconds) {
    for (const int count : {2000, 8000}) {
        const uint16_t in = freePort();
        Server server(
            {binary, "--inServer", std::to_string(in), "--outServer", "beast:" + std::to_string(freePort())});
        server.waitFor("inServer(" + std::to_string(in) + ") started");
        sleepSeconds(1);
        const long idle = server.rssKb();
        std::vector<int> connections;
        for (int i = 0; i < count; ++i) {
            connections.push_back(connectTo(in));
        }
        sleepSeconds(3);
        const long held = server.rssKb();
        for (const int fd : connections) {
            close(fd);
        }
        sleepSeconds(5);
        const long soon = server.rssKb();
        sleepSeconds(settleSeconds - 5);
        const long settled = server.rssKb();
        std::printf(
            "idle %d connections: RSS idle %.1f MB, held %.1f MB, 5 s after closing %.1f MB, %d s after "
            "%.1f MB; %zu log lines\n",
            count, mb(idle), mb(held), mb(soon), settleSeconds, mb(settled), server.lineCount());
        std::fflush(stdout);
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

}  // namespace

int main(int argc, char* argv[]) {
    std::string binary = VANTREL_BINARY;
    int settleSeconds = 70;
    std::set<std::string> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--binary" && i + 1 < argc) {
            binary = argv[++i];
        } else if (option == "--settle" && i + 1 < argc) {
            settleSeconds = std::max(6, std::atoi(argv[++i]));
        } else if (option == "idle" || option == "flood" || option == "logs") {
            cases.insert(option);
        } else {
            std::fprintf(stderr,
                         "usage: bench_hostile [--binary PATH] [--settle SECONDS] [idle] [flood] [logs]\n");
            return 1;
        }
    }
    if (cases.empty()) {
        cases = {"idle", "flood", "logs"};
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        std::printf("server: %s\n", binary.c_str());
        if (cases.count("idle") != 0) {
            idleConnections(binary, settleSeconds);
        }
        if (cases.count("flood") != 0) {
            addressFlood(binary);
        }
        if (cases.count("logs") != 0) {
            logFloods(binary);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_hostile: %s\n", error.what());
        return 1;
    }
    return 0;
}

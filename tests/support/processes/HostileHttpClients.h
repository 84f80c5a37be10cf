// HostileHttpClients: sockets that hold a web port's connections the way an attacker does. Each
// connects to 127.0.0.1:port from its source address and then
//   - idle: sends nothing;
//   - slow: sends a request line and then one byte of a header every interval;
//   - slowBody: asks `request` and reads its reply, then sends `request`'s request line again with
//     "Content-Length: 60000" and one byte of that body every interval;
//   - repeat: asks `request` again and again, each as soon as the last reply has come (a wrong
//     password);
//   - neverRead: asks `request` with a small receive buffer and never reads the reply (it sees
//     the program's close, every interval, in the connection's state);
// and connects again at once whenever the program closes it. Runs on its own thread from
// construction to destruction; the counters are safe to read from any thread. An attacker with a
// few addresses is a group of them per address (fromFourAddresses).
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

struct HostileHttpOptions {
    std::chrono::milliseconds interval{2000};
    std::string request;               // slowBody, repeat and neverRead: the request asked
    std::string source = "127.0.0.1";  // the address the sockets connect from (any 127.x.y.z)
};

class HostileHttpClients {
  public:
    enum class Kind { idle, slow, slowBody, repeat, neverRead };
    using Options = HostileHttpOptions;

    HostileHttpClients(uint16_t port, size_t count, Kind kind, Options options = {});
    ~HostileHttpClients();
    HostileHttpClients(const HostileHttpClients&) = delete;
    HostileHttpClients& operator=(const HostileHttpClients&) = delete;

    // Connections made so far, how many of them the program has closed, and the whole replies
    // read.
    size_t connections() const { return connectionCount.load(); }
    size_t closedByProgram() const { return closeCount.load(); }
    size_t replies() const { return replyCount.load(); }

  private:
    struct Socket;

    boost::asio::io_context io;
    std::vector<std::shared_ptr<Socket>> sockets;
    std::atomic<size_t> connectionCount{0};
    std::atomic<size_t> closeCount{0};
    std::atomic<size_t> replyCount{0};
    std::thread thread;
};

// Groups of such sockets, as an attacker with a few addresses of one machine has them.
using HostileHttpGroups = std::vector<std::unique_ptr<HostileHttpClients>>;
// countEach sockets from each of four addresses (127.0.60.2 to 127.0.60.5), options.source
// aside: 64 each keep within every per-peer cap and fill the web server's 256.
HostileHttpGroups fromFourAddresses(uint16_t port, size_t countEach, HostileHttpClients::Kind kind,
                                    HostileHttpOptions options);
// The counters of all the groups together.
size_t connectionsOf(const HostileHttpGroups& groups);
size_t repliesTo(const HostileHttpGroups& groups);

}  // namespace vantrel::test

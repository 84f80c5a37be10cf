// HostileHttpClients: sockets that hold a web port's connections the way an attacker does. Each
// connects to 127.0.0.1:port from its source address and then
//   - idle: sends nothing;
//   - slow: sends a request line and then one byte of a header every interval;
//   - slowBody: asks `request` and reads its reply, then sends `request`'s request line again with
//     "Content-Length: 60000" and one byte of that body every interval;
//   - repeat: asks `request` again and again, each as soon as the last reply has come (a wrong
//     password), every alternateEvery-th request of the group `alternate` instead (a right one);
//   - impatient: asks as repeat, but gives a request up when its reply has not come within
//     interval: closes the connection and asks the next one on a new connection (an attacker
//     that does not wait for answers held back);
//   - neverRead: asks `request` with a small receive buffer and never reads the reply (it sees
//     the program's close, every interval, in the connection's state);
// and connects again at once whenever the program closes it (repeat and impatient also after
// requestsPerConnection replies, when set), from the next of its `sources` addresses (one after
// the other from `source` on: an attacker with many addresses). Runs on its own thread from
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
    std::string request;               // all but idle and slow: the request asked
    std::string source = "127.0.0.1";  // the address the sockets connect from (any 127.x.y.z)
    // repeat, impatient: asked instead of `request` every alternateEvery-th time (0: never).
    std::string alternate{};
    size_t alternateEvery = 0;
    uint32_t sources = 1;              // the addresses from `source` on that connections come from
    size_t requestsPerConnection = 0;  // repeat, impatient: a new connection after this many replies
};

class HostileHttpClients {
  public:
    enum class Kind { idle, slow, slowBody, repeat, impatient, neverRead };
    using Options = HostileHttpOptions;

    HostileHttpClients(uint16_t port, size_t count, Kind kind, Options options = {});
    ~HostileHttpClients();
    HostileHttpClients(const HostileHttpClients&) = delete;
    HostileHttpClients& operator=(const HostileHttpClients&) = delete;

    // Connections made so far, how many of them the program has closed, the requests that repeat
    // and impatient have asked, and the whole replies read: all, those with status 200, and those
    // that came within promptTime of their request.
    static constexpr std::chrono::milliseconds promptTime{500};
    size_t connections() const { return connectionCount.load(); }
    size_t requestsAsked() const { return askedCount.load(); }
    size_t closedByProgram() const { return closeCount.load(); }
    size_t replies() const { return replyCount.load(); }
    size_t okReplies() const { return okCount.load(); }
    size_t promptReplies() const { return promptCount.load(); }

  private:
    struct Socket;

    boost::asio::io_context io;
    std::vector<std::shared_ptr<Socket>> sockets;
    std::atomic<size_t> connectionCount{0};
    std::atomic<size_t> closeCount{0};
    std::atomic<size_t> replyCount{0};
    std::atomic<size_t> okCount{0};
    std::atomic<size_t> promptCount{0};
    std::atomic<size_t> askedCount{0};
    uint32_t nextSource = 0;  // the next connection's address, from options.source (its thread only)
    std::thread thread;
};

// Groups of such sockets, as an attacker with a few addresses of one machine has them.
using HostileHttpGroups = std::vector<std::unique_ptr<HostileHttpClients>>;
// countEach sockets from each of `addresses` addresses (127.0.60.2, 127.0.60.3, ...),
// options.source aside.
HostileHttpGroups fromAddresses(size_t addresses, uint16_t port, size_t countEach,
                                HostileHttpClients::Kind kind, HostileHttpOptions options);
// The same from four addresses (127.0.60.2 to 127.0.60.5): 64 each keep within every per-peer cap
// and fill the web server's 256.
HostileHttpGroups fromFourAddresses(uint16_t port, size_t countEach, HostileHttpClients::Kind kind,
                                    HostileHttpOptions options);
// The counters of all the groups together.
size_t connectionsOf(const HostileHttpGroups& groups);
size_t repliesTo(const HostileHttpGroups& groups);

}  // namespace vantrel::test

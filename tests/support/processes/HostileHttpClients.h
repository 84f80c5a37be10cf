// HostileHttpClients: sockets that hold a web port's connections the way an attacker does. Each
// connects to 127.0.0.1:port and then sends nothing (idle), or a request line and then one byte
// of a header every interval (slow), and connects again at once whenever the program closes it.
// Runs on its own thread from construction to destruction; the counters are safe to read from
// any thread.
#pragma once

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace vantrel::test {

class HostileHttpClients {
  public:
    enum class Kind { idle, slow };

    HostileHttpClients(uint16_t port, size_t count, Kind kind,
                       std::chrono::milliseconds interval = std::chrono::milliseconds(2000));
    ~HostileHttpClients();
    HostileHttpClients(const HostileHttpClients&) = delete;
    HostileHttpClients& operator=(const HostileHttpClients&) = delete;

    // Connections made so far, and how many of them the program has closed.
    size_t connections() const { return connectionCount.load(); }
    size_t closedByProgram() const { return closeCount.load(); }

  private:
    struct Socket;

    boost::asio::io_context io;
    std::vector<std::shared_ptr<Socket>> sockets;
    std::atomic<size_t> connectionCount{0};
    std::atomic<size_t> closeCount{0};
    std::thread thread;
};

}  // namespace vantrel::test

// UdpTestSocket: a small UDP socket for tests, bound to 127.0.0.1 on a port the kernel picks. It
// sends datagrams to a loopback port and receives them with a deadline (or without waiting, for
// tests that run an I/O loop in the same thread). Datagrams are held in std::string (binary
// safe). Used by one test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::test {

class UdpTestSocket {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    UdpTestSocket();
    ~UdpTestSocket();
    UdpTestSocket(const UdpTestSocket&) = delete;
    UdpTestSocket& operator=(const UdpTestSocket&) = delete;

    // The local port: where datagrams for this socket go, and the sender port they carry.
    uint16_t port() const { return localPort; }

    // Sends one datagram to 127.0.0.1:port; false on failure.
    bool sendTo(uint16_t port, const std::string& bytes);

    // The next datagram, waiting for it until the deadline; nullopt at the deadline.
    std::optional<std::string> receive(std::chrono::milliseconds timeout = defaultTimeout);
    // The next datagram when one is waiting, else nullopt at once.
    std::optional<std::string> tryReceive() { return receive(std::chrono::milliseconds(0)); }

  private:
    int fd = -1;
    uint16_t localPort = 0;
};

}  // namespace vantrel::test

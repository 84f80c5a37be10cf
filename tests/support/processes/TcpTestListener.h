// TcpTestListener: a small blocking TCP listener on 127.0.0.1 for end-to-end tests of the
// connections the program opens itself: it accepts one connection at a time into a
// TcpTestClient, with a deadline. A listener with a backlog of 0 and one connection that is never
// accepted makes further connects hang (the kernel drops their SYNs). Used by one test thread.
#pragma once

#include "tests/support/processes/TcpTestClient.h"

#include <chrono>
#include <cstdint>

namespace vantrel::test {

class TcpTestListener {
  public:
    // Listens on the port (0: one the kernel picks) with the backlog; throws when it cannot.
    explicit TcpTestListener(uint16_t port = 0, int backlog = 16);
    ~TcpTestListener();
    TcpTestListener(const TcpTestListener&) = delete;
    TcpTestListener& operator=(const TcpTestListener&) = delete;

    uint16_t port() const { return boundPort; }

    // Waits for the next connection until the deadline; true with the connection in `client`.
    bool accept(TcpTestClient& client, std::chrono::milliseconds timeout = TcpTestClient::defaultTimeout);

  private:
    int fd = -1;
    uint16_t boundPort = 0;
};

}  // namespace vantrel::test

// closingSendQueues: what the kernel still holds to send on the TCP sockets of a local port whose
// sending side has been closed, the connection closed or shut down (FIN-WAIT-1, CLOSING,
// LAST-ACK): how many of them hold bytes and how many bytes, read from /proc/net/tcp and
// /proc/net/tcp6. What the connections a server has closed leave behind in the kernel, for tests
// and benchmarks. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::test {

struct ClosingSendQueues {
    size_t sockets = 0;  // closing sockets of the port holding bytes to send
    size_t bytes = 0;    // the bytes they hold (their end of stream counts one until acknowledged)
};

ClosingSendQueues closingSendQueues(uint16_t localPort);

}  // namespace vantrel::test

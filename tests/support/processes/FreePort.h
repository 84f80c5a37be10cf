// Free loopback ports for tests: the kernel picks a port that is free at this moment (bind to
// port 0 on 127.0.0.1), and the socket is closed again so that the program under test can take
// it. Any thread.
#pragma once

#include <cstdint>

namespace vantrel::test {

uint16_t freeTcpPort();
uint16_t freeUdpPort();

}  // namespace vantrel::test

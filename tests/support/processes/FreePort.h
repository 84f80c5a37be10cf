// Free loopback ports for tests: a port below the kernel's ephemeral range that can be bound on
// 127.0.0.1 at this moment and that no other test process on this machine has been given. The
// probing socket is closed again so that the program under test can take the port; the port
// stays leased to this process until it exits, so tests running side by side never race for it.
// Any thread.
#pragma once

#include <cstdint>

namespace vantrel::test {

uint16_t freeTcpPort();
uint16_t freeUdpPort();

}  // namespace vantrel::test

#include "tests/support/processes/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

namespace vantrel::test {

namespace {

// Ports handed out come from below the kernel's ephemeral range (32768 and up), so that no
// outgoing connection of a test running beside this one can take the port as its source port
// between the probe and the program's bind.
constexpr uint16_t firstPort = 10000;
constexpr uint16_t portCount = 22000;

bool canBind(int type, uint16_t port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

uint16_t freePort(int type) {
    // A random start per call keeps tests that run side by side apart.
    static std::mutex mutex;
    static std::minstd_rand random(std::random_device{}());
    std::lock_guard lock(mutex);
    const uint32_t start = random() % portCount;
    for (uint32_t i = 0; i < portCount; ++i) {
        const auto port = static_cast<uint16_t>(firstPort + (start + i) % portCount);
        if (canBind(type, port)) {
            return port;
        }
    }
    throw std::runtime_error("no free port below the ephemeral range");
}

}  // namespace

uint16_t freeTcpPort() {
    return freePort(SOCK_STREAM);
}

uint16_t freeUdpPort() {
    return freePort(SOCK_DGRAM);
}

}  // namespace vantrel::test

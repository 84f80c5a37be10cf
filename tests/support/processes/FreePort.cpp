#include "tests/support/processes/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

namespace vantrel::test {

namespace {

// Ports handed out come from below the kernel's ephemeral range (32768 and up), so that no
// outgoing connection of a test running beside this one can take the port as its source port
// between the probe and the program's bind. The browser tests' harness takes its ports from
// below this range.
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

// The folder of the machine's port leases: one lock file per port, locked by the process that
// was given the port. The kernel drops the lock when that process exits, however it ends.
std::string leaseFolder() {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                         "/vantrel-test-ports-" + std::to_string(getuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("mkdir " + folder + ": " + std::strerror(errno));
    }
    return folder;
}

// Takes the lease of the port for the rest of this process's life; false if another test
// process (or this one) holds it. The descriptor is left open on purpose: closing it would end
// the lease.
bool lease(const std::string& folder, uint16_t port) {
    const std::string file = folder + "/" + std::to_string(port);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("open " + file + ": " + std::strerror(errno));
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;
}

uint16_t freePort(int type) {
    // A random start per call keeps tests that run side by side from probing the same ports.
    static std::mutex mutex;
    static std::minstd_rand random(std::random_device{}());
    static const std::string folder = leaseFolder();
    std::lock_guard lock(mutex);
    const uint32_t start = random() % portCount;
    for (uint32_t i = 0; i < portCount; ++i) {
        const auto port = static_cast<uint16_t>(firstPort + (start + i) % portCount);
        if (canBind(type, port) && lease(folder, port)) {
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

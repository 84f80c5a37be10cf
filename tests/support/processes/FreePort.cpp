#include "tests/support/processes/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vantrel::test {

namespace {

uint16_t freePort(int type) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int error = errno;
    close(fd);
    if (!ok) {
        throw std::runtime_error(std::string("bind: ") + std::strerror(error));
    }
    return ntohs(address.sin_port);
}

}  // namespace

uint16_t freeTcpPort() {
    return freePort(SOCK_STREAM);
}

uint16_t freeUdpPort() {
    return freePort(SOCK_DGRAM);
}

}  // namespace vantrel::test

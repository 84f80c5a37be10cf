#include "tests/support/processes/UdpTestSocket.h"

#include "tests/support/processes/PollReadable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace vantrel::test {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

UdpTestSocket::UdpTestSocket() {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is copied first because close may overwrite it.
        const int error = errno;
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error(std::string("udp test socket: ") + std::strerror(error));
    }
    localPort = ntohs(address.sin_port);
}

UdpTestSocket::~UdpTestSocket() {
    close(fd);
}

bool UdpTestSocket::sendTo(uint16_t port, const std::string& bytes) {
    const sockaddr_in address = loopback(port);
    const ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                             sizeof address);
    // A partial send counts as a failure.
    return n == static_cast<ssize_t>(bytes.size());
}

std::optional<std::string> UdpTestSocket::receive(std::chrono::milliseconds timeout) {
    // A zero result is taken as nothing readable by the deadline; a zero timeout makes this an
    // immediate check.
    if (pollReadable(fd, std::chrono::steady_clock::now() + timeout) == 0) {
        return std::nullopt;
    }
    // 65536 bytes holds any UDP payload, so recv never cuts a datagram short.
    std::vector<char> datagram(65536);
    const ssize_t n = recv(fd, datagram.data(), datagram.size(), 0);
    if (n < 0) {
        return std::nullopt;
    }
    return std::string(datagram.data(), static_cast<size_t>(n));
}

}  // namespace vantrel::test

/*
 * Binds a loopback socket on the given port, or on one the kernel picks, and reads the bound port
 * back. accept() polls until the deadline and hands each accepted descriptor to a TcpTestClient,
 * which owns it from then on.
 */
#include "tests/support/processes/TcpTestListener.h"

#include "tests/support/processes/PollReadable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vantrel::test {

TcpTestListener::TcpTestListener(uint16_t port, int backlog) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // errno is saved before close() can overwrite it.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string("listen: ") + std::strerror(error));
    }
    boundPort = ntohs(address.sin_port);
}

TcpTestListener::~TcpTestListener() {
    ::close(fd);
}

bool TcpTestListener::accept(TcpTestClient& client, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // pollReadable gives 0 at the deadline. EINTR, EAGAIN and ECONNABORTED (a connection dropped
    // before it was taken) wait again. Any other error gives false.
    while (pollReadable(fd, deadline) != 0) {
        const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            client.adopt(connection);
            return true;
        }
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            return false;
        }
    }
    return false;
}

}  // namespace vantrel::test

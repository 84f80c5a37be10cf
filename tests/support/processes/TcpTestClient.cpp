/*
 * Implements the test client on one socket descriptor. connect() and adopt() both drop any current
 * connection and clear `closedByPeer`. read() and readUntil() are loops over receiveSome(), which
 * takes at most one chunk after waitReadable() and marks `closedByPeer` at the end of the stream
 * or on an error. Once that mark is set, every read returns at once, until the next connect or
 * adopt.
 */
#include "tests/support/processes/TcpTestClient.h"

#include "tests/support/processes/PollReadable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vantrel::test {

TcpTestClient::~TcpTestClient() {
    close();
}

// Each attempt uses a new socket because a socket whose connect failed cannot be reused. With the
// default 5000 ms and 20 ms pauses, that is up to about 250 attempts.
bool TcpTestClient::connect(uint16_t port, std::chrono::milliseconds timeout) {
    close();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        if (receiveBuffer > 0) {
            // Set before connecting, because the buffer size has to be known when the connection
            // is set up.
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        if (sourceByte != 0) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            source.sin_addr.s_addr = htonl((INADDR_LOOPBACK & 0xFFFFFF00u) | sourceByte);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
                close();
                return false;
            }
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Clears a close seen on an earlier connection.
            closedByPeer = false;
            return true;
        }
        // close() sets fd to -1, so connected() is false whenever connect returns false.
        close();
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void TcpTestClient::adopt(int connectedFd) {
    close();
    fd = connectedFd;
    closedByPeer = false;
}

// Gives 0 when not connected or when getsockname fails.
uint16_t TcpTestClient::localPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

bool TcpTestClient::send(const std::string& bytes) {
    size_t sent = 0;
    while (fd >= 0 && sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    // Empty bytes give true only when connected.
    return fd >= 0;
}

bool TcpTestClient::waitReadable(std::chrono::steady_clock::time_point deadline) {
    // Any revents counts, including a hang-up or an error, so the next recv reports the end or the
    // error.
    return pollReadable(fd, deadline) != 0;
}

// The loop repeats only after EINTR; any other outcome returns after a single recv.
bool TcpTestClient::receiveSome(std::string& received, size_t limit,
                                std::chrono::steady_clock::time_point deadline) {
    char chunk[65536];
    while (fd >= 0 && !closedByPeer && waitReadable(deadline)) {
        // The chunk is capped by both the buffer and limit, so a read never takes more than was
        // asked.
        const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, limit), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            closedByPeer = true;
            return false;
        }
        received.append(chunk, static_cast<size_t>(n));
        return true;
    }
    return false;
}

std::string TcpTestClient::read(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    // The limit shrinks as bytes arrive: with count 10 and 4 held, the next chunk is capped at 6.
    while (received.size() < count && receiveSome(received, count - received.size(), deadline)) {
    }
    return received;
}

std::string TcpTestClient::readUntil(const std::function<bool(const std::string&)>& done,
                                     std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    // done first sees the empty string. Because chunks are capped only by the 64 KiB buffer, the
    // result can run past the point where done first held.
    while (!done(received) && receiveSome(received, SIZE_MAX, deadline)) {
    }
    return received;
}

// Returns true at once when a close was already seen. It returns false on a descriptor that is not
// open.
bool TcpTestClient::waitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char chunk[4096];
    while (fd >= 0 && !closedByPeer && waitReadable(deadline)) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            closedByPeer = true;
        }
    }
    return closedByPeer;
}

void TcpTestClient::shutdownSending() {
    // Only the sending side is ended; the descriptor stays open, so reads still work.
    if (fd >= 0) {
        ::shutdown(fd, SHUT_WR);
    }
}

// `closedByPeer` is left as it is, so peerClosed() still reports a close after this call.
void TcpTestClient::close() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace vantrel::test

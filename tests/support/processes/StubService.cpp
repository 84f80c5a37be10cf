#include "tests/support/processes/StubService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vantrel::test {

namespace {

// This also bounds how long the destructor waits for run(), a request delay or
// waitForClientClose() to notice `stopping`.
constexpr int tick = 20;  // milliseconds between looks at the stop flag

// Returns -1 on any failure, closing the socket it made.
int listenOn(sockaddr* address, socklen_t length) {
    const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int on = 1;
    // Lets the port be bound again while connections to an earlier listener on it are still
    // winding down.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (address->sa_family == AF_INET6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    if (bind(fd, address, length) != 0 || listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Matches only these two spellings, each preceded by a line break, and stoul skips the spaces
// before the number: "POST / HTTP/1.1\r\nContent-Length: 5" gives 5. It gives 0 when neither
// spelling appears.
size_t contentLength(const std::string& head) {
    const char* names[] = {"\r\nContent-Length:", "\r\ncontent-length:"};
    for (const char* name : names) {
        const size_t at = head.find(name);
        if (at != std::string::npos) {
            return std::stoul(head.substr(at + std::strlen(name)));
        }
    }
    return 0;
}

}  // namespace

// The SIGPIPE setting applies to the whole test process, not only to this stub.
StubService::StubService(const ServerCertificate* certificate, Reply reply) : reply_(std::move(reply)) {
    // A client that has gone must not end the test program with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (certificate != nullptr) {
        tls = SSL_CTX_new(TLS_server_method());
        if (tls == nullptr ||
            SSL_CTX_use_certificate_chain_file(tls, certificate->certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, certificate->keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            // The context is freed here because a constructor that throws never runs the
            // destructor.
            SSL_CTX_free(tls);
            throw std::runtime_error("stub service: the certificate cannot be used");
        }
    }
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // v4 has port 0, so the kernel picks one, and getsockname reads it back into v4 for port_.
    const int first = listenOn(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    socklen_t length = sizeof v4;
    if (first < 0 || getsockname(first, reinterpret_cast<sockaddr*>(&v4), &length) != 0) {
        SSL_CTX_free(tls);
        throw std::runtime_error(std::string("stub service: listen: ") + std::strerror(errno));
    }
    listeners.push_back(first);
    port_ = ntohs(v4.sin_port);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    v6.sin6_port = htons(port_);
    // When ::1 cannot take the same port, the stub stays on IPv4 only. Clients that resolve
    // localhost to ::1 reach it only when this second listener was made.
    if (const int second = listenOn(reinterpret_cast<sockaddr*>(&v6), sizeof v6); second >= 0) {
        listeners.push_back(second);
    }
    // Started last because run() reads `listeners` without the lock.
    thread = std::thread([this] { run(); });
}

StubService::~StubService() {
    // Set before join() because run() ends only when it sees the flag.
    stopping = true;
    thread.join();
    for (const int fd : listeners) {
        ::close(fd);
    }
    // Freed only after join(), when no serve() can still be using it.
    SSL_CTX_free(tls);
}

// serve() copies reply_ once the request has arrived, so the new reply applies to requests read
// after this call.
void StubService::setReply(Reply reply) {
    std::lock_guard lock(mutex);
    reply_ = std::move(reply);
}

// The copy is taken under the lock, so the caller gets a fixed snapshot.
std::vector<std::string> StubService::requests() const {
    std::lock_guard lock(mutex);
    return requests_;
}

std::vector<std::string> StubService::serverNames() const {
    std::lock_guard lock(mutex);
    return serverNames_;
}

size_t StubService::connections() const {
    std::lock_guard lock(mutex);
    return connections_;
}

size_t StubService::failedHandshakes() const {
    std::lock_guard lock(mutex);
    return failedHandshakes_;
}

size_t StubService::closedByClient() const {
    std::lock_guard lock(mutex);
    return closedByClient_;
}

// done is called without the lock because the getters it uses take the mutex themselves, and
// std::mutex cannot be locked twice by one thread. The deadline is checked only between calls, so
// the wait can run up to about 10 ms past it.
bool StubService::waitFor(const std::function<bool(const StubService&)>& done,
                          std::chrono::milliseconds timeout) const {
    // Woken by every change of the stub, and every 10 ms for conditions on other things.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done(*this)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::unique_lock lock(mutex);
        condition.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

bool StubService::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    return waitFor([count](const StubService& stub) { return stub.requests().size() >= count; }, timeout);
}

// notify_all runs after the lock is released, so a woken waiter can take the mutex at once.
void StubService::changed(const std::function<void()>& change) {
    {
        std::lock_guard lock(mutex);
        change();
    }
    condition.notify_all();
}

void StubService::run() {
    std::vector<pollfd> entries;
    for (const int fd : listeners) {
        entries.push_back({fd, POLLIN, 0});
    }
    while (!stopping) {
        // The tick timeout makes the loop look at `stopping` even when no client comes.
        if (poll(entries.data(), entries.size(), tick) <= 0) {
            continue;
        }
        for (const pollfd& entry : entries) {
            if ((entry.revents & POLLIN) == 0) {
                continue;
            }
            const int fd = accept4(entry.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Counted before any handshake, so connections() includes failed handshakes.
                changed([this] { ++connections_; });
                serve(fd);
                ::close(fd);
            }
        }
    }
}

void StubService::serve(int fd) {
    // Blocking reads and writes, each bounded, so that a client that stalls cannot hold the stub.
    const timeval limit{5, 0};
    // With these timeouts, a blocked read or write fails after 5 s instead of holding the thread.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = nullptr;
    if (tls != nullptr) {
        ssl = SSL_new(tls);
        SSL_set_fd(ssl, fd);
        // A failed handshake records no server name and no request, and the connection is closed
        // by run().
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            changed([this] { ++failedHandshakes_; });
            return;
        }
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        // The lambda runs inside changed() before ssl is freed, so the name is still valid when it
        // is copied.
        changed([&] { serverNames_.push_back(name == nullptr ? "" : name); });
    }
    // An empty request, from a failed read or a peer that left early, means that nothing is
    // recorded and no reply is sent.
    const std::string request = readRequest(fd, ssl);
    Reply reply;
    {
        std::lock_guard lock(mutex);
        // A local copy, so a setReply() during the delay does not change this answer.
        reply = reply_;
    }
    if (!request.empty()) {
        changed([&] { requests_.push_back(request); });
        const auto sendAt = std::chrono::steady_clock::now() + reply.delay;
        // The delay is slept in ticks so that the destructor is not held for the whole delay.
        while (!stopping && std::chrono::steady_clock::now() < sendAt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(tick));
        }
        writeAll(fd, ssl, reply.bytes);
        // On a plain connection, closeNotify behaves like withoutCloseNotify: nothing more is done
        // here, and run() closes the socket.
        if (reply.end == End::closeNotify && ssl != nullptr) {
            SSL_shutdown(ssl);
        } else if (reply.end == End::stayOpen && waitForClientClose(fd)) {
            changed([this] { ++closedByClient_; });
        }
    }
    SSL_free(ssl);
}

// The head's "Content-Length" is read again on each pass. With the blank line at offset 30 and a
// length of 5, at least 30+4+5 = 39 bytes are needed. Bytes beyond that, already received, stay in
// the result.
std::string StubService::readRequest(int fd, SSL* ssl) {
    std::string bytes;
    char room[4096];
    for (;;) {
        const size_t headEnd = bytes.find("\r\n\r\n");
        if (headEnd != std::string::npos &&
            bytes.size() >= headEnd + 4 + contentLength(bytes.substr(0, headEnd))) {
            return bytes;
        }
        const int received = ssl != nullptr ? SSL_read(ssl, room, sizeof room)
                                            : static_cast<int>(recv(fd, room, sizeof room, 0));
        // An end, an error or a 5 s timeout before the request is complete discards the partial
        // bytes.
        if (received <= 0) {
            return {};
        }
        bytes.append(room, static_cast<size_t>(received));
    }
}

// Stops silently at the first failed write, leaving the rest unsent.
void StubService::writeAll(int fd, SSL* ssl, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const int written =
            ssl != nullptr
                ? SSL_write(ssl, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                : static_cast<int>(send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
        if (written <= 0) {
            return;
        }
        sent += static_cast<size_t>(written);
    }
}

// Reads the socket directly and discards any bytes. An orderly end (0) or an error such as a reset
// counts as the client's close. EAGAIN comes from the SO_RCVTIMEO timeout and only continues the
// wait.
bool StubService::waitForClientClose(int fd) {
    while (!stopping) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, tick) > 0) {
            char room[4096];
            const ssize_t received = recv(fd, room, sizeof room, 0);
            if (received == 0 || (received < 0 && errno != EAGAIN && errno != EINTR)) {
                return true;
            }
        }
    }
    return false;
}

// Starts from the certificate environment and points each listed service at localhost on the
// stub's one port, for example VANTREL_TEST_METAR_HOST=localhost.
std::map<std::string, std::string> servicesEnvironment(const StubService& stub) {
    std::map<std::string, std::string> environment = TestCertificates::instance().environment();
    for (const char* service : {"AIRPORT_DATA", "METAR", "TAF", "NOTAM"}) {
        environment[std::string("VANTREL_TEST_") + service + "_HOST"] = "localhost";
    }
    environment["VANTREL_TEST_SERVICE_PORT"] = std::to_string(stub.port());
    return environment;
}

}  // namespace vantrel::test

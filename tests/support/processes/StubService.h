// StubService: a loopback web server that plays an outside service for tests of the clients and
// the api command: plain TCP, or TLS with a certificate of TestCertificates. It listens on
// 127.0.0.1 (and ::1 on the same port where it can), takes one connection at a time on its own
// thread, reads one request (the header block and a "Content-Length" body), keeps its bytes and
// the server name the client indicated, then answers with the reply set and ends the connection
// the way the reply says. Made and read by one test thread.
#pragma once

#include "tests/support/processes/TestCertificates.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace vantrel::test {

// What a stub sends after the request, and how it ends the connection.
struct StubReply {
    enum class End {
        closeNotify,         // TLS: the close notification, then the TCP close (plain: the close)
        withoutCloseNotify,  // the TCP close at once
        stayOpen,            // nothing more: the connection stays until the client closes it
    };
    std::string bytes;  // sent as they are, after the request and the delay
    End end = End::closeNotify;
    std::chrono::milliseconds delay{0};
};

class StubService {
  public:
    using Reply = StubReply;
    using End = StubReply::End;

    // certificate null: plain TCP.
    explicit StubService(const ServerCertificate* certificate = nullptr, Reply reply = {});
    ~StubService();
    StubService(const StubService&) = delete;
    StubService& operator=(const StubService&) = delete;

    uint16_t port() const { return port_; }
    // For the connections to come.
    void setReply(Reply reply);

    // The request bytes of every connection whose request arrived, in order.
    std::vector<std::string> requests() const;
    // The server name each TLS connection indicated ("" for none), in order of their handshakes.
    std::vector<std::string> serverNames() const;
    size_t connections() const;       // accepted
    size_t failedHandshakes() const;  // TLS handshakes the client broke off
    size_t closedByClient() const;    // stayOpen connections the client ended

    // Waits until the condition holds (on the stub or anything else), up to the deadline.
    bool waitFor(const std::function<bool(const StubService&)>& condition,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;
    bool waitForRequests(size_t count,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;

  private:
    void run();
    void serve(int fd);
    // The request: the header block and its "Content-Length" body; empty when none arrived.
    std::string readRequest(int fd, SSL* ssl);
    void writeAll(int fd, SSL* ssl, const std::string& bytes);
    // Until the client closes or the stub ends: true for the client.
    bool waitForClientClose(int fd);
    void changed(const std::function<void()>& change);

    SSL_CTX* tls = nullptr;
    std::vector<int> listeners;
    uint16_t port_ = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable condition;
    Reply reply_;
    std::vector<std::string> requests_;
    std::vector<std::string> serverNames_;
    size_t connections_ = 0;
    size_t failedHandshakes_ = 0;
    size_t closedByClient_ = 0;
};

// The environment that sends the program's outside-service requests to the stub (every service
// on localhost at the stub's port) and has it trust the test authority.
std::map<std::string, std::string> servicesEnvironment(const StubService& stub);

}  // namespace vantrel::test

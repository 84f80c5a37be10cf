// HttpTestClient: a blocking HTTP/1.1 client for tests of the web server. It sends raw request
// bytes (so tests can send broken, pipelined or oversized requests) and splits the replies off
// the byte stream one at a time, keeping each reply's exact bytes beside its parsed status,
// headers and body (a chunked body decoded). Used by one test thread.
#pragma once

#include "tests/support/processes/TcpTestClient.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

struct HttpReply {
    std::string raw;  // the reply's bytes as they arrived
    unsigned status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // decoded when chunked

    // The first header of that name (compared without regard to case).
    std::optional<std::string> header(const std::string& name) const;
};

// The bytes of a request: the request line, "Host", the extra header lines, "Content-Length"
// when there is a body, the empty line and the body.
std::string httpRequest(const std::string& method, const std::string& target, const std::string& body = {},
                        const std::vector<std::string>& headerLines = {});
// A POST of body to "/json".
std::string jsonRequest(const std::string& body, const std::vector<std::string>& headerLines = {});

class HttpTestClient {
  public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    bool connect(uint16_t port) { return client->connect(port); }
    bool send(const std::string& bytes) { return client->send(bytes); }
    // The next complete reply (one to a HEAD request has no body), or nullopt when the connection
    // closed or the deadline passed first.
    std::optional<HttpReply> readReply(bool headRequest = false,
                                       std::chrono::milliseconds timeout = defaultTimeout);
    // Sends the request and reads its reply.
    std::optional<HttpReply> exchange(const std::string& request, bool headRequest = false);
    // Waits until the server closes the connection; what arrives meanwhile is kept in unread().
    bool waitForClose(std::chrono::milliseconds timeout = defaultTimeout);
    const std::string& unread() const { return pending; }
    TcpTestClient& tcp() { return *client; }

  private:
    std::unique_ptr<TcpTestClient> client = std::make_unique<TcpTestClient>();
    std::string pending;
};

// Splits the first complete reply off bytes: its length in `consumed`; nullopt while incomplete.
std::optional<HttpReply> parseHttpReply(const std::string& bytes, bool headRequest, size_t& consumed);

}  // namespace vantrel::test

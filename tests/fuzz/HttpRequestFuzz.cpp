// Fuzz target: any bytes sent on one connection to the web server, as a client would: the kit's
// request parsing, limits and connection handling, then the routing (Basic authentication when
// the first byte's low bit is set, the embedded files, the JSON envelope with its nesting guard,
// a synchronous command and a reply completed on the poll events). The server runs in this
// thread, one short poll cycle at a time. The first byte's other seven bits cut the rest into
// pieces of that many bytes with one poll cycle of the server after each (0: all at
// once), so that headers, bodies, chunks and pipelined requests end anywhere in a read.
//
// Checked: after the client has sent everything and shut its side, the server answers what it
// could read and closes the connection within a bounded number of cycles; every reply starts
// with an HTTP/1.1 status line.
#include "FuzzCheck.h"
#include "http/BaseCommand.h"
#include "http/HttpKitServer.h"
#include "http/HttpResponse.h"
#include "http/HttpServer.h"

#include <boost/property_tree/ptree.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace vantrel;

class VersionCommand : public BaseCommand {
  public:
    const std::string& name() const override {
        static const std::string name = "ver";
        return name;
    }
    bool isAsync() const override { return false; }
    void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply) override {
        reply.put("ver", request.get<std::string>("data.statsType", "none"));
    }
};

// Completes its reply at once, so that the poll events write it.
class EchoCommand : public BaseCommand {
  public:
    const std::string& name() const override {
        static const std::string name = "echo";
        return name;
    }
    bool isAsync() const override { return true; }
    void executeAsync(const boost::property_tree::ptree& request, const std::shared_ptr<HttpRequest>&,
                      const std::shared_ptr<HttpResponse>& response) override {
        response->sendJson(request);
    }
};

struct Site {
    explicit Site(bool withCredentials) : server(&files), kit(server, "fuzz", limits()) {
        server.addCommand(std::make_shared<VersionCommand>());
        server.addCommand(std::make_shared<EchoCommand>());
        if (withCredentials) {
            server.setCredentials("admin:pw");
        }
        FUZZ_CHECK(!kit.setListeningPort(0));
    }
    static HttpKitLimits limits() {
        HttpKitLimits limits;
        limits.idleTimeout = std::chrono::milliseconds(50);
        limits.lingerTime = std::chrono::milliseconds(20);
        return limits;
    }

    WebFileTable files{{"index.html", {"index.html", "<html></html>"}},
                       {"js/app.js", {"js/app.js", "var a;"}}};
    HttpServer server;
    HttpKitServer kit;
};

// The two servers, made at the first input (the log set-up comes first) and kept for the run:
// without credentials (low bit of the first byte clear) and with them.
Site& siteFor(uint8_t selector) {
    static Site* const open = new Site(false);
    static Site* const guarded = new Site(true);
    return (selector & 1) != 0 ? *guarded : *open;
}

int connectTo(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    FUZZ_CHECK(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int result = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINTR) {
        // libFuzzer's timeout alarm broke into the connect, which goes on: wait for its end.
        pollfd entry{fd, POLLOUT, 0};
        while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        int error = 0;
        socklen_t length = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        result = error;
    }
    FUZZ_CHECK(result == 0);
    return fd;
}

// Reads what is there; false once the server has closed.
bool readOpen(int fd, std::string& received) {
    char chunk[65536];
    for (;;) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            received.append(chunk, static_cast<size_t>(n));
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    Site& site = siteFor(data[0]);
    const size_t piece = data[0] >> 1;
    const int fd = connectTo(site.kit.listeningPort());
    std::string received;
    size_t sent = 0;
    bool open = true;
    while (open && sent < size - 1) {
        const size_t length = piece == 0 ? size - 1 - sent : std::min(piece, size - 1 - sent);
        const ssize_t n = send(fd, data + 1 + sent, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the server closed early (a refused request)
        }
        sent += static_cast<size_t>(n);
        if (piece != 0) {
            site.kit.poll(std::chrono::microseconds(100));
            open = readOpen(fd, received);
        }
    }
    shutdown(fd, SHUT_WR);
    for (int cycle = 0; open && cycle < 10000; ++cycle) {
        site.kit.poll(std::chrono::microseconds(100));
        open = readOpen(fd, received);
    }
    FUZZ_CHECK(!open);
    FUZZ_CHECK(received.empty() || received.compare(0, 9, "HTTP/1.1 ") == 0);
    close(fd);
    site.kit.poll(std::chrono::microseconds(100));
    return 0;
}

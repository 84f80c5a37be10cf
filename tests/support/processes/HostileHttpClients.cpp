#include "tests/support/processes/HostileHttpClients.h"

#include "tests/support/processes/HttpTestClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace vantrel::test {

namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto retryDelay = 10ms;  // after a refused connect, not to spin

// The request line of request, again, with a body of 60,000 bytes still to come.
std::string trickledHeader(const std::string& request) {
    return request.substr(0, request.find("\r\n")) + "\r\nHost: x\r\nContent-Length: 60000\r\n\r\n";
}

}  // namespace

// One socket's round: connect, hold (sending now and then when slow), connect again once closed.
struct HostileHttpClients::Socket : std::enable_shared_from_this<Socket> {
    Socket(HostileHttpClients& owner, uint16_t port, Kind kind, const Options& options)
        : owner(owner),
          endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
          firstSource(boost::asio::ip::make_address_v4(options.source).to_uint()),
          sources(std::max<uint32_t>(options.sources, 1)),
          kind(kind),
          interval(options.interval),
          request(options.request),
          alternate(options.alternate),
          alternateEvery(options.alternateEvery),
          requestsPerConnection(options.requestsPerConnection),
          socket(owner.io),
          timer(owner.io) {}

    void connect() {
        socket = tcp::socket(owner.io);
        received.clear();
        repliesOnConnection = 0;
        trickling = false;
        boost::system::error_code ec;
        socket.open(tcp::v4(), ec);
        if (!ec) {
            // The port is chosen at the connect, so that thousands of connections from one
            // address do not run out of ports.
            const int on = 1;
            ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
            // A port one of them leaves waiting after its close keeps no server from listening on it.
            socket.set_option(tcp::socket::reuse_address(true), ec);
        }
        if (!ec && kind == Kind::neverRead) {
            socket.set_option(tcp::socket::receive_buffer_size(4096), ec);
        }
        if (!ec) {
            const boost::asio::ip::address_v4 source(firstSource + owner.nextSource++ % sources);
            socket.bind(tcp::endpoint(source, 0), ec);
        }
        if (ec) {
            retry();
            return;
        }
        socket.async_connect(endpoint, [self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) {
                self->retry();
                return;
            }
            ++self->owner.connectionCount;
            ++self->generation;
            if (self->kind == Kind::neverRead) {
                self->send(self->request, false);
                self->watchClose();
                return;
            }
            self->read();
            switch (self->kind) {
                case Kind::slow:
                    self->send("GET / HTTP/1.1\r\n", true);
                    break;
                case Kind::slowBody:
                    self->send(self->request, false);
                    break;
                case Kind::repeat:
                case Kind::impatient:
                    self->askNext();
                    break;
                case Kind::idle:
                case Kind::neverRead:
                    break;
            }
        });
    }

    void retry() {
        timer.expires_after(retryDelay);
        timer.async_wait([self = shared_from_this()](const boost::system::error_code& waitEc) {
            if (!waitEc) {
                self->connect();
            }
        });
    }

    // repeat and impatient: asks the next request; impatient gives it up after interval.
    void askNext() {
        const size_t asked = ++owner.askedCount;
        send(alternateEvery != 0 && asked % alternateEvery == 0 ? alternate : request, false);
        if (kind != Kind::impatient) {
            return;
        }
        timer.expires_after(interval);
        timer.async_wait([self = shared_from_this(), generation = generation,
                          number = ++requestNumber](const boost::system::error_code& ec) {
            if (!ec && generation == self->generation && number == self->requestNumber) {
                self->startOver();
            }
        });
    }

    // Leaves the connection (a timer or read of it then does nothing) and connects again.
    void startOver() {
        ++generation;
        timer.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
        connect();
    }

    // Sends the bytes (a whole request, or when trickle is set the start of one, and then a byte
    // of header or body every interval).
    void send(std::string bytes, bool trickle) {
        if (!trickle) {
            askedAt = std::chrono::steady_clock::now();
        }
        auto held = std::make_shared<std::string>(std::move(bytes));
        boost::asio::async_write(
            socket, boost::asio::buffer(*held),
            [self = shared_from_this(), held, trickle, generation = generation](
                const boost::system::error_code& ec, size_t) {
                if (ec || generation != self->generation || !trickle) {
                    return;  // the read notices the close
                }
                self->timer.expires_after(self->interval);
                self->timer.async_wait([self, generation](const boost::system::error_code& waitEc) {
                    if (!waitEc && generation == self->generation) {
                        self->send("X", true);
                    }
                });
            });
    }

    // neverRead: every interval, whether the program has closed the connection (a close read
    // from the peer or a reset), seen in its state without reading; then connect again.
    void watchClose() {
        timer.expires_after(interval);
        timer.async_wait([self = shared_from_this(), generation = generation](const boost::system::error_code& ec) {
            if (ec || generation != self->generation) {
                return;
            }
            tcp_info info{};
            socklen_t length = sizeof info;
            if (::getsockopt(self->socket.native_handle(), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                info.tcpi_state == TCP_ESTABLISHED) {
                self->watchClose();
                return;
            }
            ++self->owner.closeCount;
            ++self->generation;
            boost::system::error_code ignored;
            self->socket.close(ignored);
            self->connect();
        });
    }

    void read() {
        socket.async_read_some(boost::asio::buffer(scratch),
                               [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                                   if (!ec) {
                                       self->received.append(self->scratch.data(), n);
                                       if (self->takeReplies()) {
                                           self->read();  // an error page: the close follows
                                       }
                                       return;
                                   }
                                   if (ec == boost::asio::error::operation_aborted) {
                                       return;
                                   }
                                   ++self->owner.closeCount;
                                   self->startOver();
                               });
    }

    // Each whole reply read: counted, and answered by the kind's next step. False when the
    // connection has been left for a new one.
    bool takeReplies() {
        size_t consumed = 0;
        while (const auto reply = parseHttpReply(received, false, consumed)) {
            received.erase(0, consumed);
            ++owner.replyCount;
            owner.okCount += reply->status == 200;
            owner.promptCount += std::chrono::steady_clock::now() - askedAt <= promptTime;
            if (reply->header("Connection") == "close") {
                continue;  // the close follows
            }
            if (kind == Kind::repeat || kind == Kind::impatient) {
                if (requestsPerConnection != 0 && ++repliesOnConnection >= requestsPerConnection) {
                    startOver();
                    return false;
                }
                askNext();
            } else if (kind == Kind::slowBody && !trickling) {
                trickling = true;
                send(trickledHeader(request), true);
            }
        }
        return true;
    }

    HostileHttpClients& owner;
    tcp::endpoint endpoint;
    uint32_t firstSource;
    uint32_t sources;
    Kind kind;
    std::chrono::milliseconds interval;
    std::string request;
    std::string alternate;
    size_t alternateEvery;
    size_t requestsPerConnection;
    size_t repliesOnConnection = 0;
    std::chrono::steady_clock::time_point askedAt;  // the last whole request sent
    tcp::socket socket;
    boost::asio::steady_timer timer;
    uint64_t generation = 0;            // one per connection: a timer of a closed one does nothing
    uint64_t requestNumber = 0;         // impatient: a timer of a request answered does nothing
    std::string received;               // reply bytes not yet taken
    bool trickling = false;   // slowBody: the trickled request has begun
    std::array<char, 4096> scratch{};
};

HostileHttpClients::HostileHttpClients(uint16_t port, size_t count, Kind kind, Options options) {
    for (size_t i = 0; i < count; ++i) {
        sockets.push_back(std::make_shared<Socket>(*this, port, kind, options));
        sockets.back()->connect();
    }
    thread = std::thread([this] { io.run(); });
}

HostileHttpClients::~HostileHttpClients() {
    io.stop();
    thread.join();
    sockets.clear();
}

HostileHttpGroups fromAddresses(size_t addresses, uint16_t port, size_t countEach,
                                HostileHttpClients::Kind kind, HostileHttpOptions options) {
    HostileHttpGroups groups;
    for (size_t i = 0; i < addresses; ++i) {
        options.source = "127.0.60." + std::to_string(2 + i);
        groups.push_back(std::make_unique<HostileHttpClients>(port, countEach, kind, options));
    }
    return groups;
}

HostileHttpGroups fromFourAddresses(uint16_t port, size_t countEach, HostileHttpClients::Kind kind,
                                    HostileHttpOptions options) {
    return fromAddresses(4, port, countEach, kind, std::move(options));
}

size_t connectionsOf(const HostileHttpGroups& groups) {
    size_t connections = 0;
    for (const auto& group : groups) {
        connections += group->connections();
    }
    return connections;
}

size_t repliesTo(const HostileHttpGroups& groups) {
    size_t replies = 0;
    for (const auto& group : groups) {
        replies += group->replies();
    }
    return replies;
}

}  // namespace vantrel::test

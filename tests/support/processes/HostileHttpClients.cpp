#include "tests/support/processes/HostileHttpClients.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <string>

namespace vantrel::test {

namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;

constexpr auto retryDelay = 10ms;  // after a refused connect, not to spin

}  // namespace

// One socket's round: connect, hold (sending now and then when slow), connect again once closed.
struct HostileHttpClients::Socket : std::enable_shared_from_this<Socket> {
    Socket(HostileHttpClients& owner, uint16_t port, Kind kind, std::chrono::milliseconds interval)
        : owner(owner),
          endpoint(boost::asio::ip::make_address("127.0.0.1"), port),
          kind(kind),
          interval(interval),
          socket(owner.io),
          timer(owner.io) {}

    void connect() {
        socket = tcp::socket(owner.io);
        socket.async_connect(endpoint, [self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec) {
                self->timer.expires_after(retryDelay);
                self->timer.async_wait([self](const boost::system::error_code& waitEc) {
                    if (!waitEc) {
                        self->connect();
                    }
                });
                return;
            }
            ++self->owner.connectionCount;
            ++self->generation;
            self->read();
            if (self->kind == Kind::slow) {
                self->send("GET / HTTP/1.1\r\n");
            }
        });
    }

    void send(std::string bytes) {
        auto held = std::make_shared<std::string>(std::move(bytes));
        boost::asio::async_write(
            socket, boost::asio::buffer(*held),
            [self = shared_from_this(), held, generation = generation](const boost::system::error_code& ec,
                                                                       size_t) {
                if (ec || generation != self->generation) {
                    return;  // the read notices the close
                }
                self->timer.expires_after(self->interval);
                self->timer.async_wait([self, generation](const boost::system::error_code& waitEc) {
                    if (!waitEc && generation == self->generation) {
                        self->send("X");
                    }
                });
            });
    }

    void read() {
        socket.async_read_some(boost::asio::buffer(scratch),
                               [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                                   if (!ec) {
                                       self->read();  // an error page: the close follows
                                       return;
                                   }
                                   if (ec == boost::asio::error::operation_aborted) {
                                       return;
                                   }
                                   ++self->owner.closeCount;
                                   ++self->generation;
                                   self->timer.cancel();
                                   boost::system::error_code ignored;
                                   self->socket.close(ignored);
                                   self->connect();
                               });
    }

    HostileHttpClients& owner;
    tcp::endpoint endpoint;
    Kind kind;
    std::chrono::milliseconds interval;
    tcp::socket socket;
    boost::asio::steady_timer timer;
    uint64_t generation = 0;  // one per connection: a timer of a closed one does nothing
    std::array<char, 4096> scratch{};
};

HostileHttpClients::HostileHttpClients(uint16_t port, size_t count, Kind kind,
                                       std::chrono::milliseconds interval) {
    for (size_t i = 0; i < count; ++i) {
        sockets.push_back(std::make_shared<Socket>(*this, port, kind, interval));
        sockets.back()->connect();
    }
    thread = std::thread([this] { io.run(); });
}

HostileHttpClients::~HostileHttpClients() {
    io.stop();
    thread.join();
    sockets.clear();
}

}  // namespace vantrel::test

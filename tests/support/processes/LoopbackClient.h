// LoopbackClient: an asynchronous TCP client on 127.0.0.1 for tests that run the program's own
// classes on a test io_context: it connects (blocking), and from then on reads everything the
// peer sends into `data` while the test runs the loop (runIoUntil of IoLoop.h). Used by one test
// thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace vantrel::test {

struct LoopbackClient {
    explicit LoopbackClient(boost::asio::io_context& io) : socket(io) {}

    void connect(uint16_t port) {
        socket.connect({boost::asio::ip::address_v4::loopback(), port});
        startReading();
    }
    void startReading() {
        socket.async_read_some(boost::asio::buffer(chunk),
                               [this](const boost::system::error_code& ec, size_t n) {
                                   if (ec) {
                                       closedByPeer = ec != boost::asio::error::operation_aborted;
                                       return;
                                   }
                                   data.append(chunk.data(), n);
                                   startReading();
                               });
    }
    // The name a listener gives the session of this client.
    std::string sessionName(const std::string& server) const {
        return server + " 127.0.0.1:" + std::to_string(socket.local_endpoint().port());
    }

    boost::asio::ip::tcp::socket socket;
    std::string data;
    bool closedByPeer = false;
    std::array<char, 65536> chunk{};
};

}  // namespace vantrel::test

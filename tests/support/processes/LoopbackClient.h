// LoopbackClient: an asynchronous TCP client on loopback for tests that run the program's own
// classes on a test io_context: it connects to 127.0.0.1 (blocking), from 127.0.0.1 or another
// loopback address to play another peer, and from then on reads everything the peer sends into
// `data` while the test runs the loop (runIoUntil of IoLoop.h). Used by one test thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace vantrel::test {

struct LoopbackClient {
    explicit LoopbackClient(boost::asio::io_context& io) : socket(io) {}

    // From 127.0.0.<sourceByte>, or from the address the system picks when it is 0 (or when
    // bindTo() chose it).
    void connect(uint16_t port, uint8_t sourceByte = 0) {
        if (sourceByte != 0) {
            bindTo(sourceByte);
        }
        socket.connect({boost::asio::ip::address_v4::loopback(), port});
        startReading();
    }
    // Opens the socket on 127.0.0.<sourceByte> ahead of connect(), so that the connect itself
    // takes no file handle.
    void bindTo(uint8_t sourceByte) {
        socket.open(boost::asio::ip::tcp::v4());
        socket.bind({boost::asio::ip::address_v4({127, 0, 0, sourceByte}), 0});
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
        const auto local = socket.local_endpoint();
        return server + " " + local.address().to_string() + ":" + std::to_string(local.port());
    }

    boost::asio::ip::tcp::socket socket;
    std::string data;
    bool closedByPeer = false;
    std::array<char, 65536> chunk{};
};

}  // namespace vantrel::test

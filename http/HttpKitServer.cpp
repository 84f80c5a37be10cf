#include "http/HttpKitServer.h"

#include "core/Logger.h"
#include "http/HttpKitConnection.h"

#include <algorithm>
#include <thread>

namespace vantrel {

namespace {

constexpr std::chrono::seconds acceptRetryDelay{1};
constexpr std::chrono::seconds refusalLogInterval{1};

}  // namespace

HttpKitServer::HttpKitServer(HttpKitHandler& handler, std::string name, HttpKitLimits limits)
    : handler_(handler), name_(std::move(name)), limits_(limits), acceptor(io), acceptRetry(io) {}

HttpKitServer::~HttpKitServer() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    const auto open = connections;
    for (const auto& connection : open) {
        connection->closeNow();
    }
    // The aborted reads and writes release their connections.
    io.restart();
    io.poll();
}

std::optional<std::string> HttpKitServer::setListeningPort(uint16_t requestedPort) {
    using boost::asio::ip::tcp;
    boost::system::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(tcp::endpoint(tcp::v4(), requestedPort), ec);
    }
    if (!ec) {
        acceptor.listen(tcp::socket::max_listen_connections, ec);
    }
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return std::to_string(requestedPort) + ": " + ec.message();
    }
    port = acceptor.local_endpoint(ec).port();
    startAccept();
    return std::nullopt;
}

void HttpKitServer::poll(std::chrono::nanoseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    io.run_for(timeout);
    if (io.stopped()) {
        // Out of work (no listening socket): wait out the cycle all the same.
        io.restart();
        std::this_thread::sleep_until(start + timeout);
    }
    pollConnections();
}

void HttpKitServer::remove(const HttpKitConnection* connection) {
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [connection](const auto& held) { return held.get() == connection; });
    if (found != connections.end()) {
        connections.erase(found);
    }
}

void HttpKitServer::startAccept() {
    acceptor.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

void HttpKitServer::onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
    if (!acceptor.is_open()) {
        return;
    }
    if (ec == boost::asio::error::operation_aborted) {
        startAccept();
        return;
    }
    try {
        if (ec) {
            throw boost::system::system_error(ec);
        }
        acceptFailing = false;
        if (connections.size() >= limits_.maxConnections) {
            refuse(socket);
        } else {
            auto connection = std::make_shared<HttpKitConnection>(*this, std::move(socket));
            connections.push_back(connection);
            connection->start();
        }
        startAccept();
    } catch (const std::exception& e) {
        // Out of file handles or memory: say so once, and try again in a second.
        if (!acceptFailing) {
            acceptFailing = true;
            logError(name_ + " accept failed: " + e.what());
        }
        acceptRetry.expires_after(acceptRetryDelay);
        acceptRetry.async_wait([this](const boost::system::error_code& waitEc) {
            if (!waitEc && acceptor.is_open()) {
                startAccept();
            }
        });
    }
}

void HttpKitServer::refuse(boost::asio::ip::tcp::socket& socket) {
    const auto now = std::chrono::steady_clock::now();
    if (!lastRefusalLog || now - *lastRefusalLog >= refusalLogInterval) {
        lastRefusalLog = now;
        boost::system::error_code ec;
        const auto peer = socket.remote_endpoint(ec);
        logError(
            name_ + " " + std::to_string(limits_.maxConnections) + " connections open, " +
            (ec ? std::string("Unknown") : peer.address().to_string() + ":" + std::to_string(peer.port())) +
            " closed");
    }
    boost::system::error_code ignored;
    socket.close(ignored);
}

size_t HttpKitServer::unsentBytes() const {
    size_t bytes = 0;
    for (const auto& connection : connections) {
        bytes += connection->unsentBytes();
    }
    return bytes;
}

bool HttpKitServer::refuseForUnsent(const HttpKitConnection& connection) {
    const size_t unsent = unsentBytes();
    if (unsent <= limits_.maxUnsentBytes) {
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!lastUnsentLog || now - *lastUnsentLog >= refusalLogInterval) {
        lastUnsentLog = now;
        logError(name_ + " " + std::to_string(unsent) + " bytes of replies not read by their clients, " +
                 connection.peerName() + " refused");
    }
    return true;
}

void HttpKitServer::pollConnections() {
    const auto now = std::chrono::steady_clock::now();
    const auto open = connections;  // events may close connections
    for (const auto& connection : open) {
        connection->pollTick(now);
    }
}

}  // namespace vantrel

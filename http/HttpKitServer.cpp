#include "http/HttpKitServer.h"

#include "core/ConnectionRoom.h"
#include "core/Logger.h"
#include "http/HttpKitConnection.h"
#include "http/RoomForReply.h"

#include <algorithm>
#include <thread>

namespace vantrel {

namespace {

constexpr std::chrono::seconds acceptRetryDelay{1};

std::string addressOf(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return ec ? std::string("Unknown") : peer.address().to_string();
}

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

void HttpKitServer::logReplyCutShort(const HttpKitConnection& connection) {
    cutShortLog.log(LOG_WARNING, [&] {
        return name_ + " " + connection.peerName() + " took nothing of its reply for " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count()) +
               " seconds, closed with " + std::to_string(connection.unsentBytes()) + " bytes unsent";
    });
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
        const std::string peer = addressOf(socket);
        if (!makeRoom(peer)) {
            refuse(socket, peer, connections.size() < limits_.maxConnections);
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

bool HttpKitServer::makeRoom(const std::string& peer) {
    const auto room = roomForNewcomer(
        connections, peer, {limits_.maxConnections, limits_.maxConnectionsPerPeer},
        [](const HttpKitConnection& connection) -> const std::string& { return connection.remoteIp(); },
        [](const HttpKitConnection& connection) { return connection.evictionRank(); });
    if (room.replaced == nullptr) {
        return room.taken;
    }
    evictionLog.log(LOG_WARNING, [&] {
        return name_ + " " + std::to_string(connections.size()) + " connections open (" +
               std::to_string(room.fromPeer) + " from " + peer + "), " + room.replaced->peerName() +
               " waiting for a request closed for a new one";
    });
    room.replaced->closeNow();
    return true;
}

void HttpKitServer::refuse(boost::asio::ip::tcp::socket& socket, const std::string& peer,
                           bool peerShareFull) {
    refusalLog.log(LOG_ERROR, [&] {
        return name_ + " " +
               (peerShareFull
                    ? std::to_string(limits_.maxConnectionsPerPeer) + " connections open from " + peer
                    : std::to_string(limits_.maxConnections) + " connections open") +
               ", none waiting for a request, " + peer + " closed";
    });
    boost::system::error_code ignored;
    socket.close(ignored);
}

RoomForReply HttpKitServer::unsentReplies(const HttpKitConnection* queuing) const {
    const auto now = std::chrono::steady_clock::now();
    std::vector<RoomForReply::Holder> holders;
    holders.reserve(connections.size());
    for (const auto& connection : connections) {
        RoomForReply::Holder& holder = holders.emplace_back();
        holder.ownBytes = connection->ownUnsentBytes();
        connection->forEachSharedUnsent(
            [&holder](const std::string* text) { holder.shared.push_back(text); });
        holder.stalled = connection->replyStalled(now);
        holder.queuing = connection.get() == queuing;
    }
    return RoomForReply(std::move(holders));
}

size_t HttpKitServer::unsentBytes() const {
    return unsentReplies(nullptr).unsentBytes();
}

void HttpKitServer::makeRoomForReply(const HttpKitConnection& queuing, size_t bytes,
                                     const std::string* shared) {
    RoomForReply room = unsentReplies(&queuing);
    const size_t held = room.unsentBytes();
    const size_t adding = shared != nullptr && room.holds(shared) ? 0 : bytes;
    const auto open = connections;  // closes change the list
    for (const size_t index : room.toClose(adding, limits_.maxUnsentBytes)) {
        const auto& chosen = open[index];
        unsentLog.log(LOG_WARNING, [&] {
            return name_ + " " + std::to_string(held) + " bytes of replies not read by their clients, " +
                   chosen->peerName() + " holding " + std::to_string(chosen->unsentBytes()) + " closed";
        });
        chosen->closeNow();
    }
}

void HttpKitServer::pollConnections() {
    const auto now = std::chrono::steady_clock::now();
    const auto open = connections;  // events may close connections
    for (const auto& connection : open) {
        connection->pollTick(now);
    }
}

}  // namespace vantrel

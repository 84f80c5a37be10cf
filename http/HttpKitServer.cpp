/*
 * Accepts the kit's connections on one io_context, ticks each of them once per poll cycle, and
 * keeps two bounds: on open connections (a total and a per-address cap), and on reply bytes that
 * clients have not taken. When a connection arrives and no room is left, admits picks one
 * connection to give up, or refuses the newcomer. makeRoomForReply gives up connections chosen by
 * RoomForReply from a snapshot of every connection's queued bytes. The connection list owns the
 * connections, and it is always walked as a copy because closing one removes it from the list.
 */
#include "http/HttpKitServer.h"

#include "core/ConnectionRoom.h"
#include "core/ListenerHandles.h"
#include "core/Logger.h"
#include "http/HttpKitConnection.h"
#include "http/RoomForReply.h"

#include <algorithm>
#include <string_view>
#include <thread>
#include <tuple>

namespace vantrel {

namespace {

// The pause before accepting again after a failed accept, or after running out of file handles
// when no connection can be given up.
constexpr std::chrono::seconds acceptRetryDelay{1};

// A connection of that eviction group, in the log line of its close for room.
const char* whatItDoes(int group) {
    // Every group below waitingForReply, needsNothingMore included, is logged as waiting for a
    // request.
    return group == HttpKitConnection::waitingForReply ? "waiting for its reply"
           : group == HttpKitConnection::takingReply   ? "sending its reply"
                                                       : "waiting for a request";
}

// "Unknown" when the socket cannot report its peer; admits then counts this text like any other
// address.
std::string addressOf(const boost::asio::ip::tcp::socket& socket) {
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    return ec ? std::string("Unknown") : peer.address().to_string();
}

}  // namespace

HttpKitServer::HttpKitServer(HttpKitHandler& handler, std::string name, HttpKitLimits limits)
    : handler_(handler), name_(std::move(name)), limits_(limits), acceptor(io), acceptRetry(io) {}

// The acceptor is closed first, so that the accept completion run below finds it closed and does
// not start another accept.
HttpKitServer::~HttpKitServer() {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    const auto open = connections;
    for (const auto& connection : open) {
        connection->giveUp();
    }
    // The aborted reads and writes release their connections.
    io.restart();
    // restart lets poll run handlers even after run_for stopped for lack of work; poll runs the
    // completions that are ready without blocking.
    io.poll();
}

// Each step runs only if every earlier step succeeded. On failure the acceptor is closed and the
// result is "<port>: <message>"; on success the result is nullopt and accepting starts. port holds
// the bound port, so a request for 0 records the port the system chose.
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

// Suppose timeout is 100 ms and nothing is listening: run_for returns at once, so the sleep makes
// the cycle last 100 ms anyway. Connections are then ticked with a single now.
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

// A pointer that is not in the list is ignored, so removing a connection twice does nothing.
void HttpKitServer::remove(const HttpKitConnection* connection) {
    const auto found = std::find_if(connections.begin(), connections.end(),
                                    [connection](const auto& held) { return held.get() == connection; });
    if (found != connections.end()) {
        connections.erase(found);
    }
}

void HttpKitServer::logReplyCutShort(const HttpKitConnection& connection, size_t untaken) {
    cutShortLog.log(LOG_WARNING, [&] {
        // duration_cast truncates, so an idle time-out of 2500 ms is reported as 2 seconds.
        return name_ + " " + connection.peerName() + " took nothing of its reply for " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits_.idleTimeout).count()) +
               " seconds, closed with " + std::to_string(untaken) + " bytes unsent";
    });
}

// Only one accept is pending at a time; onAccept, the handle wait or the retry timer starts the
// next one.
void HttpKitServer::startAccept() {
    acceptor.async_accept([this](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
        onAccept(ec, std::move(socket));
    });
}

// A closed acceptor ends accepting altogether, and an aborted accept is simply started again. Any
// other error is thrown into the catch below, so it is logged and retried a second later, as a
// failed allocation is.
void HttpKitServer::onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
    if (!acceptor.is_open()) {
        return;
    }
    if (ec == boost::asio::error::operation_aborted) {
        startAccept();
        return;
    }
    if (outOfFileHandles(ec)) {
        acceptOutOfHandles(ec);
        return;
    }
    try {
        if (ec) {
            throw boost::system::system_error(ec);
        }
        if (!admits(addressOf(socket))) {
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            auto connection = std::make_shared<HttpKitConnection>(*this, std::move(socket));
            // The connection is listed before start, so it is already counted in the shares by the
            // time its first events run.
            connections.push_back(connection);
            connection->start();
        }
        startAccept();
    } catch (const std::exception& e) {
        // Out of memory, or another failure of the accept: try again in a second.
        acceptFailed(e.what());
        retryAcceptLater();
    }
}

// When connectionWaiting reports nothing for the listening handle, the next accept waits until the
// handle is readable instead of failing again at once.
void HttpKitServer::acceptOutOfHandles(const boost::system::error_code& ec) {
    if (!connectionWaiting(acceptor.native_handle())) {
        acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read,
                            [this](const boost::system::error_code& waitEc) {
                                if (!waitEc && acceptor.is_open()) {
                                    startAccept();
                                }
                            });
        return;
    }
    // As for a new connection on a full table: the one with the least claim gives way, and the
    // accept is tried again at once; when none may, in a second.
    acceptFailed(ec.message());
    // With outOfHandles set, admits returns true only when it gave up a connection and so freed a
    // handle.
    if (admits(std::string(), true)) {
        startAccept();
    } else {
        retryAcceptLater();
    }
}

void HttpKitServer::acceptFailed(const std::string& reason) {
    acceptFailureLog.log(LOG_ERROR, [&] { return name_ + " accept failed: " + reason; });
}

void HttpKitServer::retryAcceptLater() {
    acceptRetry.expires_after(acceptRetryDelay);
    acceptRetry.async_wait([this](const boost::system::error_code& waitEc) {
        if (!waitEc && acceptor.is_open()) {
            startAccept();
        }
    });
}

// Rules, in order: an address at its cap may close only its own connections below waitingForReply.
// An address at or beyond its share may close those, plus another address's needsNothingMore
// connections. Any other address may close any connection below waitingForReply, or any connection
// of an address beyond its share.
bool HttpKitServer::admits(const std::string& peer, bool outOfHandles) {
    const auto peerOf = [](const HttpKitConnection& connection) -> const std::string& {
        return connection.remoteIp();
    };
    const FairShare<std::string_view> share(connections, peer,
                                            {limits_.maxConnections, limits_.maxConnectionsPerPeer}, peerOf);
    const bool peerFull = share.peerFull();
    const bool overShare = share.overShare();
    // At its cap an address gives up its own; at or beyond its share, its own or another's that
    // needs nothing more (never another's browser); any other address takes first from those
    // beyond their share, even connections being answered.
    const auto mayClose = [&](bool own, bool beyondShare, int group) {
        if (peerFull) {
            return own && group < HttpKitConnection::waitingForReply;
        }
        if (overShare) {
            return own ? group < HttpKitConnection::waitingForReply
                       : group == HttpKitConnection::needsNothingMore;
        }
        return group < HttpKitConnection::waitingForReply || beyondShare;
    };
    // A connection that needs nothing more (lingering, or holding a refusal back) goes first,
    // whoever holds it; then, for an address below its share, those of addresses beyond theirs.
    using Key = std::tuple<bool, bool, int, std::chrono::steady_clock::time_point>;
    const auto room = roomForNewcomer(
        connections, peer, share, peerOf,
        [&](const HttpKitConnection& connection) -> std::optional<Key> {
            const auto [group, since] = connection.evictionRank();
            const bool beyondShare = share.beyondShare(connection.remoteIp());
            if (!mayClose(connection.remoteIp() == peer, beyondShare, group)) {
                return std::nullopt;
            }
            // Tuples compare element by element, with false before true. A needsNothingMore
            // connection therefore comes first. Next, for a newcomer under its share, come
            // connections of addresses beyond theirs. After that the lower group wins, and then
            // the earlier time. Example: {true,false,2,t} comes before {true,true,1,t}.
            return Key{group != HttpKitConnection::needsNothingMore, !peerFull && !overShare && !beyondShare,
                       group, since};
        },
        outOfHandles);
    const size_t fromPeer = share.fromPeer();
    // When out of handles, no refusal is logged: the caller has already logged the failed accept.
    if (!room.taken && outOfHandles) {
        return false;  // the caller tries again later, its failed accept logged
    }
    if (!room.taken) {
        refusalLog.log(LOG_ERROR, [&] {
            const std::string open =
                peerFull ? std::to_string(fromPeer) + " connections open from " + peer + ", none"
                : overShare
                    ? std::to_string(connections.size()) + " connections open, " + std::to_string(fromPeer) +
                          " from " + peer + " (its share " + std::to_string(share.share()) + "), none of them"
                    : std::to_string(connections.size()) + " connections open, none";
            return name_ + " " + open + " waiting for a request, " + peer + " closed";
        });
        return false;
    }
    if (room.replaced != nullptr) {
        evictionLog.log(LOG_WARNING, [&] {
            const std::string why =
                outOfHandles ? "out of file handles" : std::to_string(fromPeer) + " from " + peer;
            return name_ + " " + std::to_string(connections.size()) + " connections open (" + why + "), " +
                   room.replaced->peerName() + " " + whatItDoes(room.replaced->evictionRank().first) +
                   " closed for a new one";
        });
        room.replaced->giveUp();
    }
    // When out of handles, room made without closing a connection frees no handle, so that case
    // counts as failure.
    return outOfHandles ? room.replaced != nullptr : true;
}

// Holders are built in connection-list order, so an index into the result is also an index into
// the list as it stands now.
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
        holder.takenLately = connection->takenLately(now);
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
    // A shared text that some queued reply already holds counts as 0 added bytes.
    const size_t adding = shared != nullptr && room.holds(shared) ? 0 : bytes;
    // The copy is taken before any connection is given up, so the indexes from toClose still match
    // the snapshot. held is the total before any of those closes.
    const auto open = connections;  // closes change the list
    for (const size_t index : room.toClose(adding, limits_.maxUnsentBytes)) {
        const auto& chosen = open[index];
        unsentLog.log(LOG_WARNING, [&] {
            return name_ + " " + std::to_string(held) + " bytes of replies not read by their clients, " +
                   chosen->peerName() + " holding " + std::to_string(chosen->unsentBytes()) + " closed";
        });
        chosen->giveUp();
    }
}

void HttpKitServer::pollConnections() {
    const auto now = std::chrono::steady_clock::now();
    // The copy also holds each connection through its own tick, even if that tick removes it from
    // the list.
    const auto open = connections;  // events may close connections
    for (const auto& connection : open) {
        connection->pollTick(now);
    }
}

}  // namespace vantrel

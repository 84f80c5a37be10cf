// HttpKitServer: the web-server kit under HttpServer and the weather table server. Each owns one
// instance and runs it on its own poll thread: the instance has its own I/O context, a listening
// port on the IPv4 any-address, and the connections it accepted (HttpKitConnection), and raises
// the events of HttpKitHandler.h on the thread that calls poll(). Bounds, fair to the clients
// that use the port:
//   - at most maxConnections at once, and at most maxConnectionsPerPeer from one peer address. A
//     new connection beyond either makes room by closing the connection that has waited longest
//     for a request (see HttpKitConnection::evictionRank: a lingering one or one holding a
//     refusal back first, then one that has never completed a request, is still receiving one or
//     whose client has stopped taking its reply, then one idle between requests). A full table
//     is shared out among the addresses that hold it: a peer at its cap gives up one of its own;
//     a peer holding its share of the table or more one of its own or another's lingering or
//     holding a refusal back, never another's browser; for any other peer, after the lingering
//     ones and those holding a refusal back (whoever holds them), the addresses beyond their
//     share give way first, their connections being answered too, so that a few addresses
//     holding many requests do not push out another address's browser idle between its polls
//     (ConnectionRoom picks, by the ranks these rules give). Only when none may go is the new one
//     closed at once. An accept that fails for want of file handles while a connection waits is
//     met the same way, as a new connection from an address none holds on a full table: the
//     connection chosen is closed and the accept tried again at once (with none waiting, the kit
//     waits for one); when none may go, and after any other failure, a second later;
//   - a request, header block and body, must arrive within requestTimeout of its first byte,
//     whichever request of the connection it is (408 and close), a connection without traffic
//     for idleTimeout is closed, header blocks and bodies are limited;
//   - a connection holds at most one reply (the next request is read once it has drained), and
//     the replies that clients have not taken yet stay within maxUnsentBytes in all: a text that
//     many replies share counts once, and before a body is queued that would go beyond the bound,
//     connections are closed to free enough (see RoomForReply: those whose clients have stopped
//     taking their replies first, together when only together they free a shared text; never
//     the one queuing), so that clients that ask and never read lose their own connections, not
//     others.
// A connection closed for these bounds (or at the end) before its client has taken its reply is
// reset, so that the kernel does not go on sending the reply given up (HttpKitConnection::giveUp).
// Refusals, closes for room and failed accepts are logged once a minute at most, with a count of
// the others.
// Made and destroyed by its owner on the owner's thread while no poll runs; poll() on the poll
// thread.
#pragma once

#include "core/LogThrottle.h"
#include "http/HttpKitHandler.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class RoomForReply;

struct HttpKitLimits {
    size_t maxHeaderBytes = 16 * 1024;  // request line and header fields
    size_t maxBodyBytes = 64 * 1024;    // beyond: 413 and close
    std::chrono::milliseconds idleTimeout{30000};
    // From the first byte of a request to its last, body included.
    std::chrono::milliseconds requestTimeout{10000};
    // A reply its client has taken nothing of for this long leaves its connection as open to
    // closing for room as one receiving a request.
    std::chrono::milliseconds stalledReplyTime{1000};
    size_t maxConnections = 256;
    size_t maxConnectionsPerPeer = 64;
    // After its last reply a closing connection reads what the client still sends for this
    // long (so the reply is not lost to a reset), at most lingerBytes.
    std::chrono::milliseconds lingerTime{2000};
    size_t lingerBytes = 1024 * 1024;
    // Reply bytes not yet handed to the sockets, all connections together.
    size_t maxUnsentBytes = 32 * 1024 * 1024;
};

class HttpKitServer {
  public:
    // name prefixes the kit's log lines ("web(8080)").
    HttpKitServer(HttpKitHandler& handler, std::string name, HttpKitLimits limits = {});
    // Closes the listening socket and every connection (raising close for each).
    ~HttpKitServer();
    HttpKitServer(const HttpKitServer&) = delete;
    HttpKitServer& operator=(const HttpKitServer&) = delete;

    // Listens on the port (0: one the system picks); nullopt on success, otherwise the error
    // text ("8080: Address already in use").
    std::optional<std::string> setListeningPort(uint16_t port);
    uint16_t listeningPort() const { return port; }

    // One poll cycle: serves the sockets for up to timeout, then raises poll on every connection
    // that takes one and closes idle ones.
    void poll(std::chrono::nanoseconds timeout);

    size_t connectionCount() const { return connections.size(); }
    // The reply bytes of every connection not yet taken by its socket, a shared text once.
    size_t unsentBytes() const;
    // Before a connection queues a body of that many bytes (shared: the text it shares, which
    // adds nothing when a connection holds it already): when the replies waiting and the body
    // would go beyond the bound, closes connections as RoomForReply chooses them, those whose
    // clients have stopped taking their replies first, never the one queuing.
    void makeRoomForReply(const HttpKitConnection& queuing, size_t bytes, const std::string* shared);

    // The kit's I/O context, run by poll(): work of the poll thread beside the connections (the
    // outside-service clients) may use it while the kit exists.
    boost::asio::io_context& context() { return io; }

    // For the connections.
    HttpKitHandler& handler() { return handler_; }
    const std::string& name() const { return name_; }
    const HttpKitLimits& limits() const { return limits_; }
    void remove(const HttpKitConnection* connection);
    // Logs (once a minute at most, with a count) a connection closed idle with that many bytes of
    // its reply not taken by its client.
    void logReplyCutShort(const HttpKitConnection& connection, size_t untaken);

  private:
    void startAccept();
    void onAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
    // Whether a new connection from peer may stay: there is room, or room was made by closing a
    // connection as the bounds above say; a refusal is logged, the caller closes the socket.
    // outOfHandles: an accept failed for want of file handles, the newcomer's address unknown
    // (peer empty): whether a connection was closed for it, as the table were full.
    bool admits(const std::string& peer, bool outOfHandles = false);
    // An accept failed for want of file handles: once a connection waits, room is made for it;
    // until then the kit waits for one.
    void acceptOutOfHandles(const boost::system::error_code& ec);
    // An accept failed: logged once a minute at most, with a count.
    void acceptFailed(const std::string& reason);
    void retryAcceptLater();
    void pollConnections();
    // The reply bytes that every connection holds, queuing marking the one about to queue more.
    RoomForReply unsentReplies(const HttpKitConnection* queuing) const;

    boost::asio::io_context io;
    HttpKitHandler& handler_;
    std::string name_;
    HttpKitLimits limits_;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer acceptRetry;
    uint16_t port = 0;
    LogThrottle acceptFailureLog;
    LogThrottle refusalLog;
    LogThrottle evictionLog;
    LogThrottle unsentLog;
    LogThrottle cutShortLog;
    std::vector<std::shared_ptr<HttpKitConnection>> connections;
};

}  // namespace vantrel

// HttpKitConnection: one accepted HTTP/1.1 connection of the web-server kit. It reads one request
// at a time with a fresh parser (header block and body limited, the whole request due within the
// kit's request time-out of its first byte, a transfer coding other than one "chunked" refused,
// "Expect: 100-continue" answered), presents it to the handler's events, and writes the handler's
// reply as raw bytes from its own buffer: the status line, header lines, the empty line, bodies,
// chunks (for an HTTP/1.0 request a streamed body goes out plain and ends with the connection; a
// reply to HEAD is its header block alone, whatever the handler writes after it). The next
// request is not read before the reply to the current one has ended and drained, so pipelined
// requests are answered in order and a client that does not read holds at most one reply.
// Owned by its HttpKitServer (and by its pending reads and writes); HttpRequest keeps a handle.
// Used on the kit's poll thread only; after close every write is dropped.
#pragma once

#include "http/ReplyBytes.h"
#include "http/SharedText.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel {

class HttpKitServer;
enum class HttpKitEvent : int;

class HttpKitConnection : public std::enable_shared_from_this<HttpKitConnection> {
  public:
    HttpKitConnection(HttpKitServer& server, boost::asio::ip::tcp::socket socket);
    ~HttpKitConnection();
    HttpKitConnection(const HttpKitConnection&) = delete;
    HttpKitConnection& operator=(const HttpKitConnection&) = delete;

    // The current request, from its request event on.
    const std::string& method() const { return method_; }            // "GET", "POST", ...
    const std::string& uri() const { return uri_; }                  // URL-decoded path without the query
    const std::string& httpVersion() const { return httpVersion_; }  // "1.1"
    const std::string& queryString() const { return queryString_; }  // after "?", or empty
    const std::string& remoteIp() const { return remoteIp_; }
    uint16_t remotePort() const { return remotePort_; }
    const std::string& content() const;  // the body
    // The value of the request header with that name (compared without regard to case).
    std::optional<std::string_view> header(std::string_view name) const;
    // Whether the connection stays open after this reply.
    bool shouldKeepAlive() const;
    // The "Connection" header value that says so: "keep-alive" or "close".
    const char* connectionHeaderValue() const { return shouldKeepAlive() ? "keep-alive" : "close"; }
    // The status already written for this request, 0 for none.
    unsigned statusCode() const { return statusCode_; }
    // "<ip>:<port>" of the peer, for log lines.
    std::string peerName() const;
    bool closed() const { return state == State::closed; }
    // Reply bytes queued or being written, not yet taken by the socket.
    size_t unsentBytes() const { return out.size() + writing.size(); }
    // Of these, the connection's own bytes; and each shared text held (visit(const std::string*)).
    size_t ownUnsentBytes() const { return out.ownBytes() + writing.ownBytes(); }
    template <typename Visit>
    void forEachSharedUnsent(Visit&& visit) const {
        out.forEachShared(visit);
        writing.forEachShared(visit);
    }

    // Whether its client has taken nothing of its reply for the kit's stalledReplyTime while the
    // reply is not all taken (more to write, or bytes the socket holds unacknowledged): nothing
    // handed to the socket, nothing of what the socket holds acknowledged by the peer.
    bool replyStalled(std::chrono::steady_clock::time_point now) const;
    // Bytes a second its client has taken of its replies lately: over the last 5 to 10 seconds,
    // or since its accept when that was sooner.
    uint64_t takenLately(std::chrono::steady_clock::time_point now) const;

    // How soon the kit closes this connection to make room for a new one: the lowest rank first.
    // A lingering connection or one holding a refusal back (needsNothingMore), then one that has
    // never completed a request, is receiving one or whose reply is stalled (group 1: idle since
    // its accept, sending a request slowly, whichever request of the connection it is, or asking
    // and never reading), then one idle between requests (idleBetweenRequests), each group by how
    // long it has waited (one receiving a request since the request's first byte, a stalled
    // reply since its client last took a byte), the longest first. A connection whose reply is
    // being made elsewhere and has nothing to send yet (waitingForReply, since its request's
    // first byte), and then one whose client is taking its reply, however slowly, or the rest of
    // its last reply from the socket (takingReply, since it last took a byte), are closed only for
    // a new connection of another address when their own holds more than its share of the
    // connections.
    static constexpr int needsNothingMore = 0;
    static constexpr int idleBetweenRequests = 2;
    static constexpr int waitingForReply = 3;
    static constexpr int takingReply = 4;
    using EvictionRank = std::pair<int, std::chrono::steady_clock::time_point>;
    EvictionRank evictionRank() const;

    // The handler's own per-connection value (HttpServer keeps the pending reply here).
    std::shared_ptr<void> param;

    // Reply building blocks. The status line "HTTP/1.1 <code> <reason>" is written only when none
    // was written for this request yet; "X-Content-Type-Options: nosniff" follows it in every reply.
    void sendStatus(unsigned code);
    // "<name>: <value>", after the status line 200 when none was written.
    void sendHeader(std::string_view name, std::string_view value);
    // Ends the header block with the empty line: the reply's body, if any, follows as raw bytes
    // (a body of known length, with "Content-Length"), or nothing follows (HEAD, 304).
    void endHeaders();
    // The body of known length: endHeaders() and the bytes; for a HEAD request the bytes are left
    // out.
    void sendBody(std::string_view body);
    // The same with a text that other replies share (held, not copied).
    void sendBody(const SharedText& body);
    // One chunk of a chunked body: before the first one of a reply, the status line 200 when none
    // was written, "Transfer-Encoding: chunked" and the empty line; then "<size in hex>\r\n",
    // the bytes, "\r\n". An empty chunk is skipped (it would end the body). For an HTTP/1.0
    // request the body goes out plain after the empty line, and the connection ends with the
    // reply (the close ends the body). For a HEAD request only the header block goes out.
    void sendData(std::string_view bytes);
    void sendData(const SharedText& bytes);
    // The last chunk "0\r\n\r\n" (after the terminator when no chunk went out yet), once per
    // reply; nothing for an HTTP/1.0 or a HEAD request.
    void sendLastChunk();
    // Bytes as they are.
    void sendRaw(std::string_view bytes);
    // A text that other replies share, held, not copied.
    void sendRaw(const SharedText& bytes);
    // Holds the reply that the request event writes back until `until` (time_point::max(): for
    // ever), then sends it and closes the connection: a refusal answered late, so that guesses
    // come slowly. Meanwhile nothing is read or written, shouldKeepAlive() is false, and the
    // connection is among the first closed for room (or when idle). At the request event, before
    // the reply is written.
    void answerLate(std::chrono::steady_clock::time_point until);

    // Kit side.
    void start();
    // Notes what the peer has taken of the bytes the socket holds (traffic, as a completed write
    // is); raises poll when the connection takes one now (open, no write in flight); closes it
    // instead when it has been idle for the limit (logging a reply cut short), or has lingered
    // long enough, and answers 408 and closes it when a request is overdue; sends a reply held
    // back once its time has come.
    void pollTick(std::chrono::steady_clock::time_point now);
    // Closes at once and raises close (once).
    void closeNow();
    // closeNow for a connection the kit gives up (idle, for room, beyond the bound on unread
    // replies, at its end, or its peer leaving while its reply is pending): with reply bytes its
    // client has not taken it is reset, so that the kernel drops what it holds for it at once
    // rather than send it on after the close; a connection that ended its reply whole and
    // lingers closes normally.
    void giveUp();

    static const char* reasonPhrase(unsigned code);

  private:
    enum class State {
        reading,    // reading a request, or answering its request event
        replying,   // the request event answered more: poll events write the reply
        holding,    // the reply is complete and held back until heldUntil; then closing
        closing,    // nothing more is written; close once the send buffer is empty
        lingering,  // sending side shut: reading what the client still sends, then close
        closed,
    };
    struct Reader;

    void startRequest();
    // Whether the request asked for HTTP/1.0 (no chunked coding, no interim replies).
    bool http10() const;
    // Whether the reply is a header block alone.
    bool headRequest() const { return method_ == "HEAD"; }
    // The checks of a complete header block: false when the request was refused.
    bool checkHeader();
    void readSome();
    void onRead(const boost::system::error_code& ec);
    void readFailed(const boost::system::error_code& ec);
    void onRequest();
    // The kit's own reply after the handler left the request unanswered.
    void answerUnhandled();
    // httpError, then (unless the handler answered it) the kit's page: a plain-text body of the
    // code and its reason phrase.
    void sendErrorPage(unsigned code, bool endsConnection);
    void endRequest();
    void watchPeer();
    void closeAfterDrain();
    // Raises an event; an exception from the handler is logged and closes the connection.
    int raise(HttpKitEvent event);
    // Logs the exception being handled, naming the connection.
    void logCurrentException() const noexcept;
    void raisePoll();
    bool writable() const { return state == State::reading || state == State::replying; }
    // Whether its client has not taken all of its reply yet: a write in flight, or bytes the
    // socket held unacknowledged at the last look.
    bool replyUntaken() const { return writeInFlight || peerTook < handedToSocket; }
    void flush();
    void writeSome();
    // sendData of own bytes or of a shared text.
    void sendBodyData(std::string_view own, const SharedText& shared);
    void onWrite(const boost::system::error_code& ec, size_t written);
    // The bytes the socket holds that the peer has not acknowledged (nullopt: unknown).
    std::optional<size_t> unacknowledgedBytes();
    // Reply bytes its client has not taken: those not yet taken by the socket, and those the
    // socket holds unacknowledged.
    size_t untakenBytes();
    // The socket's count of bytes not yet acknowledged by the peer: a fall is progress, however
    // seldom a write into a large send buffer completes.
    void notePeerProgress(std::chrono::steady_clock::time_point now);
    void drained();
    void linger();
    void discardSome();
    // closeNow and giveUp: a reset drops what the socket holds unsent.
    void close(bool reset);
    // Runs a step of an asynchronous completion: an exception is logged and closes the
    // connection.
    template <typename Step>
    void guarded(Step&& step) noexcept;

    HttpKitServer& server;
    boost::asio::ip::tcp::socket socket;
    std::unique_ptr<Reader> reader;
    State state = State::reading;

    std::string method_;
    std::string uri_;
    std::string httpVersion_;
    std::string queryString_;
    std::string remoteIp_;
    uint16_t remotePort_ = 0;
    unsigned statusCode_ = 0;
    bool streamed = false;        // the current reply's header block was closed by sendData
    bool bodyUntilClose = false;  // ... for HTTP/1.0: the body is plain and the close ends it
    bool lastChunkSent = false;
    bool headerChecked = false;  // the current request's header block passed checkHeader()
    bool servedBefore = false;   // a request has been completed on this connection
    // When the current request began: its first bytes, seen by the poll that follows them.
    std::optional<std::chrono::steady_clock::time_point> requestStart;
    std::chrono::steady_clock::time_point waitingSince;  // accepted, or the last reply ended
    bool readAfterDrain = false;  // the next request is read once the send buffer is empty
    uint64_t queuedWrites = 0;    // sendRaw calls so far: did an event write anything?
    bool readInFlight = false;

    ReplyBytes out;      // queued, not yet handed to the socket
    ReplyBytes writing;  // handed to the socket, written as far as the socket took it
    bool writeInFlight = false;
    std::chrono::steady_clock::time_point lastTraffic;
    std::chrono::steady_clock::time_point lastWritten;  // a write began, or the peer took bytes
    uint64_t handedToSocket = 0;                        // reply bytes the socket has taken, in all
    uint64_t peerTook = 0;  // ... of which the peer had acknowledged at the last look
    // peerTook at two looks a few seconds apart, the later one at most that long ago: takenLately
    // counts from the earlier.
    struct TakenMark {
        std::chrono::steady_clock::time_point at;
        uint64_t took = 0;
    };
    TakenMark earlierMark;
    TakenMark laterMark;
    std::chrono::steady_clock::time_point lingerStart;
    std::chrono::steady_clock::time_point lingerUntil;
    size_t lingerBytes = 0;
    // The reply goes out no sooner than this (answerLate), held since heldSince.
    std::optional<std::chrono::steady_clock::time_point> heldUntil;
    std::chrono::steady_clock::time_point heldSince;
};

}  // namespace vantrel

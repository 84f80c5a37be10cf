/*
 * Serves one accepted TCP connection of the HTTP server: Beast's parser reads each request into
 * Reader, the server's handler answers through events (auth, request, poll, httpError, close), and
 * reply bytes queue in out until flush moves them to writing for one write at a time. A connection
 * moves from reading to replying (a handler that answered more), holding (answerLate), closing,
 * lingering and closed; drained decides what follows once a write empties. The server drives
 * timeouts and streamed replies through pollTick, ranks connections by evictionRank and bounds
 * queued replies in makeRoomForReply. Every asynchronous handler holds shared_from_this and runs
 * inside guarded, so an exception closes the connection instead of escaping.
 */
#include "http/HttpKitConnection.h"

#include "core/Logger.h"
#include "http/HttpKitServer.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace vantrel {

namespace http = boost::beast::http;

namespace {

// Reply bytes counted against the kit's bound before they are queued: bodies; header lines and
// chunk frames are smaller.
constexpr size_t bodyCountedFrom = 1024;

// Room for one header block, one body and what a pipelining client sent behind them.
constexpr size_t readBufferLimit = 256 * 1024;

// How far back takenLately looks: between one and two of these.
constexpr std::chrono::seconds takenLatelyWindow{5};

// Value of one hexadecimal digit in either case; -1 for any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "%XX" becomes the byte XX; a "%" without two hexadecimal digits stays as it is.
std::string urlDecode(std::string_view text) {
    // Example: "a%2Fb" gives "a/b", while "50%" and "%4" stay unchanged since two digits must
    // follow; '+' is not turned into a space.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool isParseError(const boost::system::error_code& ec) {
    // Any value of Beast's http error category counts, whatever its code; socket errors such as a
    // reset belong to another category.
    return ec.category() == http::make_error_code(http::error::bad_method).category();
}

}  // namespace

struct HttpKitConnection::Reader {
    // The parser is emplaced anew for each request while the buffer lives on, keeping bytes a
    // pipelining client sent behind the last request; discard takes what arrives while lingering.
    boost::beast::flat_buffer buffer{readBufferLimit};
    std::optional<http::request_parser<http::string_body>> parser;
    std::array<char, 4096> discard{};
};

HttpKitConnection::HttpKitConnection(HttpKitServer& server, boost::asio::ip::tcp::socket socket)
    : server(server), socket(std::move(socket)), reader(std::make_unique<Reader>()) {
    // The peer's address is read once here; on failure the IP is "Unknown" and the port keeps its
    // initial value.
    boost::system::error_code ec;
    const auto peer = this->socket.remote_endpoint(ec);
    if (ec) {
        remoteIp_ = "Unknown";
    } else {
        remoteIp_ = peer.address().to_string();
        remotePort_ = peer.port();
    }
}

HttpKitConnection::~HttpKitConnection() = default;

template <typename Step>
void HttpKitConnection::guarded(Step&& step) noexcept {
    // An exception from any step is logged and closes the connection, so none escapes into the I/O
    // loop that called the handler.
    try {
        step();
    } catch (...) {
        logCurrentException();
        closeNow();
    }
}

const char* HttpKitConnection::reasonPhrase(unsigned code) {
    const auto text = http::obsolete_reason(static_cast<http::status>(code));
    // Beast names a code it does not know with a text in angle brackets; that and an empty text
    // become "Unknown".
    return text.data() != nullptr && !text.empty() && text.front() != '<' ? text.data() : "Unknown";
}

const std::string& HttpKitConnection::content() const {
    static const std::string none;
    return reader->parser ? reader->parser->get().body() : none;
}

std::optional<std::string_view> HttpKitConnection::header(std::string_view name) const {
    if (!reader->parser) {
        return std::nullopt;
    }
    const auto& message = reader->parser->get();
    // Beast looks names up without regard to case and finds the first of repeated fields; the view
    // points into the parser's message and lasts until startRequest emplaces the next parser.
    const auto found = message.find(boost::beast::string_view(name.data(), name.size()));
    if (found == message.end()) {
        return std::nullopt;
    }
    return std::string_view(found->value().data(), found->value().size());
}

bool HttpKitConnection::shouldKeepAlive() const {
    // A reply written by poll events, or a body that the close ends, ends with the connection.
    return state == State::reading && !bodyUntilClose && !heldUntil && reader->parser &&
           reader->parser->get().keep_alive();
}

bool HttpKitConnection::http10() const {
    // Beast stores the version as ten times the major plus the minor, so 10 is HTTP/1.0 and 11
    // HTTP/1.1.
    return reader->parser && reader->parser->get().version() < 11;
}

bool HttpKitConnection::replyStalled(std::chrono::steady_clock::time_point now) const {
    return replyUntaken() && now - lastWritten >= server.limits().stalledReplyTime;
}

uint64_t HttpKitConnection::takenLately(std::chrono::steady_clock::time_point now) const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - earlierMark.at).count();
    // Bytes per second taken by the peer since earlierMark: 50000 bytes over 2500 ms gives 20000.
    // elapsed is at least 1 ms, so a mark taken this instant divides by 1.
    return (peerTook - earlierMark.took) * 1000 / static_cast<uint64_t>(std::max<int64_t>(elapsed, 1));
}

HttpKitConnection::EvictionRank HttpKitConnection::evictionRank() const {
    // The checks run in order: lingering and holding are ranked before a stalled reply is looked
    // at, and a stalled reply before a handler that has yet to write.
    if (state == State::lingering) {
        return {needsNothingMore, lingerStart};
    }
    if (state == State::holding) {
        return {needsNothingMore, heldSince};
    }
    if (replyStalled(std::chrono::steady_clock::now())) {
        return {1, lastWritten};
    }
    if (state == State::replying && !writeInFlight && out.empty()) {
        // A handler that answered more and has queued nothing yet ranks from when its request
        // began.
        return {waitingForReply, requestStart.value_or(waitingSince)};
    }
    if (state != State::reading || writeInFlight || !out.empty() || readAfterDrain) {
        return {takingReply, lastWritten};
    }
    if (!servedBefore || requestStart || reader->buffer.size() != 0) {
        // A request on its way has waited since its first byte: a browser's a moment, a slow
        // client's seconds.
        return {1, requestStart.value_or(waitingSince)};
    }
    if (replyUntaken()) {
        return {takingReply, lastWritten};  // the socket holds the rest of its last reply
    }
    return {idleBetweenRequests, waitingSince};
}

std::string HttpKitConnection::peerName() const {
    return remoteIp_ + ":" + std::to_string(remotePort_);
}

// Reply building blocks.

void HttpKitConnection::sendRaw(std::string_view bytes) {
    // Bytes sent once writable() is false are dropped without notice.
    if (!writable()) {
        return;
    }
    // A body is counted before it is queued, so that the replies no client takes stay within the
    // kit's bound at every moment; header lines and chunk frames are small.
    if (bytes.size() >= bodyCountedFrom) {
        // Pieces under bodyCountedFrom bytes, such as status and header lines, are queued without
        // a call to the server.
        server.makeRoomForReply(*this, bytes.size(), nullptr);
    }
    out.append(bytes);
    ++queuedWrites;
}

void HttpKitConnection::sendRaw(const SharedText& bytes) {
    if (!writable()) {
        return;
    }
    // Shared text is counted whatever its size, and its address goes along with the size.
    server.makeRoomForReply(*this, bytes->size(), bytes.get());
    out.append(bytes);
    ++queuedWrites;
}

void HttpKitConnection::sendStatus(unsigned code) {
    // Only the first call of a request writes a status line; sendHeader and endHeaders call it
    // with 200, so a status set before them wins, and startRequest clears statusCode_ for the next
    // request.
    if (statusCode_ != 0) {
        return;
    }
    statusCode_ = code;
    // No reply is ever read as another type than the one it names (a picture as a page).
    sendRaw("HTTP/1.1 " + std::to_string(code) + " " + reasonPhrase(code) +
            "\r\nX-Content-Type-Options: nosniff\r\n");
}

void HttpKitConnection::sendHeader(std::string_view name, std::string_view value) {
    sendStatus(200);
    std::string line;
    line.reserve(name.size() + value.size() + 4);
    line.append(name).append(": ").append(value).append("\r\n");
    sendRaw(line);
}

void HttpKitConnection::endHeaders() {
    sendStatus(200);
    sendRaw("\r\n");
}

void HttpKitConnection::sendBody(std::string_view body) {
    endHeaders();
    // A HEAD request gets the headers alone; any Content-Length comes from the caller's earlier
    // headers.
    if (!headRequest()) {
        sendRaw(body);
    }
}

void HttpKitConnection::sendBody(const SharedText& body) {
    endHeaders();
    if (!headRequest()) {
        sendRaw(body);
    }
}

void HttpKitConnection::sendData(std::string_view bytes) {
    sendBodyData(bytes, nullptr);
}

void HttpKitConnection::sendData(const SharedText& bytes) {
    sendBodyData({}, bytes);
}

void HttpKitConnection::sendBodyData(std::string_view own, const SharedText& shared) {
    // The first piece, even an empty one, ends the header block; sendLastChunk relies on that to
    // open a body nobody wrote.
    if (!streamed) {
        streamed = true;
        if (http10()) {
            bodyUntilClose = true;  // an HTTP/1.0 client knows no chunks
            endHeaders();
        } else {
            sendHeader("Transfer-Encoding", "chunked");
            sendRaw("\r\n");
        }
    }
    const size_t length = shared ? shared->size() : own.size();
    if (length == 0 || headRequest()) {
        return;
    }
    if (!bodyUntilClose) {
        char size[24];
        // Chunk size in upper-case hexadecimal: 300 bytes give "12C\r\n".
        std::snprintf(size, sizeof size, "%zX\r\n", length);
        sendRaw(std::string_view(size));
    }
    if (shared) {
        sendRaw(shared);
    } else {
        sendRaw(own);
    }
    if (!bodyUntilClose) {
        sendRaw(std::string_view("\r\n"));
    }
}

void HttpKitConnection::sendLastChunk() {
    // lastChunkSent keeps the terminator from going out twice when the handler sent it and
    // onRequest calls this again after done.
    if (lastChunkSent) {
        return;
    }
    sendData(std::string_view());
    if (!bodyUntilClose && !headRequest()) {
        sendRaw("0\r\n\r\n");
    }
    lastChunkSent = true;
}

void HttpKitConnection::answerLate(std::chrono::steady_clock::time_point until) {
    // With heldUntil set shouldKeepAlive is false, and closeAfterDrain parks the connection in
    // holding until pollTick reaches until.
    heldUntil = until;
    heldSince = std::chrono::steady_clock::now();
}

// Reading.

void HttpKitConnection::start() {
    lastTraffic = std::chrono::steady_clock::now();
    // Both rate marks start here with nothing taken, so takenLately reckons from the connection's
    // start.
    earlierMark = laterMark = {lastTraffic, 0};
    startRequest();
}

void HttpKitConnection::startRequest() {
    method_.clear();
    uri_.clear();
    httpVersion_.clear();
    queryString_.clear();
    statusCode_ = 0;
    streamed = false;
    bodyUntilClose = false;
    lastChunkSent = false;
    headerChecked = false;
    waitingSince = std::chrono::steady_clock::now();
    requestStart.reset();
    // Otherwise requestStart stays empty until onRead or pollTick sees the first byte of the next
    // request.
    if (reader->buffer.size() != 0) {
        requestStart = waitingSince;  // pipelined behind the last one
    }
    const HttpKitLimits& limits = server.limits();
    // Emplacing a parser discards the last request's message, so views that header gave out end
    // here; the limits are read again for each request.
    auto& parser = reader->parser.emplace();
    parser.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    parser.body_limit(limits.maxBodyBytes);
    readSome();
}

void HttpKitConnection::readSome() {
    // readInFlight lets linger cancel a read that is still pending.
    readInFlight = true;
    http::async_read_some(socket, reader->buffer, *reader->parser,
                          [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                              self->readInFlight = false;
                              self->guarded([&] { self->onRead(ec); });
                          });
}

void HttpKitConnection::onRead(const boost::system::error_code& ec) {
    // A read that completes after the state left reading, as after a poll event closed the
    // connection, is ignored.
    if (state != State::reading) {
        return;
    }
    if (ec) {
        readFailed(ec);
        return;
    }
    lastTraffic = std::chrono::steady_clock::now();
    if (!requestStart) {
        requestStart = lastTraffic;
    }
    auto& parser = *reader->parser;
    // The header is checked once per request, as soon as the parser has the whole block and before
    // the body has arrived, so 100 Continue can go out in time.
    if (parser.is_header_done() && !headerChecked && !checkHeader()) {
        return;
    }
    if (parser.is_done()) {
        onRequest();
        return;
    }
    readSome();
}

// A body is framed by "Content-Length" or by the one transfer coding this server reads,
// "chunked": any other coding (which the parser would take for a request without a body, and read
// the body as the next request) is answered 501, a list that does not end in one "chunked"
// 400, and the connection closes. An HTTP/1.1 request whose body is still to come and that
// expects "100-continue" gets it.
bool HttpKitConnection::checkHeader() {
    headerChecked = true;
    const auto& message = reader->parser->get();
    const auto [first, last] = message.equal_range(http::field::transfer_encoding);
    if (first != last) {
        size_t codings = 0;
        bool unknown = false;
        for (auto field = first; field != last; ++field) {
            for (const auto coding : http::token_list(field->value())) {
                ++codings;
                // "gzip, chunked" counts an unknown coding and gets 501; "chunked, chunked" has
                // two codings and gets 400.
                unknown = unknown || !boost::beast::iequals(coding, "chunked");
            }
        }
        if (unknown || codings != 1) {
            sendErrorPage(unknown ? 501 : 400, true);
            closeAfterDrain();
            return false;
        }
    }
    if (!reader->parser->is_done() && !http10() &&
        boost::beast::iequals(message[http::field::expect], "100-continue")) {
        // sendRaw leaves statusCode_ at zero, so the real status line still follows; flush sends
        // this at once, since the client waits for it before sending the body.
        sendRaw("HTTP/1.1 100 Continue\r\n\r\n");
        flush();
    }
    return true;
}

void HttpKitConnection::readFailed(const boost::system::error_code& ec) {
    // buffer_overflow means the request outgrew readBufferLimit; end_of_stream and partial_message
    // belong to Beast's category too but mean the peer closed, so they close at once.
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        sendErrorPage(431, true);
    } else if (ec == http::error::body_limit) {
        sendErrorPage(413, true);
    } else if (ec != http::error::end_of_stream && ec != http::error::partial_message && isParseError(ec)) {
        sendErrorPage(400, true);
    } else {
        closeNow();  // the peer went away
        return;
    }
    closeAfterDrain();
}

void HttpKitConnection::onRequest() {
    const auto& message = reader->parser->get();
    method_ = std::string(message.method_string());
    const std::string_view target(message.target().data(), message.target().size());
    const size_t question = target.find('?');
    // The path is percent-decoded while the query string stays as sent; the version 11 becomes
    // "1.1".
    uri_ = urlDecode(target.substr(0, question));
    queryString_ =
        question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    httpVersion_ = std::to_string(message.version() / 10) + "." + std::to_string(message.version() % 10);
    servedBefore = true;

    // queuedWrites tells whether the handler queued anything, which decides between a fallback
    // answer and closing.
    const uint64_t queuedBefore = queuedWrites;
    // An auth event the handler does not handle gets 401 without the request event.
    if (raise(HttpKitEvent::auth) == notHandled) {
        if (!closed()) {
            sendErrorPage(401, false);
            endRequest();
        }
        return;
    }
    if (closed()) {
        return;
    }
    const int result = raise(HttpKitEvent::request);
    if (closed()) {
        return;
    }
    switch (result) {
        case done:
            if (streamed) {
                sendLastChunk();  // unless the handler sent it
            }
            endRequest();
            break;
        case more:
            // The handler goes on through poll events, one after each drained write and one per
            // pollTick; watchPeer notices a peer that leaves meanwhile.
            state = State::replying;
            flush();
            watchPeer();
            break;
        default:
            if (queuedWrites == queuedBefore) {
                answerUnhandled();
                endRequest();
            } else {
                closeAfterDrain();  // a reply begun and left: nothing sound can follow it
            }
            break;
    }
}

void HttpKitConnection::answerUnhandled() {
    // An OPTIONS request no handler answered gets the methods listed here with an empty body; any
    // other method gets 404.
    if (method_ == "OPTIONS") {
        sendStatus(200);
        sendHeader("Allow", "GET, HEAD, POST, OPTIONS");
        sendHeader("Content-Length", "0");
        sendHeader("Connection", connectionHeaderValue());
        endHeaders();
        return;
    }
    sendErrorPage(404, false);
}

void HttpKitConnection::sendErrorPage(unsigned code, bool endsConnection) {
    // A handler that handles httpError writes its own page instead; the default body is the code
    // and phrase, as "404 Not Found".
    if (raise(HttpKitEvent::httpError) != notHandled || closed()) {
        return;
    }
    const std::string body = std::to_string(code) + " " + reasonPhrase(code);
    sendStatus(code);
    sendHeader("Content-Type", "text/plain");
    sendHeader("Content-Length", std::to_string(body.size()));
    sendHeader("Connection", endsConnection ? "close" : connectionHeaderValue());
    sendBody(body);
}

void HttpKitConnection::endRequest() {
    if (!shouldKeepAlive()) {
        closeAfterDrain();
        return;
    }
    // The next request is read only once the reply has drained, so replies go out in request order
    // and no request is read during a write.
    readAfterDrain = true;
    flush();
    if (!writeInFlight) {
        drained();
    }
}

void HttpKitConnection::closeAfterDrain() {
    if (closed() || state == State::lingering) {
        return;
    }
    // A held reply waits in holding; pollTick calls this again once heldUntil has passed and been
    // reset.
    if (heldUntil) {
        state = State::holding;  // pollTick lets the reply go
        return;
    }
    flush();
    // closing becomes lingering in drained, at once when no write is in flight.
    state = State::closing;
    if (!writeInFlight) {
        drained();
    }
}

// While a reply is pending nothing is read, but a peer that closes its connection is noticed at
// once: the connection closes, and the pending reply goes with it. Bytes the peer sends meanwhile
// (its next request) stay unread until the reply has ended.
void HttpKitConnection::watchPeer() {
    socket.async_wait(boost::asio::ip::tcp::socket::wait_read,
                      [self = shared_from_this()](const boost::system::error_code& ec) {
                          self->guarded([&] {
                              if (ec || self->state != State::replying) {
                                  return;
                              }
                              // The byte is peeked, not taken, so it stays for the next request; a
                              // peer that closed or reset shows as an error from the peek.
                              char next = 0;
                              boost::system::error_code gone;
                              self->socket.receive(boost::asio::buffer(&next, 1),
                                                   boost::asio::ip::tcp::socket::message_peek, gone);
                              if (gone) {
                                  self->giveUp();
                              }
                          });
                      });
}

// Events.

int HttpKitConnection::raise(HttpKitEvent event) {
    // A handler that throws has the exception logged, the connection closed and notHandled
    // returned.
    try {
        return server.handler().handleEvent(*this, event);
    } catch (...) {
        logCurrentException();
    }
    closeNow();
    return notHandled;
}

void HttpKitConnection::logCurrentException() const noexcept {
    try {
        // The rethrow finds the exception being handled, so this runs only inside a catch block.
        try {
            throw;
        } catch (const std::exception& e) {
            logError(server.name() + " " + peerName() + " " + e.what());
        } catch (...) {
            logError(server.name() + " " + peerName() + " unknown exception");
        }
    } catch (...) {
        // Not even the log line could be made.
    }
}

void HttpKitConnection::raisePoll() {
    const int result = raise(HttpKitEvent::poll);
    if (closed()) {
        return;
    }
    // A poll answered done ends the reply and the connection once the queued bytes are written;
    // any other answer sends what it queued.
    if (result == done) {
        closeAfterDrain();
    } else {
        flush();
    }
}

void HttpKitConnection::pollTick(std::chrono::steady_clock::time_point now) {
    if (closed()) {
        return;
    }
    // Bytes the peer took count as traffic, so a slow but steady reader is neither idle nor
    // stalled.
    if (state != State::lingering && replyUntaken()) {
        notePeerProgress(now);
    }
    if (now - laterMark.at >= takenLatelyWindow) {
        // Example: marks taken at 0 s and 5 s; at 10 s the 5 s mark becomes the earlier one, so at
        // 12 s takenLately covers seven seconds.
        earlierMark = std::exchange(laterMark, {now, peerTook});
    }
    if (state == State::lingering) {
        if (now >= lingerUntil) {
            closeNow();
            return;
        }
    } else if (now - lastTraffic >= server.limits().idleTimeout) {
        // An idle connection with reply bytes still unsent or unacknowledged is logged as cut
        // short, and giveUp then closes it with a reset.
        const size_t untaken = untakenBytes();
        if (untaken != 0) {
            server.logReplyCutShort(*this, untaken);
        }
        giveUp();
        return;
    }
    if (state == State::holding) {
        if (now >= *heldUntil) {
            heldUntil.reset();
            closeAfterDrain();
        }
        return;
    }
    if (state == State::reading && !requestStart && reader->buffer.size() != 0) {
        requestStart = now;  // the parser takes a header block only once it is whole
    }
    // A request whose first byte came requestTimeout ago and that is still not whole gets 408 and
    // the connection closes.
    if (state == State::reading && requestStart && !reader->parser->is_done() &&
        now - *requestStart >= server.limits().requestTimeout) {
        sendErrorPage(408, true);
        closeAfterDrain();
        return;
    }
    // Poll events come here only while nothing is being written; drained raises the others as each
    // write ends.
    if (writable() && !writeInFlight) {
        raisePoll();
    }
}

// Writing.

void HttpKitConnection::flush() {
    if (writeInFlight || out.empty() || closed()) {
        return;
    }
    // The queued bytes move to writing in one go; sends during the write go into the fresh out and
    // leave with the next flush.
    writing = std::exchange(out, ReplyBytes());
    writeInFlight = true;
    lastWritten = std::chrono::steady_clock::now();
    writeSome();
}

void HttpKitConnection::writeSome() {
    socket.async_write_some(writing.buffers(),
                            [self = shared_from_this()](const boost::system::error_code& ec, size_t written) {
                                self->guarded([&] { self->onWrite(ec, written); });
                            });
}

void HttpKitConnection::onWrite(const boost::system::error_code& ec, size_t written) {
    if (closed()) {
        return;
    }
    if (ec) {
        closeNow();
        return;
    }
    lastTraffic = std::chrono::steady_clock::now();
    lastWritten = lastTraffic;
    // handedToSocket counts bytes the kernel accepted, against which notePeerProgress measures
    // what the peer took.
    handedToSocket += written;
    writing.consume(written);
    // A partial write continues with the rest before anything newly queued.
    if (!writing.empty()) {
        writeSome();
        return;
    }
    writeInFlight = false;
    if (!out.empty()) {
        flush();
        return;
    }
    drained();
}

void HttpKitConnection::drained() {
    // What follows a finished write depends on the state: closing lingers, replying asks the
    // handler for more, reading starts the next request if endRequest asked for it.
    switch (state) {
        case State::closing:
            linger();
            break;
        case State::replying:
            raisePoll();  // a streamed reply takes its next piece as soon as the last one left
            break;
        case State::reading:
            if (readAfterDrain) {
                readAfterDrain = false;
                startRequest();
            }
            break;
        default:
            break;
    }
}

std::optional<size_t> HttpKitConnection::unacknowledgedBytes() {
    int unacknowledged = 0;
    // SIOCOUTQ gives the bytes still in the socket's send queue on Linux; a failed call gives
    // nullopt, which untakenBytes counts as 0 and notePeerProgress skips.
    if (::ioctl(socket.native_handle(), SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0) {
        return std::nullopt;
    }
    return static_cast<size_t>(unacknowledged);
}

size_t HttpKitConnection::untakenBytes() {
    return unsentBytes() + unacknowledgedBytes().value_or(0);
}

void HttpKitConnection::notePeerProgress(std::chrono::steady_clock::time_point now) {
    const auto unacknowledged = unacknowledgedBytes();
    if (!unacknowledged) {
        return;
    }
    // Example: 100000 bytes handed over with 30000 still queued means the peer took 70000; the min
    // keeps a larger queue from wrapping below zero.
    const uint64_t took = handedToSocket - std::min<uint64_t>(handedToSocket, *unacknowledged);
    if (took > peerTook) {
        peerTook = took;
        lastWritten = now;
        lastTraffic = now;
    }
}

// Closing.

void HttpKitConnection::linger() {
    boost::system::error_code ignored;
    if (readInFlight) {
        socket.cancel(ignored);  // a poll event answered done while a request was being read
    }
    // Shutting the send side tells the peer the reply is complete while reading goes on; closing
    // with unread input could make the kernel send a reset that destroys the reply before the peer
    // reads it.
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    state = State::lingering;
    lingerStart = std::chrono::steady_clock::now();
    lingerUntil = lingerStart + server.limits().lingerTime;
    discardSome();
}

void HttpKitConnection::discardSome() {
    socket.async_read_some(boost::asio::buffer(reader->discard),
                           [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                               self->guarded([&] {
                                   if (self->closed()) {
                                       return;
                                   }
                                   self->lingerBytes += n;
                                   // Incoming bytes are thrown away until the peer closes, an
                                   // error occurs or more than lingerBytes arrive; pollTick closes
                                   // at lingerUntil.
                                   if (ec || self->lingerBytes > self->server.limits().lingerBytes) {
                                       self->closeNow();
                                   } else {
                                       self->discardSome();
                                   }
                               });
                           });
}

void HttpKitConnection::closeNow() {
    close(false);
}

void HttpKitConnection::giveUp() {
    // A reset is chosen only when reply bytes are still untaken; linger on with zero time makes
    // close drop them rather than go on sending to a peer that gave up.
    close(!closed() && state != State::lingering && untakenBytes() != 0);
}

void HttpKitConnection::close(bool reset) {
    if (closed()) {
        return;
    }
    // Setting closed first makes repeated calls, and handlers already queued, return early.
    state = State::closed;
    boost::system::error_code ignored;
    if (reset) {
        socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
    } else {
        socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    }
    socket.close(ignored);
    auto self = shared_from_this();  // the server drops its hold below
    server.remove(this);
    try {
        // The close event reaches the handler after the server has let go, and param is released
        // last.
        server.handler().handleEvent(*this, HttpKitEvent::close);
    } catch (...) {
        logCurrentException();
    }
    param.reset();
}

}  // namespace vantrel

/*
 * Runs one HTTP/1.0 exchange as a chain of asynchronous steps: start checks the URL and headers,
 * builds the request text and arms the deadline, then resolution, connection, writing and reading
 * follow, each completion calling the next step. Every completion captures a shared pointer to the
 * client, so it lives while anything is pending, and runs inside guarded, which turns an exception
 * into the error path. proceeds drops completions that come after close or were cancelled. A step
 * timer bounds resolution and connection, and its arming counter tells a stale expiry from a live
 * one. Success and failure end in succeed or fail, which report to the handler and then close.
 */
#include "web/HttpClient.h"

#include "http/Base64.h"
#include "web/HttpResponseHandler.h"

#include <boost/archive/iterators/base64_from_binary.hpp>
#include <boost/archive/iterators/transform_width.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <charconv>

namespace vantrel {

namespace {

// Base64 of the standard alphabet with its padding.
std::string base64(std::string_view bytes) {
    using namespace boost::archive::iterators;
    using Encoder = base64_from_binary<transform_width<std::string_view::const_iterator, 6, 8>>;
    // The encoder turns each 3 bytes into 4 characters and writes no padding; 2 bytes give 3
    // characters, so one "=" from base64Padding completes the group of 4.
    std::string text(Encoder(bytes.begin()), Encoder(bytes.end()));
    text.append(base64Padding[bytes.size() % 3]);
    return text;
}

bool hasLineBreak(std::string_view text) {
    // A CR or LF in a header name or value would end the line early and start another header, so
    // such headers are refused.
    return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

HttpClient::HttpClient(boost::asio::io_context& io)
    : socket(io),
      ioContext(io),
      stepTimer(io),
      deadlineTimer(io),
      requestHeaders(std::make_shared<HttpHeaders>()) {}

HttpClient::~HttpClient() {
    close();
}

void HttpClient::setRequestHeaders(std::shared_ptr<HttpHeaders> headers) {
    requestHeaders = std::move(headers);
}

void HttpClient::setResponseHandler(std::shared_ptr<HttpResponseHandler> handler) {
    this->handler = std::move(handler);
}

void HttpClient::get(const std::string& url) {
    start(Method::get, url, {});
}

void HttpClient::start(Method method, const std::string& url, const std::string& body) {
    // started never resets, so a second start is always refused with "Already started".
    if (started) {
        // The running request goes on undisturbed.
        if (handler) {
            handler->onError(shared_from_this(), "Already started");
        }
        return;
    }
    started = true;
    // stopped is cleared before any check, so a refused URL or header still reaches fail and its
    // close.
    stopped = false;
    this->url = url;
    if (!parseUrl(url)) {
        fail("Unable parse url");
        return;
    }
    setAuthorizationHeader();
    if (!requestHeadersValid()) {
        fail("Invalid request header");
        return;
    }
    request = requestText(method, body);
    // The deadline is armed before resolution and runs through every step up to the last read.
    deadlineTimer.expires_after(deadline);
    deadlineTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
        self->guarded([&] { self->handleDeadline(ec); });
    });
    armStepTimer(&HttpClient::handleResolveTimeout);
    // The completion may run at once on the I/O context's thread: nothing of the client is
    // touched after this.
    lookup =
        BackgroundResolver::resolve(ioContext, host_, port_,
                                    [self = shared_from_this()](const boost::system::error_code& ec,
                                                                BackgroundResolver::Endpoints endpoints) {
                                        self->guarded([&] { self->handleResolve(ec, endpoints); });
                                    });
}

// Accepted: scheme "://" [user ":" password "@"] host [":" port] [path], without blanks or
// control characters (the credentials only where the scheme takes them); the host not empty, the
// port 1 to 65535 (its leading digits are read).
bool HttpClient::parseUrl(const std::string& url) {
    const std::string prefix = std::string(scheme()) + "://";
    // Any byte at or below space, or DEL, anywhere in the URL refuses it.
    if (url.compare(0, prefix.size(), prefix) != 0 || std::any_of(url.begin(), url.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
        })) {
        return false;
    }
    std::string_view rest(url);
    rest.remove_prefix(prefix.size());
    std::string_view authority = rest.substr(0, rest.find('/'));
    const std::string_view path = rest.substr(authority.size());
    user.clear();
    password.clear();
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        if (!takesCredentials()) {
            return false;
        }
        const std::string_view credentials = authority.substr(0, at);
        const size_t colon = credentials.find(':');
        if (colon == std::string_view::npos) {
            return false;
        }
        user = credentials.substr(0, colon);
        password = credentials.substr(colon + 1);
        authority.remove_prefix(at + 1);
    }
    const size_t colon = authority.find(':');
    host_ = authority.substr(0, colon);
    port_ = defaultPort();
    if (colon != std::string_view::npos) {
        const std::string_view portText = authority.substr(colon + 1);
        uint32_t value = 0;
        // Only the leading digits count: "8080abc" reads as 8080, while an empty port ("host:") or
        // one without digits fails.
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (ec != std::errc() || value == 0 || value > 65535) {
            return false;
        }
        port_ = static_cast<uint16_t>(value);
    }
    // The path keeps its query string; without a path "/" is requested.
    path_ = path.empty() ? "/" : std::string(path);
    // The resolver would read an empty host as this machine.
    return !host_.empty();
}

void HttpClient::setAuthorizationHeader() {
    // Only a non-empty user adds the header, so "user:@host" sends an empty password but
    // ":pw@host" sends none; the line goes into the map shared with the caller.
    if (!user.empty()) {
        (*requestHeaders)["Authorization"] = "Basic " + base64(user + ":" + password);
    }
}

bool HttpClient::requestHeadersValid() const {
    return std::none_of(requestHeaders->begin(), requestHeaders->end(), [](const auto& header) {
        return hasLineBreak(header.first) || hasLineBreak(header.second);
    });
}

std::string HttpClient::requestText(Method method, const std::string& body) const {
    std::string text = method == Method::get ? "GET " : "POST ";
    // The request line, then Host, the Accept lines, POST's content lines, the caller's headers
    // and, for GET only, Connection: close; the blank line ends the headers before the body.
    text += path_ + " HTTP/1.0\r\n";
    text += "Host: " + host_ + "\r\n";
    // A GET asks for the document as it is; a POST accepts gzip, the one coding that is decoded.
    text += method == Method::get ? "Accept: */*\r\nAccept-Encoding: gzip;q=0,deflate;q=0\r\n"
                                  : "Accept: application/json,text/plain\r\nAccept-Encoding: gzip\r\n";
    if (method == Method::post) {
        text += "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    for (const auto& [name, value] : *requestHeaders) {
        text += name + ": " + value + "\r\n";
    }
    if (method == Method::get) {
        text += "Connection: close\r\n";
    }
    text += "\r\n";
    text += body;
    return text;
}

void HttpClient::armStepTimer(void (HttpClient::*expired)()) {
    // Each arming takes a new number; an expiry already queued before a later cancel still
    // completes without error, so its number no longer matching keeps it from failing the next
    // step. Example: the resolve timer is arming 1, resolution ends and raises it to 2, and a late
    // resolve expiry with 1 does nothing.
    const unsigned arming = ++stepTimerArming;
    stepTimer.expires_after(stepTimeout);
    stepTimer.async_wait([self = shared_from_this(), expired, arming](const boost::system::error_code& ec) {
        self->guarded([&] {
            if (self->proceeds(ec) && arming == self->stepTimerArming) {
                ((*self).*expired)();
            }
        });
    });
}

void HttpClient::handleResolve(const boost::system::error_code& ec,
                               const BackgroundResolver::Endpoints& endpoints) {
    if (!proceeds(ec)) {
        return;
    }
    // Raising the counter makes the resolve timer's expiry stale even when it has already
    // completed.
    ++stepTimerArming;
    stepTimer.cancel();
    if (ec || endpoints.empty()) {
        fail("Can't resolve host " + host_ + " " +
             (ec ? ec.message()
                 : boost::asio::error::make_error_code(boost::asio::error::host_not_found).message()));
        return;
    }
    // Only the first address is tried.
    const boost::asio::ip::tcp::endpoint endpoint(endpoints.front().address(), port_);
    boost::system::error_code openError;
    socket.open(endpoint.protocol(), openError);
    if (openError) {
        // An open error goes through handleConnect, so it is reported like a failed connect.
        handleConnect(openError);
        return;
    }
    armStepTimer(&HttpClient::handleConnectTimeout);
    socket.async_connect(endpoint,
                         [self = shared_from_this()](const boost::system::error_code& connectError) {
                             self->guarded([&] { self->handleConnect(connectError); });
                         });
}

void HttpClient::cancelLookup() {
    if (lookup) {
        // The look-up is cancelled and dropped; a second call finds no look-up and does nothing.
        lookup->cancel();
        lookup.reset();
    }
}

void HttpClient::handleResolveTimeout() {
    cancelLookup();
    fail("Resolve host " + host_ + " timeout");
}

void HttpClient::handleConnect(const boost::system::error_code& ec) {
    if (!proceeds(ec)) {
        return;
    }
    ++stepTimerArming;
    stepTimer.cancel();
    if (ec) {
        fail(std::string(connectErrorPrefix()) + host_ + ":" + std::to_string(port_) + " error " +
             ec.message());
        return;
    }
    // connected is virtual, so a TLS client can handshake before sendRequest.
    connected();
}

void HttpClient::handleConnectTimeout() {
    // Closing the socket ends the pending connect, whose completion is then ignored.
    fail("Connect timeout url " + url);
}

void HttpClient::handleDeadline(const boost::system::error_code& ec) {
    if (proceeds(ec)) {
        fail("Request timeout url " + url);
    }
}

void HttpClient::connected() {
    sendRequest();
}

void HttpClient::sendRequest() {
    // request is a member and self keeps the client alive, so the buffer outlives the write.
    asyncWrite(boost::asio::buffer(request),
               [self = shared_from_this()](const boost::system::error_code& ec, size_t) {
                   self->guarded([&] { self->handleWrite(ec); });
               });
}

void HttpClient::asyncWrite(boost::asio::const_buffer bytes, IoHandler handler) {
    // async_write completes only when the whole buffer is written or an error occurs.
    boost::asio::async_write(socket, bytes, std::move(handler));
}

void HttpClient::asyncReadSome(boost::asio::mutable_buffer room, IoHandler handler) {
    socket.async_read_some(room, std::move(handler));
}

void HttpClient::handleWrite(const boost::system::error_code& ec) {
    if (!proceeds(ec)) {
        return;
    }
    if (ec) {
        fail("Write error " + ec.message());
        return;
    }
    readMore();
}

void HttpClient::readMore() {
    // Each read fills at most the 16 KiB readRoom, which the captured self keeps alive.
    asyncReadSome(boost::asio::buffer(readRoom),
                  [self = shared_from_this()](const boost::system::error_code& ec, size_t received) {
                      self->guarded([&] { self->handleRead(ec, received); });
                  });
}

void HttpClient::handleRead(const boost::system::error_code& ec, size_t received) {
    if (!proceeds(ec)) {
        return;
    }
    using State = HttpResponseParser::State;
    // The received bytes are fed first, even when ec is set, so data that came with the final
    // completion is not lost.
    State state = parser.feed(std::string_view(readRoom.data(), received));
    if (state == State::body && ec) {
        // The end of the connection: clean (for TLS after the close notification) or cut
        // short (TLS without it); any other error is a read error.
        if (ec == boost::asio::error::eof) {
            state = parser.end(true);
        } else if (ec == boost::asio::ssl::error::stream_truncated) {
            state = parser.end(false);
        }
    }
    if (state == State::complete) {
        succeed();
    } else if (state == State::failed) {
        fail(parser.error());
    } else if (ec) {
        // An error before the parser reaches the body, or any error other than the two end cases,
        // is a read error.
        fail("Read error " + ec.message());
    } else {
        readMore();
    }
}

void HttpClient::succeed() {
    // delivered is set before the handler runs, so a throwing handler cannot make stepFailed
    // report a second outcome.
    delivered = true;
    if (handler) {
        handler->onResponse(shared_from_this());
    }
    close();
}

void HttpClient::fail(const std::string& message) {
    delivered = true;
    if (handler) {
        handler->onError(shared_from_this(), message);
    }
    close();
}

bool HttpClient::proceeds(const boost::system::error_code& ec) const {
    // The stopped check drops completions queued before close, which carry no cancellation error.
    return !stopped && ec != boost::asio::error::operation_aborted;
}

void HttpClient::stepFailed(const std::exception& error) noexcept {
    // Only out of memory gets here, or a handler that throws: the request ends, with its one
    // outcome when none went out yet.
    if (!delivered) {
        delivered = true;
        try {
            if (handler) {
                handler->onError(shared_from_this(), error.what());
            }
        } catch (const std::exception&) {
        }
    }
    close();
}

void HttpClient::close() {
    // A second close returns at once, so the destructor and the outcome paths may both call it.
    if (stopped) {
        return;
    }
    stopped = true;
    ++stepTimerArming;
    // The counter is raised and both timers, the look-up and the socket are cancelled, so every
    // pending completion sees stopped and ends there.
    stepTimer.cancel();
    deadlineTimer.cancel();
    cancelLookup();
    boost::system::error_code ignored;
    socket.close(ignored);
}

}  // namespace vantrel

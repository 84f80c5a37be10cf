// HttpClient: fetches one document from a web server over HTTP/1.0 without ever blocking. It
// takes an "http://" URL ([user:password@]host[:port][/path]; the credentials go out as an
// "Authorization" line, where the scheme takes them), resolves the host (3 s), connects
// (BackgroundResolver: a look-up that never ends holds nothing) to its first address (3 s), sends one
// request, and reads the answer (HttpResponseParser: 200 only, bounded, gzip undone). The whole exchange has
// one deadline (20 s by default), so a silent server ends in the error path too. Every outcome reaches the
// HttpResponseHandler once: onResponse, or onError with a text that says what failed; the client writes no
// log lines. HttpsClient runs the same exchange over TLS.
//
// Owned by shared pointers: the caller makes it on an I/O context, sets the handler, starts the
// request and may drop its pointer, since every pending operation holds one. close() (also from
// the owner, to cancel) ends it without a callback. The start and close run on the thread that
// runs the I/O context, or on another while nothing of the client is pending there; every
// completion and callback runs on the I/O context's thread. A client serves one request.
#pragma once

#include "core/BackgroundResolver.h"
#include "web/HttpHeaders.h"
#include "web/HttpResponseParser.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantrel {

class HttpResponseHandler;

class HttpClient : public std::enable_shared_from_this<HttpClient> {
  public:
    static constexpr std::chrono::seconds stepTimeout{3};  // resolution, connection
    static constexpr std::chrono::seconds defaultDeadline{20};

    explicit HttpClient(boost::asio::io_context& io);
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Before the start. The request's extra header lines, shared with the caller (an
    // "Authorization" line from the URL's credentials is put into this map).
    void setRequestHeaders(std::shared_ptr<HttpHeaders> headers);
    // Before the start: every outcome, the refusals of the start included, goes to it.
    void setResponseHandler(std::shared_ptr<HttpResponseHandler> handler);
    // Before the start: the deadline of the whole exchange.
    void setDeadline(std::chrono::milliseconds deadline) { this->deadline = deadline; }

    // Starts a GET request and returns at once.
    void get(const std::string& url);

    // The body, once onResponse is called.
    const std::string& content() const { return parser.body(); }
    const HttpHeaders& responseHeaders() const { return parser.headers(); }

    // Ends the request without a callback: timers, resolution and connection are cancelled.
    // Idempotent; the client calls it itself after its outcome.
    void close();

  protected:
    using IoHandler = std::function<void(const boost::system::error_code&, size_t)>;
    enum class Method { get, post };

    // Starts a request: the checks, the request text, the deadline, then the resolution.
    void start(Method method, const std::string& url, const std::string& body);
    // The connection stands: sends the request (over TLS after the handshake).
    virtual void connected();
    virtual void asyncWrite(boost::asio::const_buffer bytes, IoHandler handler);
    virtual void asyncReadSome(boost::asio::mutable_buffer room, IoHandler handler);
    // The URL scheme taken, the port when the URL names none, and how a failed connection is
    // reported (the host follows directly).
    virtual std::string_view scheme() const { return "http"; }
    virtual uint16_t defaultPort() const { return 80; }
    // Whether a URL may carry "user:password@" before the host; refused where it may not.
    virtual bool takesCredentials() const { return true; }
    virtual std::string_view connectErrorPrefix() const { return "Connect host "; }

    void sendRequest();
    // Reports the failure (onError), then closes.
    void fail(const std::string& message);
    // A completion goes on: the client runs and the operation was not cancelled.
    bool proceeds(const boost::system::error_code& ec) const;
    // Runs a completion step; an exception ends the request in the error path.
    template <typename Step>
    void guarded(Step&& step) noexcept {
        try {
            step();
        } catch (const std::exception& error) {
            stepFailed(error);
        }
    }

    const std::string& host() const { return host_; }
    uint16_t port() const { return port_; }

    boost::asio::ip::tcp::socket socket;

  private:
    bool parseUrl(const std::string& url);
    void setAuthorizationHeader();
    bool requestHeadersValid() const;
    std::string requestText(Method method, const std::string& body) const;
    void armStepTimer(void (HttpClient::*expired)());
    void handleResolve(const boost::system::error_code& ec, const BackgroundResolver::Endpoints& endpoints);
    void cancelLookup();
    void handleResolveTimeout();
    void handleConnect(const boost::system::error_code& ec);
    void handleConnectTimeout();
    void handleDeadline(const boost::system::error_code& ec);
    void handleWrite(const boost::system::error_code& ec);
    void readMore();
    void handleRead(const boost::system::error_code& ec, size_t received);
    void succeed();
    void stepFailed(const std::exception& error) noexcept;

    boost::asio::io_context& ioContext;
    std::shared_ptr<BackgroundResolver::Lookup> lookup;  // the host's, while it runs
    boost::asio::steady_timer stepTimer;
    boost::asio::steady_timer deadlineTimer;
    unsigned stepTimerArming = 0;  // tells a stale expiry from the current one
    std::chrono::milliseconds deadline = defaultDeadline;
    std::shared_ptr<HttpHeaders> requestHeaders;
    std::shared_ptr<HttpResponseHandler> handler;
    std::string request;
    std::array<char, 16 * 1024> readRoom{};
    HttpResponseParser parser;

    std::string url;
    std::string host_;
    uint16_t port_ = 0;
    std::string path_;  // with the query; always begins with "/"
    std::string user;
    std::string password;
    bool started = false;
    bool stopped = true;
    bool delivered = false;  // the outcome went to the handler
};

}  // namespace vantrel

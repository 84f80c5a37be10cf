// HttpServer: the program's web server. It runs one web-server kit (HttpKitServer) on its own web
// thread and answers every request there: Basic authentication when credentials are set (failed
// logins logged and, once an address fails often, answered late, one after the other, and its
// logins refused unchecked meanwhile: LoginFailures), the embedded web UI files, the files of
// mapped directories (one that cannot be opened logged once a minute at most), and the JSON API
// on "/json", whose commands (BaseCommand) are found by name. Replies that a command completes
// later wait in the table of pending replies (HttpResponse) and go out on the poll events. Owned
// by the Application, which adds the commands and credentials, starts and stops it on the main
// thread; everything else runs on the web thread, except findResponse, which any thread may call.
#pragma once

#include "core/LogThrottle.h"
#include "http/BasicAuth.h"
#include "http/HttpKitHandler.h"
#include "http/HttpKitServer.h"
#include "http/LoginFailures.h"
#include "http/SharedText.h"
#include "http/WebFile.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantrel {

class BaseCommand;
struct HttpRequest;
class HttpResponse;

// Turns the file opened at path, whose version etag names, into the bytes of another format (a
// bitmap into PNG), reading it from file when it needs its bytes; false when it cannot, and the
// file is then sent as it is. Runs on the web thread.
using FileConverter = std::function<bool(const std::string& path, const std::string& etag, std::istream& file,
                                         std::string& converted)>;

class HttpServerException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class HttpServer : public HttpKitHandler {
  public:
    // Seconds since 1970 (UTC): the time of each request and the start time that dates the
    // embedded files.
    using Clock = std::function<int64_t()>;
    static int64_t systemTime() { return static_cast<int64_t>(std::time(nullptr)); }

    // webFiles: the embedded files (none when null); the start time is taken now.
    explicit HttpServer(const WebFileTable* webFiles = nullptr, Clock clock = systemTime,
                        HttpKitLimits limits = {});
    // Stops first.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Before start. A command whose name is already registered is ignored (the first one wins).
    void addCommand(std::shared_ptr<BaseCommand> command);
    // Before start: the image files (png, jpg, jpeg, gif, bmp, ico) lying directly in directory
    // are served under url ("/img/aircrafts" gives "/img/aircrafts/<name>"): regular files only,
    // never through a link (ServedFile); the directory's own path is resolved now. With
    // convertBmp, a GET of a ".bmp" file sends what it makes of the file as "image/png". Mappings
    // are tried in the order added; one claims every URL that begins with its prefix.
    void addDirectory(std::string url, std::string directory, FileConverter convertBmp = {});
    // Before start: every request must then carry these credentials ("user:password") with Basic
    // authentication, the embedded files included.
    void setCredentials(std::string_view credentials);
    // Before start: the bound on connections at once (the kit's maxConnections).
    size_t maxConnections() const { return limits.maxConnections; }
    void setMaxConnections(size_t bound) { limits.maxConnections = bound; }

    // Opens the port (0: one the system picks) and starts the web thread. Throws
    // HttpServerException "Error set listening_port <port>: <reason>" when the port cannot be
    // opened; stop() cleans up after that.
    void start(uint16_t port);
    // Ends the web thread, drops the commands (which cancel what they still run), closes every
    // connection and drops the pending replies. Idempotent, harmless before start and after a
    // failed start.
    void stop();
    // The port listened on, 0 when not started.
    uint16_t listeningPort() const;
    // The web thread's I/O context, between start and stop: the commands run work of their own
    // on it (outside requests), which stop ends with the connections.
    boost::asio::io_context& ioContext() { return server->context(); }

    // Replies at the request event, on the web thread: the complete JSON reply (compact text and
    // a newline, gzip-compressed when the request accepts it) with "Content-Length".
    static void sendJson(const boost::property_tree::ptree& reply,
                         const std::shared_ptr<HttpRequest>& request);
    // The same for a reply already made as text (compact JSON and its newline).
    static void sendJsonText(std::string text, const std::shared_ptr<HttpRequest>& request);
    // A complete "text/plain" reply.
    static void sendText(const std::shared_ptr<HttpRequest>& request, unsigned status, std::string_view text);
    // The same with a text that other replies share.
    static void sendText(const std::shared_ptr<HttpRequest>& request, unsigned status, const SharedText& text);
    // sendText 404 "Not Found".
    static void sendNotFound(const std::shared_ptr<HttpRequest>& request);

    // Pending replies: a new one with a fresh id (ids start at 1 and skip ids still pending); the
    // one with an id (any thread; empty when gone); dropping one.
    std::shared_ptr<HttpResponse> createResponse(int64_t time);
    std::shared_ptr<HttpResponse> findResponse(uint32_t id);
    void removeResponse(uint32_t id);
    size_t pendingResponseCount();

    // Kit events and the request routing (web thread).
    int handleEvent(HttpKitConnection& connection, HttpKitEvent event) override;
    int handleRequest(const std::shared_ptr<HttpRequest>& request);

  private:
    void run();
    // The embedded file step: true when it answered.
    bool serveWebFile(const std::shared_ptr<HttpRequest>& request);
    struct DirectoryMapping {
        std::string url;
        std::string directory;
        FileConverter convertBmp;
    };
    // The directory step for one mapping: notHandled when the URL is not under it, else done or
    // more (a file streamed on the poll events).
    int serveDirectoryFile(const std::shared_ptr<HttpRequest>& request, const DirectoryMapping& mapping);
    // The JSON API step.
    int serveJson(const std::shared_ptr<HttpRequest>& request);
    // The 401 reply: at once, or, when the peer has failed often, held back until `late` on a
    // connection that then closes (HttpKitConnection::answerLate).
    int sendUnauthorized(const std::shared_ptr<HttpRequest>& request,
                         std::optional<LoginFailures::Clock::time_point> late);
    static void sendPlainText(const std::shared_ptr<HttpRequest>& request, unsigned status,
                              std::string_view text, std::string_view extraHeader = {},
                              std::string_view extraValue = {});
    // The header block of a "text/plain" reply of that length.
    static void sendPlainTextHeaders(HttpKitConnection& connection, unsigned status, size_t length,
                                     std::string_view extraHeader = {}, std::string_view extraValue = {});
    // A conditional request for a file of that ETag and modification time is answered by 304.
    static bool notModified(const HttpRequest& request, const std::string& etag, int64_t modificationTime);
    static void sendNotModified(const std::shared_ptr<HttpRequest>& request, const std::string& date,
                                const std::string& lastModified, const std::string& etag);
    // Poll steps of a pending reply.
    int pollResponse(HttpKitConnection& connection, HttpResponse& response, int64_t now);
    int sendFileChunk(HttpKitConnection& connection, HttpResponse& response);

    const WebFileTable* webFiles;
    Clock clock;
    HttpKitLimits limits;
    int64_t startTime;
    BasicAuth credentials;
    std::optional<LoginFailures> loginFailures;  // between start and stop, with credentials
    LogThrottle openFailureLog;                  // "Can't open ": a client asks as often as it likes
    std::map<std::string, std::shared_ptr<BaseCommand>> commands;
    std::vector<DirectoryMapping> directories;
    std::unique_ptr<HttpKitServer> server;

    std::mutex responseMutex;
    std::map<uint32_t, std::shared_ptr<HttpResponse>> responses;
    uint32_t nextResponseId = 0;

    std::thread pollThread;
    std::atomic<bool> stopFlag{true};
};

}  // namespace vantrel

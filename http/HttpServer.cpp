/*
 * Answers the kit's events with web replies. start() builds the kit and a thread that polls it in
 * a loop until stop(). Each request is checked against Basic credentials, with login-failure
 * penalties, and is then served from the embedded file table, a directory mapping or the /json
 * command dispatch. A reply either goes out at once with a length, or through a pending
 * HttpResponse kept both in the responses table and in connection.param. Later poll events write
 * that response out in chunks until it is finished, expires or its file ends. The responses table
 * is guarded by responseMutex because other threads may look responses up.
 */
#include "http/HttpServer.h"

#include "core/Logger.h"
#include "http/BaseCommand.h"
#include "http/FileReplyHeaders.h"
#include "http/Gzip.h"
#include "http/HttpDate.h"
#include "http/HttpKitConnection.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/JsonBodyReader.h"
#include "http/JsonTinyWriter.h"
#include "http/ServableFileName.h"
#include "http/ServedFile.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <optional>

namespace vantrel {

namespace {

// Each poll() waits up to this long, so run() sees the stop flag within about one cycle plus that
// cycle's work.
constexpr std::chrono::milliseconds pollCycle{100};
// Seconds without a write, measured against lastActivity, after which pollResponse gives up on a
// pending reply.
constexpr int64_t responseExpirySeconds = 120;
// The most bytes read from a streamed file on one poll event; each read goes out as one chunk.
constexpr size_t fileChunkSize = 65536;

}  // namespace

HttpServer::HttpServer(const WebFileTable* webFiles, Clock clock, HttpKitLimits limits)
    : webFiles(webFiles), clock(std::move(clock)), limits(limits), startTime(this->clock()) {}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::addDirectory(std::string url, std::string directory, FileConverter convertBmp) {
    // The folder is resolved once, here. Mappings are tried in the order they were added.
    directories.push_back({std::move(url), resolveFolder(directory), std::move(convertBmp)});
}

void HttpServer::addCommand(std::shared_ptr<BaseCommand> command) {
    const std::string& name = command->name();
    commands.emplace(name, std::move(command));
}

void HttpServer::setCredentials(std::string_view credentials) {
    this->credentials = BasicAuth(credentials);
}

void HttpServer::start(uint16_t port) {
    try {
        // Any exception from building the kit is turned into one HttpServerException.
        server = std::make_unique<HttpKitServer>(*this, "web(" + std::to_string(port) + ")", limits);
    } catch (const std::exception&) {
        throw HttpServerException("Error mg_create_server()");
    }
    if (const auto error = server->setListeningPort(port)) {
        throw HttpServerException("Error set listening_port " + *error);
    }
    if (credentials.enabled()) {
        // Failed logins are only tracked when credentials are set; the tracker takes the kit's log
        // name.
        loginFailures.emplace(server->name());
    }
    Logger::log(LOG_INFO, server->name() +
                              " started: http://localhost:" + std::to_string(server->listeningPort()) + "/");
    // Cleared before the thread starts, so that after an earlier stop() run() does not leave at
    // once.
    stopFlag = false;
    pollThread = std::thread([this] { run(); });
}

void HttpServer::run() {
    while (!stopFlag) {
        try {
            server->poll(pollCycle);
            if (loginFailures) {
                loginFailures->tick();
            }
        } catch (const std::exception& e) {
            // An exception out of one cycle is logged and the loop goes on with the next, so one
            // failed event does not end the poll thread.
            logError(server->name() + " " + e.what());
        }
    }
}

void HttpServer::stop() {
    // exchange lets only the first stop() join the thread. A later call, such as the destructor
    // after an explicit stop, skips the join and clears what is already empty.
    if (!stopFlag.exchange(true) && pollThread.joinable()) {
        pollThread.join();
    }
    if (loginFailures) {
        loginFailures->flush();
        loginFailures.reset();
    }
    commands.clear();
    // Destroying the kit closes its connections and raises close for each, which removes their
    // responses. It runs after the join, so no poll is running, as the kit requires.
    server.reset();
    std::map<uint32_t, std::shared_ptr<HttpResponse>> dropped;  // freed outside the lock
    std::lock_guard lock(responseMutex);
    // dropped is declared before the lock, so the lock is released first and the responses are
    // freed outside it.
    dropped.swap(responses);
}

uint16_t HttpServer::listeningPort() const {
    return server ? server->listeningPort() : 0;
}

// Pending replies.

std::shared_ptr<HttpResponse> HttpServer::createResponse(int64_t time) {
    std::lock_guard lock(responseMutex);
    // Ids start after the last one given and skip any still pending. For example, with
    // nextResponseId 4 and id 5 pending, the new id is 6.
    uint32_t id = nextResponseId + 1;
    while (responses.count(id) != 0) {
        ++id;
    }
    nextResponseId = id;
    auto response = std::make_shared<HttpResponse>(id, time);
    responses.emplace(id, response);
    return response;
}

std::shared_ptr<HttpResponse> HttpServer::findResponse(uint32_t id) {
    std::lock_guard lock(responseMutex);
    const auto found = responses.find(id);
    return found == responses.end() ? nullptr : found->second;
}

void HttpServer::removeResponse(uint32_t id) {
    std::shared_ptr<HttpResponse> dropped;  // freed outside the lock
    std::lock_guard lock(responseMutex);
    const auto found = responses.find(id);
    if (found != responses.end()) {
        dropped = std::move(found->second);
        // Marked abandoned so that a command still working on it on another thread can see that
        // its reply is no longer wanted.
        dropped->abandon();
        responses.erase(found);
    }
}

size_t HttpServer::pendingResponseCount() {
    std::lock_guard lock(responseMutex);
    return responses.size();
}

// Events and routing.

int HttpServer::handleEvent(HttpKitConnection& connection, HttpKitEvent event) {
    // One clock reading for the whole event.
    const int64_t now = clock();
    switch (event) {
        case HttpKitEvent::poll: {
            // param holds the connection's pending response, if any; with none, the poll event has
            // nothing to write.
            const auto response = std::static_pointer_cast<HttpResponse>(connection.param);
            if (!response) {
                return notHandled;
            }
            return response->isFile ? sendFileChunk(connection, *response)
                                    : pollResponse(connection, *response, now);
        }
        case HttpKitEvent::connect:
            // A new connection starts without a pending response.
            connection.param.reset();
            return done;
        case HttpKitEvent::auth:
            // Credentials are checked per request in handleRequest, not at this event.
            return done;
        case HttpKitEvent::request:
            if (connection.param) {
                logError("Unknown HttpResponse on initial request");
                return notHandled;
            }
            // The request copy shares the connection, so a command can still reply through it
            // later.
            return handleRequest(std::make_shared<HttpRequest>(connection.shared_from_this(), now));
        case HttpKitEvent::close:
            if (connection.param) {
                // Drops the pending response from the table and marks it abandoned, so an answer
                // queued on it later is never sent.
                removeResponse(std::static_pointer_cast<HttpResponse>(connection.param)->id());
                connection.param.reset();
            }
            return done;
        default:
            return notHandled;
    }
}

int HttpServer::handleRequest(const std::shared_ptr<HttpRequest>& request) {
    if (credentials.enabled()) {
        const auto authorization = request->connection->header("Authorization");
        if (!authorization) {
            // A request without an Authorization header gets 401 without a failure being counted.
            return sendUnauthorized(request, std::nullopt);  // the browser's first request
        }
        const auto now = LoginFailures::Clock::now();
        if (loginFailures) {
            // A penalised address gets 401 before its credentials are even checked, and turn is
            // passed on to answerLate.
            if (const auto turn = loginFailures->penalised(request->remoteIp, now)) {
                return sendUnauthorized(request, turn);
            }
        }
        if (!credentials.accepts(*authorization)) {
            // Wrong credentials are recorded against the address; the time failed returns, if any,
            // goes to answerLate as well.
            return sendUnauthorized(
                request, loginFailures ? loginFailures->failed(request->remoteIp, now) : std::nullopt);
        }
        if (loginFailures) {
            loginFailures->loggedIn(request->remoteIp);
        }
    }
    // Embedded files come first, so a path found in the table never reaches a directory mapping or
    // /json.
    if (serveWebFile(request)) {
        return done;
    }
    for (const DirectoryMapping& mapping : directories) {
        const int result = serveDirectoryFile(request, mapping);
        // The first mapping whose URL prefix matches gives the answer, even when that answer is
        // 404.
        if (result != notHandled) {
            return result;
        }
    }
    if (request->uri == "/json") {
        return serveJson(request);
    }
    return notHandled;
}

int HttpServer::serveJson(const std::shared_ptr<HttpRequest>& request) {
    boost::property_tree::ptree reply;
    reply.put("status", "ERROR");
    boost::property_tree::ptree tree;
    try {
        readJsonBody(request->content, tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        // A body that does not parse, a missing "req" or an unknown name are all answered with 200
        // and status "ERROR" plus a message, not with an HTTP error code.
        reply.put("message", std::string("Can't parse json ") + e.what());
        sendJson(reply, request);
        return done;
    }
    std::string name;
    try {
        name = tree.get<std::string>("req");
    } catch (const boost::property_tree::ptree_error& e) {
        reply.put("message", std::string("Can't get request name ") + e.what());
        sendJson(reply, request);
        return done;
    }
    const auto found = commands.find(name);
    if (found == commands.end()) {
        reply.put("message", "Unknown request name");
        sendJson(reply, request);
        return done;
    }
    BaseCommand& command = *found->second;
    if (!command.isAsync() && !command.answersLater(tree)) {
        // A synchronous command that answers now runs without a pending response, and its result
        // is returned as is.
        return command.process(tree, request, nullptr);
    }
    const auto response = createResponse(request->time);
    // Set before process so that, when process returns more, the poll events find the response on
    // the connection.
    request->connection->param = response;
    const int result = command.process(tree, request, response);
    // Any result other than more means the reply is already complete or has failed, so the
    // response is dropped at once.
    if (result != more) {
        request->connection->param.reset();
        removeResponse(response->id());
    }
    return result;
}

// Immediate replies.

void HttpServer::sendJson(const boost::property_tree::ptree& reply,
                          const std::shared_ptr<HttpRequest>& request) {
    sendJsonText(jsonTinyText(reply), request);
}

void HttpServer::sendJsonText(std::string text, const std::shared_ptr<HttpRequest>& request) {
    const bool compress = request->gzipAccepted;
    // Compressed only when the client accepts gzip. The Content-Length below is the size of the
    // body actually sent, compressed or not.
    const std::string body = compress ? gzip(text, GzipLevel::Fast) : std::move(text);
    HttpKitConnection& connection = *request->connection;
    connection.sendStatus(200);
    connection.sendHeader("Content-Type", "application/json");
    connection.sendHeader("Connection", connection.connectionHeaderValue());
    if (compress) {
        connection.sendHeader("Content-Encoding", "gzip");
    }
    connection.sendHeader("Content-Length", std::to_string(body.size()));
    connection.sendBody(body);
}

int HttpServer::sendUnauthorized(const std::shared_ptr<HttpRequest>& request,
                                 std::optional<LoginFailures::Clock::time_point> late) {
    if (late) {
        // Any delay is set on the connection before the 401 is queued.
        request->connection->answerLate(*late);
    }
    sendPlainText(request, 401, "401 Unauthorized", "WWW-Authenticate", "Basic realm=\"Auth\"");
    return done;
}

void HttpServer::sendPlainText(const std::shared_ptr<HttpRequest>& request, unsigned status,
                               std::string_view text, std::string_view extraHeader,
                               std::string_view extraValue) {
    sendPlainTextHeaders(*request->connection, status, text.size(), extraHeader, extraValue);
    request->connection->sendBody(text);
}

void HttpServer::sendPlainTextHeaders(HttpKitConnection& connection, unsigned status, size_t length,
                                      std::string_view extraHeader, std::string_view extraValue) {
    // Writes only the header lines of a plain-text reply of length bytes; the caller sends the
    // body.
    connection.sendStatus(status);
    connection.sendHeader("Content-Type", "text/plain");
    connection.sendHeader("Content-Length", std::to_string(length));
    connection.sendHeader("Connection", connection.connectionHeaderValue());
    // An empty extraHeader adds nothing; sendUnauthorized uses it for WWW-Authenticate.
    if (!extraHeader.empty()) {
        connection.sendHeader(extraHeader, extraValue);
    }
}

void HttpServer::sendText(const std::shared_ptr<HttpRequest>& request, unsigned status,
                          std::string_view text) {
    sendPlainText(request, status, text);
}

void HttpServer::sendText(const std::shared_ptr<HttpRequest>& request, unsigned status,
                          const SharedText& text) {
    sendPlainTextHeaders(*request->connection, status, text->size());
    request->connection->sendBody(text);
}

void HttpServer::sendNotFound(const std::shared_ptr<HttpRequest>& request) {
    sendText(request, 404, "Not Found");
}

// Embedded files.

bool HttpServer::serveWebFile(const std::shared_ptr<HttpRequest>& request) {
    if (webFiles == nullptr) {
        return false;
    }
    std::string_view path = request->uri;
    // Table keys carry no leading slash, and "/" becomes "index.html". For example, "/css/a.css"
    // is looked up as "css/a.css".
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        path = "index.html";
    }
    const auto found = webFiles->find(std::string(path));
    if (found == webFiles->end()) {
        return false;
    }
    // A known file asked for with another method gets 404, and routing ends here.
    if (request->method != "GET" && request->method != "HEAD") {
        sendNotFound(request);
        return true;
    }
    const std::string& content = found->second.content();
    const int64_t now = clock();
    // The tag comes from the start time and the size, so the same file keeps the same tag until a
    // new server is built.
    const std::string etag = makeEtag(startTime, content.size());
    if (notModified(*request, etag, startTime)) {
        sendNotModified(request, formatHttpDate(now), formatHttpDate(startTime), etag);
        return true;
    }
    HttpKitConnection& connection = *request->connection;
    connection.sendStatus(200);
    connection.sendHeader("Content-Type", contentTypeOf(fileExtension(path)));
    connection.sendHeader("Content-Length", std::to_string(content.size()));
    connection.sendHeader("Date", formatHttpDate(now));
    connection.sendHeader("Last-Modified", formatHttpDate(startTime));
    connection.sendHeader("Etag", etag);
    connection.sendHeader("Connection", connection.connectionHeaderValue());
    connection.sendBody(content);
    return true;
}

// Directory files.

namespace {

// A name the directory step serves: "/" and then a servable file name. The URL has been decoded
// once already; "%2e%2e%2f" arrived here as "../" and a "%" left over from "%252e" is refused.
bool servableName(std::string_view rest) {
    // There must be at least one character after the slash, and the rest must pass
    // isServableFileName. For example, "/a.png" is checked as "a.png".
    return rest.size() >= 2 && rest[0] == '/' && isServableFileName(rest.substr(1));
}

}  // namespace

int HttpServer::serveDirectoryFile(const std::shared_ptr<HttpRequest>& request,
                                   const DirectoryMapping& mapping) {
    const std::string_view uri = request->uri;
    // A prefix test only. A mapping "/img" also matches "/imgs/a.png", whose rest "s/a.png" then
    // fails servableName and gets 404.
    if (uri.substr(0, mapping.url.size()) != mapping.url) {
        return notHandled;
    }
    const std::string_view rest = uri.substr(mapping.url.size());
    // Inside a matching mapping every failure is 404 and done, so later mappings are not tried.
    if ((request->method != "GET" && request->method != "HEAD") || !servableName(rest)) {
        sendNotFound(request);
        return done;
    }
    const std::string name(rest.substr(1));
    const std::string extension = fileExtension(name);
    const std::string path = mapping.directory + "/" + name;
    std::string openError;
    std::optional<ServedFile> file = ServedFile::open(mapping.directory, name, openError);
    if (!file) {
        // Only an open that left an error text is logged, at most as often as openFailureLog
        // allows.
        if (!openError.empty()) {
            openFailureLog.log(LOG_ERROR, [&] { return "Can't open " + path; });
        }
        sendNotFound(request);
        return done;
    }
    const int64_t modified = file->modificationTime;
    const uint64_t size = file->size;
    const int64_t now = clock();
    const std::string etag = makeEtag(modified, size);
    if (notModified(*request, etag, modified)) {
        sendNotModified(request, formatHttpDate(now), formatHttpDate(modified), etag);
        return done;
    }
    HttpKitConnection& connection = *request->connection;
    // The 200 header block. Without a length the body follows in chunks, which carry it, on the
    // poll events, and the connection ends with the reply.
    const auto sendHeaders = [&](const char* contentType, std::optional<uint64_t> length) {
        connection.sendStatus(200);
        connection.sendHeader("Content-Type", contentType);
        if (length) {
            connection.sendHeader("Content-Length", std::to_string(*length));
        }
        connection.sendHeader("Date", formatHttpDate(now));
        connection.sendHeader("Last-Modified", formatHttpDate(modified));
        connection.sendHeader("Etag", etag);
        connection.sendHeader("Connection", length ? connection.connectionHeaderValue() : "close");
    };
    const bool head = request->method == "HEAD";
    // Bitmaps go to the converter only on GET; HEAD reports the file's own type and size.
    if (extension == "bmp" && !head && mapping.convertBmp) {
        std::string png;
        // On success the PNG goes out whole with its length; on refusal the code falls through to
        // send the stream, rewound.
        if (mapping.convertBmp(path, etag, *file->stream, png)) {
            sendHeaders("image/png", png.size());
            connection.sendBody(png);
            return done;
        }
        // clear resets the stream's error state so the seekg back to the start can take effect.
        file->stream->clear();
        file->stream->seekg(0);  // refused: the bitmap goes out as it is
    }
    if (head) {
        sendHeaders(contentTypeOf(extension), size);
        // HEAD gets the real size in Content-Length but no body.
        connection.endHeaders();
        return done;
    }
    sendHeaders(contentTypeOf(extension), std::nullopt);
    // The file's stream moves into a pending response held in param, and sendFileChunk sends it on
    // later poll events.
    const auto response = createResponse(request->time);
    response->file = std::move(file->stream);
    response->isFile = true;
    connection.param = response;
    // more keeps the connection for the poll events that stream the body.
    return more;
}

bool HttpServer::notModified(const HttpRequest& request, const std::string& etag, int64_t modificationTime) {
    const auto noneMatch = request.connection->header("If-None-Match");
    // An exact string match with the tag, so a list of tags or a weak tag in If-None-Match does
    // not match.
    if (noneMatch && !noneMatch->empty() && *noneMatch == etag) {
        return true;
    }
    const auto modifiedSince = request.connection->header("If-Modified-Since");
    if (modifiedSince && !modifiedSince->empty()) {
        const int64_t since = parseHttpDate(*modifiedSince);
        // A date that does not parse gives 0 and counts as modified. With a modification time of
        // 1000, a date of 1000 answers 304 and a date of 999 does not.
        return since != 0 && since >= modificationTime;
    }
    return false;
}

void HttpServer::sendNotModified(const std::shared_ptr<HttpRequest>& request, const std::string& date,
                                 const std::string& lastModified, const std::string& etag) {
    HttpKitConnection& connection = *request->connection;
    connection.sendStatus(304);
    connection.sendHeader("Date", date);
    connection.sendHeader("Last-Modified", lastModified);
    connection.sendHeader("Etag", etag);
    connection.sendHeader("Connection", connection.connectionHeaderValue());
    connection.endHeaders();
}

// Pending replies on the poll events.

int HttpServer::pollResponse(HttpKitConnection& connection, HttpResponse& response, int64_t now) {
    // Takes everything queued since the last poll event, so each header and chunk is written once.
    auto queued = response.takeQueued();
    if (!queued) {
        return notHandled;  // no status yet: the kit's idle close ends it at the latest
    }
    // The status and header block go out once; statusSent and headersSent remember that across
    // poll events.
    if (!response.statusSent) {
        connection.sendStatus(queued->status);
        response.statusSent = true;
        response.lastActivity = now;
    }
    if (!response.headersSent) {
        for (const auto& [name, value] : queued->headers) {
            connection.sendHeader(name, value);
            response.lastActivity = now;
        }
        // Added after the command's own headers, once.
        connection.sendHeader("Connection", connection.connectionHeaderValue());
        response.headersSent = true;
    }
    for (const SharedText& chunk : queued->chunks) {
        // Empty chunks are skipped, because in chunked coding a zero-length chunk would end the
        // body.
        if (chunk && !chunk->empty()) {
            connection.sendData(chunk);
            response.lastActivity = now;
        }
    }
    if (queued->finished) {
        connection.sendLastChunk();
        response.lastActivity = now;
        return done;
    }
    // lastActivity moves only on writes. A reply whose status went out at 1000 with nothing more
    // queued by 1120 is ended here. A reply with no status yet never reaches this point, because
    // it returned above.
    if (now - response.lastActivity >= responseExpirySeconds) {
        logError("HttpResponse expire");
        return done;
    }
    // Nothing more for now; the next poll event tries again.
    return notHandled;
}

int HttpServer::sendFileChunk(HttpKitConnection& connection, HttpResponse& response) {
    std::string piece(fileChunkSize, '\0');
    response.file->read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The piece is shrunk to the bytes actually read, which is fewer than fileChunkSize at the end
    // of the file.
    piece.resize(static_cast<size_t>(response.file->gcount()));
    // A short read at the end of the file also sets failbit, so only a failure without eof counts
    // as a read error.
    if (!*response.file && !response.file->eof()) {
        logError("Error read file");
        return done;
    }
    if (!piece.empty()) {
        connection.sendData(piece);
    }
    // When the end is reached, the last chunk goes out on the same event. A file whose size is a
    // multiple of fileChunkSize ends one event later, after an empty read.
    if (response.file->eof()) {
        connection.sendLastChunk();
        return done;
    }
    return more;
}

}  // namespace vantrel

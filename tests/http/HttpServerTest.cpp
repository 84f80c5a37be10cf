// The web server on a loopback port, in process: exact reply bytes, authentication, the JSON
// envelope, limits, keep-alive and pipelining, replies completed later and streamed files, the
// embedded files, bounds on connections, and the server's life cycle.
#include "http/HttpServer.h"

#include "http/Gzip.h"
#include "tests/http/HttpServerTestCommands.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/ClosingSendQueues.h"
#include "tests/support/processes/HostileHttpClients.h"
#include "tests/support/processes/HttpTestClient.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdio>
#include <optional>
#include <regex>
#include <thread>

namespace vantrel {
namespace {

using test::HttpReply;
using test::httpRequest;
using test::HttpTestClient;
using test::jsonRequest;

constexpr int64_t startTime = 1609840800;  // Tue, 05 Jan 2021 10:00:00 GMT
const char* const startDate = "Tue, 05 Jan 2021 10:00:00 GMT";
const std::string indexPage = "<html>home</html>";
// The credentials admin:pw of the tests that set them, and a wrong password (admin:px).
const std::string right = "Authorization: Basic YWRtaW46cHc=";
const std::string wrong = "Authorization: Basic YWRtaW46cHg=";

// Waits (bounded) until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class HttpServerTest : public ::testing::Test {
  protected:
    void start(HttpKitLimits limits = {}, const std::string& credentials = {}) {
        server = std::make_unique<HttpServer>(
            &files, [] { return startTime; }, limits);
        server->addCommand(std::make_shared<test::VersionCommand>("1.0"));
        server->addCommand(std::make_shared<test::FailingCommand>());
        server->addCommand(std::make_shared<test::TextCommand>());
        server->addCommand(std::make_shared<test::CrashingCommand>());
        server->addCommand(std::make_shared<test::LaterCommand>());
        server->addCommand(std::make_shared<test::PendingCommand>());
        server->addCommand(std::make_shared<test::AsyncFailingCommand>());
        server->addCommand(std::make_shared<test::FileCommand>());
        if (!credentials.empty()) {
            server->setCredentials(credentials);
        }
        server->start(0);
    }

    // The three failed logins of 127.0.0.1 that are answered at once: the next one is answered
    // late.
    void failThreeTimes() {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(exchange(jsonRequest(R"({"req":"ver"})", {wrong})).status, 401u);
        }
    }

    HttpTestClient connect() {
        HttpTestClient client;
        EXPECT_TRUE(client.connect(server->listeningPort()));
        return client;
    }

    // One request on a new connection.
    HttpReply exchange(const std::string& request, bool headRequest = false) {
        HttpTestClient client = connect();
        auto reply = client.exchange(request, headRequest);
        EXPECT_TRUE(reply) << request;
        return reply.value_or(HttpReply{});
    }

    WebFileTable files{{"index.html", {"index.html", indexPage}},
                       {"js/app.js", {"js/app.js", "var a = 1;\n"}}};
    test::LogCapture log;
    std::unique_ptr<HttpServer> server;
};

std::string jsonReply(const std::string& connection, const std::string& text) {
    return "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
           "application/json\r\nConnection: " +
           connection + "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

std::string chunk(const std::string& bytes) {
    char size[16];
    std::snprintf(size, sizeof size, "%zX\r\n", bytes.size());
    return size + bytes + "\r\n";
}

TEST_F(HttpServerTest, SynchronousJsonReplyBytesPlainAndCompressed) {
    start();
    const std::string text = "{\"status\":\"OK\",\"ver\":1.0}\n";
    EXPECT_EQ(exchange(jsonRequest(R"({"req":"ver","data":{"statsType":"ver"}})")).raw,
              jsonReply("keep-alive", text));

    const HttpReply compressed =
        exchange(jsonRequest(R"({"req":"ver"})", {"Accept-Encoding: deflate, gzip", "Connection: close"}));
    const std::string head =
        "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: application/json\r\nConnection: "
        "close\r\nContent-Encoding: gzip\r\n"
        "Content-Length: " +
        std::to_string(compressed.body.size()) + "\r\n\r\n";
    EXPECT_EQ(compressed.raw.substr(0, head.size()), head);
    EXPECT_EQ(gunzip(compressed.body), text);

    // gzip named only in capitals does not count; inside a longer token it does.
    EXPECT_EQ(exchange(jsonRequest(R"({"req":"ver"})", {"Accept-Encoding: GZIP"})).body, text);
    EXPECT_EQ(
        exchange(jsonRequest(R"({"req":"ver"})", {"Accept-Encoding: x-gzip"})).header("Content-Encoding"),
        "gzip");
}

TEST_F(HttpServerTest, AReplyMadeAsTextGoesOutAsATreeReplyDoes) {
    start();
    const struct {
        const char* form;
        std::string text;
    } cases[] = {
        {"text", test::TextCommand::text},
        {"other", "{\"status\":\"OK\",\"ver\":\"tree\"}\n"},
        {"throw", "{\"status\":\"ERROR\",\"message\":\"the text failed\"}\n"},
        {"late", "{\"status\":\"ERROR\",\"message\":\"the text failed half-way\"}\n"},
    };
    for (const auto& row : cases) {
        const std::string body = std::string(R"({"req":"text","data":{"form":")") + row.form + "\"}}";
        EXPECT_EQ(exchange(jsonRequest(body)).raw, jsonReply("keep-alive", row.text)) << row.form;
        const HttpReply compressed = exchange(jsonRequest(body, {"Accept-Encoding: gzip"}));
        EXPECT_EQ(compressed.header("Content-Encoding"), "gzip") << row.form;
        EXPECT_EQ(compressed.header("Content-Length"), std::to_string(compressed.body.size())) << row.form;
        EXPECT_EQ(gunzip(compressed.body), row.text) << row.form;
    }
}

TEST_F(HttpServerTest, AsynchronousReplyCompletedFromAnotherThread) {
    start();
    HttpTestClient client = connect();
    // Accepting gzip changes nothing: a reply completed later goes out as it is.
    const auto reply =
        client.exchange(jsonRequest(R"({"req":"later","data":{"text":"done"}})", {"Accept-Encoding: gzip"}));
    ASSERT_TRUE(reply);
    const std::string text = "{\"status\":\"OK\",\"data\":\"done\"}\n";
    EXPECT_EQ(reply->raw,
              "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
              "application/json\r\nConnection: close\r\n"
              "Transfer-Encoding: chunked\r\n\r\n" +
                  chunk(text) + "0\r\n\r\n");
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.unread().empty());
    client.tcp().close();
    EXPECT_TRUE(eventually([&] { return server->pendingResponseCount() == 0; }));
}

TEST_F(HttpServerTest, UnauthorizedReplyAndTheCredentialsTable) {
    start({}, "admin:pw");
    const std::string unauthorized =
        "HTTP/1.1 401 Unauthorized\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
        "text/plain\r\nContent-Length: 16\r\nConnection: "
        "keep-alive\r\n"
        "WWW-Authenticate: Basic realm=\"Auth\"\r\n\r\n401 Unauthorized";
    // From the fourth failed login of an address in a minute on, the answer comes a second late
    // and ends the connection.
    const std::string late =
        "HTTP/1.1 401 Unauthorized\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
        "text/plain\r\nContent-Length: 16\r\nConnection: close\r\n"
        "WWW-Authenticate: Basic realm=\"Auth\"\r\n\r\n401 Unauthorized";
    const struct {
        std::vector<std::string> headers;
        bool passes;
    } cases[] = {
        {{}, false},  // no credentials yet: not a failed login
        {{"Authorization: basic YWRtaW46cHc="}, false},
        {{"Authorization: Basic  YWRtaW46cHc="}, false},
        {{"Authorization: Basic YWRt*W46cHc="}, false},
        {{"Authorization: Basic YWRtaW46cHg="}, false},  // admin:px
        {{"Authorization: Basic "}, false},
        {{"Authorization: Basic ===="}, false},
        {{"Authorization: Basic YWRtaW46cHc="}, true},
        {{"Authorization: Basic YWRtaW46cHc"}, true},
    };
    size_t failures = 0;
    for (const auto& row : cases) {
        const auto asked = std::chrono::steady_clock::now();
        const HttpReply json = exchange(jsonRequest(R"({"req":"ver"})", row.headers));
        const auto waited = std::chrono::steady_clock::now() - asked;
        const std::string label = row.headers.empty() ? "" : row.headers[0];
        if (row.passes) {
            EXPECT_EQ(json.status, 200u) << json.raw;
            EXPECT_EQ(exchange(httpRequest("GET", "/", {}, row.headers)).body, indexPage);
        } else if (row.headers.empty()) {
            EXPECT_EQ(json.raw, unauthorized);
            EXPECT_EQ(exchange(httpRequest("GET", "/")).raw, unauthorized);  // the page too
        } else if (++failures <= 3) {
            EXPECT_EQ(json.raw, unauthorized) << label;
            EXPECT_LT(waited, std::chrono::milliseconds(900)) << label;
        } else {
            EXPECT_EQ(json.raw, late) << label;
            EXPECT_GE(waited, std::chrono::seconds(1)) << label;
        }
    }
    // The first failure is logged, and the others are counted in one line at the stop.
    server->stop();
    EXPECT_EQ(log.texts(LOG_WARNING),
              (std::vector<std::string>{"web(0) failed login from 127.0.0.1",
                                        "web(0) failed login from 127.0.0.1: 5 more in the last 3 seconds"}));
}

// An address past the threshold, waiting for a late answer, sends the right password at once: it
// is not checked, and is refused at its turn, after the wrong one's; once the address's late
// answers have gone out, the right password is checked and let in.
TEST_F(HttpServerTest, TheRightPasswordIsNotCheckedWhileItsAddressWaitsForALateAnswer) {
    start({}, "admin:pw");
    failThreeTimes();
    HttpTestClient guess = connect();
    ASSERT_TRUE(guess.send(jsonRequest(R"({"req":"ver"})", {wrong})));  // answered a second late
    const auto asked = std::chrono::steady_clock::now();
    const HttpReply refused = exchange(jsonRequest(R"({"req":"ver"})", {right}));
    EXPECT_EQ(refused.status, 401u) << refused.raw;
    EXPECT_EQ(refused.header("Connection"), "close");
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    EXPECT_EQ(guess.readReply()->status, 401u);
    EXPECT_EQ(exchange(jsonRequest(R"({"req":"ver"})", {right})).status, 200u);
}

// With the table of failing addresses full, the addresses beyond it wait as one; the right
// password from an address that logged in before is checked meanwhile and let in, one from an
// address never seen is refused unchecked at its turn.
TEST_F(HttpServerTest, TheRightPasswordFromAnAddressThatLoggedInIsCheckedBeyondAFullTable) {
    start({}, "admin:pw");
    const std::string ver = R"({"req":"ver"})";
    EXPECT_EQ(exchange(jsonRequest(ver, {right})).status, 200u);  // from 127.0.0.1
    {
        // A wrong password from each of 1,024 addresses in turn, a new connection for each.
        constexpr size_t addresses = 1024, sockets = 8;
        test::HostileHttpClients guessers(
            server->listeningPort(), sockets, test::HostileHttpClients::Kind::repeat,
            {std::chrono::seconds(2), jsonRequest(ver, {wrong}), "127.0.62.1", {}, 0, addresses, 1});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (guessers.replies() < addresses + sockets && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(guessers.replies(), addresses + sockets);
    }
    // Addresses beyond the table fail: their series waits for its late answers, a second apart;
    // once the first has come, the others still wait.
    std::vector<HttpTestClient> strangers(5);
    for (size_t i = 0; i < strangers.size(); ++i) {
        strangers[i].tcp().setSourceAddress(static_cast<uint8_t>(10 + i));
        ASSERT_TRUE(strangers[i].connect(server->listeningPort()));
        ASSERT_TRUE(strangers[i].send(jsonRequest(ver, {wrong})));
    }
    const auto first = strangers[0].readReply();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->header("Connection"), "close");
    HttpTestClient newcomer;
    newcomer.tcp().setSourceAddress(20);
    ASSERT_TRUE(newcomer.connect(server->listeningPort()));
    ASSERT_TRUE(newcomer.send(jsonRequest(ver, {right})));
    const HttpReply known = exchange(jsonRequest(ver, {right}));
    EXPECT_EQ(known.status, 200u) << known.raw;
    const auto refused = newcomer.readReply(false, std::chrono::seconds(15));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401u);
    EXPECT_EQ(refused->header("Connection"), "close");
}

TEST_F(HttpServerTest, EnvelopeErrors) {
    start();
    const struct {
        std::string request;
        std::string message;
    } cases[] = {
        {httpRequest("GET", "/json"), "Can't parse json <unspecified file>(1): expected value"},
        {jsonRequest("{}"), "Can't get request name No such node (req)"},
        {jsonRequest("[1,2]"), "Can't get request name No such node (req)"},
        {jsonRequest(R"({"req":"nosuch"})"), "Unknown request name"},
        {jsonRequest(R"({"req":{"a":1}})"), "Unknown request name"},
        {jsonRequest(std::string(60000, '[')),
         "Can't parse json <unspecified file>(1): nesting deeper than 64 levels"},
        {jsonRequest(R"({"req":"fail"})"), "the command failed"},
        {jsonRequest(R"({"req":"asyncFail"})"), "no service"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(exchange(row.request).raw,
                  jsonReply("keep-alive", "{\"status\":\"ERROR\",\"message\":\"" + row.message + "\"}\n"))
            << row.request.substr(0, 80);
    }
    EXPECT_EQ(server->pendingResponseCount(), 0u);
    // Not the API: a longer path, or another case.
    for (const char* path : {"/jsonx", "/JSON", "/json/"}) {
        EXPECT_EQ(exchange(jsonRequest(R"({"req":"ver"})").replace(5, 5, path)).raw,
                  "HTTP/1.1 404 Not Found\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
                  "text/plain\r\nContent-Length: 13\r\n"
                  "Connection: keep-alive\r\n\r\n404 Not Found");
    }
}

TEST_F(HttpServerTest, AnExceptionInAnEventClosesThatConnectionOnly) {
    start();
    HttpTestClient bystander = connect();
    HttpTestClient client = connect();
    ASSERT_TRUE(client.send(jsonRequest(R"({"req":"crash"})")));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.unread().empty());
    const auto reply = bystander.exchange(jsonRequest(R"({"req":"ver"})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    const std::string expected =
        "web(0) 127.0.0.1:" + std::to_string(client.tcp().localPort()) + " unknown exception";
    EXPECT_TRUE(eventually([&] { return !log.texts(LOG_ERROR).empty(); }));
    EXPECT_EQ(log.texts(LOG_ERROR).at(0).substr(0, 18), expected.substr(0, 18));
}

TEST_F(HttpServerTest, BodyAndHeaderLimits) {
    start();
    const struct {
        std::string request;
        unsigned status;
    } cases[] = {
        {jsonRequest(std::string(65 * 1024, ' ')), 413},
        {jsonRequest(std::string(1 << 20, '[')), 413},
        {httpRequest("POST", "/json", {}, {"Transfer-Encoding: chunked"}) + "10000\r\n" +
             std::string(0x10000, ' ') + "\r\n10\r\n" + std::string(16, ' ') + "\r\n0\r\n\r\n",
         413},
        {httpRequest("GET", "/", {}, {"X-Big: " + std::string(17 * 1024, 'x')}), 431},
        {"GARBAGE\r\n\r\n", 400},
    };
    for (const auto& row : cases) {
        HttpTestClient client = connect();
        const size_t first = std::min<size_t>(row.request.size(), 20000);
        ASSERT_TRUE(client.send(row.request.substr(0, first)));
        client.send(row.request.substr(first));  // the server may have closed meanwhile
        const auto reply = client.readReply();
        ASSERT_TRUE(reply) << row.status;
        EXPECT_EQ(reply->status, row.status);
        EXPECT_EQ(reply->header("Connection"), "close");
        EXPECT_TRUE(client.waitForClose());
    }
    // A body of exactly the limit passes on to the routing.
    const std::string limitBody = R"({"req":"ver","pad":")" + std::string(64 * 1024 - 22, 'p') + "\"}";
    ASSERT_EQ(limitBody.size(), 64u * 1024);
    EXPECT_EQ(exchange(jsonRequest(limitBody)).status, 200u);
}

TEST_F(HttpServerTest, ExpectContinueIsAnswered) {
    start();
    HttpTestClient client = connect();
    const std::string body = R"({"req":"ver"})";
    ASSERT_TRUE(client.send("POST /json HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n"));
    const auto interim = client.readReply();
    ASSERT_TRUE(interim);
    EXPECT_EQ(interim->raw, "HTTP/1.1 100 Continue\r\n\r\n");
    const auto reply = client.exchange(body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "{\"status\":\"OK\",\"ver\":1.0}\n");
}

TEST_F(HttpServerTest, KeepAliveAndPipelinedRequestsAnsweredInOrder) {
    start();
    HttpTestClient client = connect();
    EXPECT_EQ(client.exchange(jsonRequest(R"({"req":"ver"})"))->status, 200u);
    EXPECT_EQ(client.exchange(httpRequest("GET", "/"))->body, indexPage);

    ASSERT_TRUE(client.send(httpRequest("HEAD", "/js/app.js") + jsonRequest(R"({"req":"nosuch"})") +
                            httpRequest("GET", "/nothing") + httpRequest("GET", "/js/app.js")));
    const auto head = client.readReply(true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("Content-Length"), "11");
    EXPECT_EQ(client.readReply()->body, "{\"status\":\"ERROR\",\"message\":\"Unknown request name\"}\n");
    EXPECT_EQ(client.readReply()->status, 404u);
    EXPECT_EQ(client.readReply()->body, "var a = 1;\n");

    // HTTP/1.0 without keep-alive: the reply says close, and the server closes.
    ASSERT_TRUE(client.send("GET / HTTP/1.0\r\n\r\n"));
    const auto last = client.readReply();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->header("Connection"), "close");
    EXPECT_TRUE(client.waitForClose());
}

// An HTTP/1.0 client knows no chunks: a reply completed later and a streamed file go out plain,
// ended by the close; "Expect: 100-continue" of such a request is ignored.
TEST_F(HttpServerTest, HttpOneZeroClientsGetPlainBodiesEndedByTheClose) {
    start();
    const std::string text = "{\"status\":\"OK\",\"data\":\"done\"}\n";
    const std::string file = test::FileCommand::bytes(70000);
    const struct {
        std::string body;
        std::string head;
        std::string expected;
    } cases[] = {
        {R"({"req":"later","data":{"text":"done"}})",
         "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
         "application/json\r\nConnection: close\r\n\r\n",
         text},
        {R"({"req":"file","data":{"size":70000}})",
         "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nConnection: "
         "close\r\n\r\n",
         file},
    };
    for (const auto& row : cases) {
        for (const char* connection : {"", "Connection: keep-alive\r\nExpect: 100-continue\r\n"}) {
            HttpTestClient client = connect();
            ASSERT_TRUE(client.send("POST /json HTTP/1.0\r\n" + std::string(connection) + "Content-Length: " +
                                    std::to_string(row.body.size()) + "\r\n\r\n" + row.body));
            EXPECT_TRUE(client.waitForClose());
            EXPECT_EQ(client.unread(), row.head + row.expected) << row.body << connection;
        }
    }
}

// A reply to HEAD is its header block alone, also when it is completed later: a reply of a
// command, a streamed file, a refusal answered late.
TEST_F(HttpServerTest, AReplyToHeadIsItsHeaderBlockAlone) {
    start({}, "admin:pw");
    failThreeTimes();
    const struct {
        std::string request;
        std::string expected;
    } cases[] = {
        {httpRequest("HEAD", "/json", R"({"req":"later","data":{"text":"done"}})", {right}),
         "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
         "application/json\r\nConnection: "
         "close\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {httpRequest("HEAD", "/json", R"({"req":"file","data":{"size":70000}})", {right}),
         "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nConnection: "
         "close\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {httpRequest("HEAD", "/", {}, {wrong}),
         "HTTP/1.1 401 Unauthorized\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
         "text/plain\r\nContent-Length: 16\r\nConnection: close\r\n"
         "WWW-Authenticate: Basic realm=\"Auth\"\r\n\r\n"},
    };
    for (const auto& row : cases) {
        HttpTestClient client = connect();
        ASSERT_TRUE(client.send(row.request));
        EXPECT_TRUE(client.waitForClose());
        EXPECT_EQ(client.unread(), row.expected) << row.request;
    }
}

// A pending reply goes as soon as its client ends its side of the connection: a browser that
// closes, or a client that never reads a streamed file and ends the stream it sends; what the
// kernel held of that file goes with the connection.
TEST_F(HttpServerTest, APendingReplyGoesAsSoonAsTheBrowserCloses) {
    start();
    const struct {
        const char* what;
        std::string request;
        bool halfClose;
    } cases[] = {
        {"a browser closes", jsonRequest(R"({"req":"pending","data":{}})"), false},
        {"a client never reading ends its stream", jsonRequest(R"({"req":"file","data":{"size":20000000}})"),
         true},
    };
    for (const auto& c : cases) {
        HttpTestClient client;
        client.tcp().setReceiveBuffer(4096);
        ASSERT_TRUE(client.connect(server->listeningPort())) << c.what;
        ASSERT_TRUE(client.send(c.request)) << c.what;
        ASSERT_TRUE(eventually([&] { return server->pendingResponseCount() == 1; })) << c.what;
        if (c.halfClose) {
            client.tcp().shutdownSending();
        } else {
            client.tcp().close();
        }
        EXPECT_TRUE(eventually([&] { return server->pendingResponseCount() == 0; })) << c.what;
        EXPECT_TRUE(eventually([&] { return test::closingSendQueues(server->listeningPort()).bytes == 0; }))
            << c.what;
    }
}

TEST_F(HttpServerTest, ARequestBehindAReplyCompletedLaterIsNotMixedIntoIt) {
    start();
    HttpTestClient client = connect();
    ASSERT_TRUE(
        client.send(jsonRequest(R"({"req":"later","data":{"text":"first"}})") + httpRequest("GET", "/")));
    const auto reply = client.readReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "{\"status\":\"OK\",\"data\":\"first\"}\n");
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.unread().empty()) << client.unread();
}

TEST_F(HttpServerTest, AStreamedFileGoesOutInPiecesOfAtMost64KiB) {
    start();
    const struct {
        size_t size;
        std::vector<size_t> pieces;
    } cases[] = {
        {200000, {65536, 65536, 65536, 3392}},
        {65536, {65536}},
        {0, {}},
    };
    for (const auto& row : cases) {
        HttpTestClient client = connect();
        const auto reply = client.exchange(
            jsonRequest(R"({"req":"file","data":{"size":)" + std::to_string(row.size) + "}}"));
        ASSERT_TRUE(reply);
        std::string expected =
            "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nConnection: "
            "close\r\n"
            "Transfer-Encoding: chunked\r\n\r\n";
        const std::string bytes = test::FileCommand::bytes(row.size);
        size_t at = 0;
        for (const size_t piece : row.pieces) {
            expected += chunk(bytes.substr(at, piece));
            at += piece;
        }
        EXPECT_TRUE(reply->raw == expected + "0\r\n\r\n") << row.size;
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST_F(HttpServerTest, EmbeddedFiles) {
    start();
    const std::string headers =
        "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/html\r\nContent-Length: "
        "17\r\nDate: " +
        std::string(startDate) + "\r\nLast-Modified: " + startDate +
        "\r\nEtag: 5ff438a0.17\r\nConnection: keep-alive\r\n\r\n";
    EXPECT_EQ(exchange(httpRequest("GET", "/")).raw, headers + indexPage);
    EXPECT_EQ(exchange(httpRequest("GET", "/index.html?x=1")).raw, headers + indexPage);
    EXPECT_EQ(exchange(httpRequest("HEAD", "/"), true).raw, headers);
    EXPECT_EQ(exchange(httpRequest("GET", "/js/app.js")).header("Content-Type"), "application/x-javascript");
    EXPECT_EQ(exchange(httpRequest("GET", "/js%2Fapp.js")).status, 200u);  // the path is URL-decoded

    EXPECT_EQ(exchange(httpRequest("POST", "/index.html", "x")).raw,
              "HTTP/1.1 404 Not Found\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
              "text/plain\r\nContent-Length: 9\r\nConnection: "
              "keep-alive\r\n"
              "\r\nNot Found");
    EXPECT_EQ(exchange(httpRequest("GET", "/INDEX.html")).body, "404 Not Found");

    const std::string notModified =
        "HTTP/1.1 304 Not Modified\r\nX-Content-Type-Options: nosniff\r\nDate: " + std::string(startDate) +
        "\r\nLast-Modified: " + startDate + "\r\nEtag: 5ff438a0.17\r\nConnection: keep-alive\r\n\r\n";
    const struct {
        std::string header;
        bool modified;
    } conditions[] = {
        {"If-None-Match: 5ff438a0.17", false},
        {"If-None-Match: \"5ff438a0.17\"", true},
        {std::string("If-Modified-Since: ") + startDate, false},
        {"If-Modified-Since: Tue, 05 Jan 2021 09:59:59 GMT", true},
        {"If-Modified-Since: yesterday", true},
    };
    for (const auto& row : conditions) {
        const HttpReply reply = exchange(httpRequest("GET", "/", {}, {row.header}));
        EXPECT_EQ(reply.raw, row.modified ? headers + indexPage : notModified) << row.header;
    }
    EXPECT_EQ(exchange(httpRequest("OPTIONS", "/nothing")).raw,
              "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nAllow: GET, HEAD, POST, "
              "OPTIONS\r\nContent-Length: 0\r\nConnection: "
              "keep-alive\r\n\r\n");
}

TEST_F(HttpServerTest, IdleAndSlowConnectionsAreClosed) {
    HttpKitLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(600);
    limits.requestTimeout = std::chrono::milliseconds(300);
    start(limits);
    HttpTestClient silent = connect();
    HttpTestClient halfway = connect();
    ASSERT_TRUE(halfway.send("GET / HTTP/1.1\r\nHo"));
    // A byte every 100 ms is traffic, but the request is overdue all the same, whichever request
    // of the connection it is and whether its header block or its body comes slowly.
    const struct {
        const char* what;
        std::string answeredBefore;
        std::string begun;
    } slowRequests[] = {
        {"a header block", "", "GET / HTTP/1.1\r\n"},
        {"the body of a later request", httpRequest("GET", "/"),
         "POST /json HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n{"},
    };
    for (const auto& row : slowRequests) {
        HttpTestClient slow = connect();
        if (!row.answeredBefore.empty()) {
            ASSERT_TRUE(slow.exchange(row.answeredBefore)) << row.what;
        }
        ASSERT_TRUE(slow.send(row.begun));
        const auto start = std::chrono::steady_clock::now();
        std::optional<HttpReply> overdue;
        while (!overdue && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
            slow.send("X");
            overdue = slow.readReply(false, std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(overdue) << row.what;
        EXPECT_EQ(overdue->status, 408u) << row.what;
        EXPECT_EQ(overdue->header("Connection"), "close") << row.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600)) << row.what;
    }
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_TRUE(halfway.waitForClose());
    EXPECT_TRUE(halfway.unread().starts_with("HTTP/1.1 408 Request Timeout\r\n")) << halfway.unread();
}

// A new connection beyond the table or its peer's share closes the one that has waited longest
// for a request: one that never completed a request before one idle between requests; only when
// none waits is the new one closed at once.
TEST_F(HttpServerTest, ANewConnectionTakesTheRoomOfOneThatWaits) {
    HttpKitLimits limits;
    limits.maxConnections = 3;
    start(limits);
    const auto stillOpen = [](HttpTestClient& client) {
        return !client.tcp().waitForClose(std::chrono::milliseconds(50));
    };
    HttpTestClient answered = connect();
    ASSERT_TRUE(answered.exchange(httpRequest("GET", "/")));
    HttpTestClient neverAsked = connect();
    HttpTestClient pending = connect();
    ASSERT_TRUE(pending.send(jsonRequest(R"({"req":"pending","data":{}})")));
    ASSERT_TRUE(eventually([&] { return server->pendingResponseCount() == 1; }));

    HttpTestClient second = connect();
    EXPECT_TRUE(neverAsked.waitForClose());
    EXPECT_TRUE(stillOpen(answered));
    EXPECT_TRUE(stillOpen(pending));
    HttpTestClient third = connect();  // takes the room of the second, which never asked either
    EXPECT_TRUE(second.waitForClose());
    EXPECT_TRUE(stillOpen(answered));
    EXPECT_EQ(answered.exchange(httpRequest("GET", "/"))->status, 200u);
    HttpTestClient fourth = connect();  // the third never asked either
    EXPECT_TRUE(third.waitForClose());
    EXPECT_TRUE(stillOpen(answered));
    ASSERT_TRUE(fourth.send(jsonRequest(R"({"req":"pending","data":{}})")));
    ASSERT_TRUE(eventually([&] { return server->pendingResponseCount() == 2; }));
    HttpTestClient fifth = connect();  // nothing left that never asked: the idle one goes
    EXPECT_TRUE(answered.waitForClose());

    // All three busy: a new one is closed at once, logged once a minute.
    ASSERT_TRUE(fifth.send(jsonRequest(R"({"req":"pending","data":{}})")));
    ASSERT_TRUE(eventually([&] { return server->pendingResponseCount() == 3; }));
    for (int i = 0; i < 3; ++i) {
        HttpTestClient refused = connect();
        EXPECT_TRUE(refused.waitForClose());
    }
    ASSERT_EQ(log.texts(LOG_ERROR).size(), 1u);
    EXPECT_EQ(log.texts(LOG_ERROR).at(0).substr(0, 52),
              "web(0) 3 connections open, none waiting for a reques");
    EXPECT_EQ(log.texts(LOG_WARNING).size(), 1u);  // the closes for room, once a minute too
    pending.tcp().close();
    EXPECT_TRUE(eventually([&] {
        HttpTestClient client;
        return client.connect(server->listeningPort()) && client.exchange(httpRequest("GET", "/"));
    }));
}

// A connection holding a refusal back (a failed login answered late) and one still receiving a
// request, whichever request of the connection it is, give way to new connections before a
// browser idle between requests (the guesses come from another address than the browser's).
TEST_F(HttpServerTest, ARefusalHeldBackAndARequestStillComingGiveWayFirst) {
    HttpKitLimits limits;
    limits.maxConnections = 3;
    start(limits, "admin:pw");
    const auto guesser = [&] {
        HttpTestClient client;
        client.tcp().setSourceAddress(2);
        EXPECT_TRUE(client.connect(server->listeningPort()));
        return client;
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(guesser().exchange(jsonRequest(R"({"req":"ver"})", {wrong}))->status, 401u);
    }
    HttpTestClient browser = connect();
    ASSERT_EQ(browser.exchange(jsonRequest(R"({"req":"ver"})", {right}))->status, 200u);
    HttpTestClient trickling = connect();
    ASSERT_EQ(trickling.exchange(jsonRequest(R"({"req":"ver"})", {right}))->status, 200u);
    ASSERT_TRUE(trickling.send("POST /json HTTP/1.1\r\n" + right + "\r\nContent-Length: 60000\r\n\r\n{"));
    HttpTestClient guessing = guesser();
    ASSERT_TRUE(guessing.send(jsonRequest(R"({"req":"ver"})", {wrong})));  // its answer is held back

    const auto closedBeforeAnyReply = [](HttpTestClient& client) {
        return client.waitForClose() && client.unread().empty();
    };
    HttpTestClient first = connect();
    HttpTestClient second = connect();
    EXPECT_TRUE(closedBeforeAnyReply(guessing));
    EXPECT_TRUE(closedBeforeAnyReply(trickling));
    EXPECT_FALSE(browser.tcp().waitForClose(std::chrono::milliseconds(50)));
    EXPECT_EQ(browser.exchange(jsonRequest(R"({"req":"ver"})", {right}))->status, 200u);
    EXPECT_EQ(second.exchange(jsonRequest(R"({"req":"ver"})", {right}))->status, 200u);
}

// Refusals held back give way before anything a user needs, also when the user's address holds
// more than its share: guesses from two addresses, each holding one refusal back, beside a browser
// with two kept-alive connections, in a table of four; a new connection from a fourth address
// takes a refusal's room, not the browser's.
TEST_F(HttpServerTest, ARefusalHeldBackGivesWayBeforeABrowserBeyondItsShare) {
    HttpKitLimits limits;
    limits.maxConnections = 4;
    start(limits, "admin:pw");
    const auto from = [&](uint8_t address) {
        HttpTestClient client;
        client.tcp().setSourceAddress(address);
        EXPECT_TRUE(client.connect(server->listeningPort()));
        return client;
    };
    std::vector<HttpTestClient> guessing;
    for (uint8_t address : {2, 3}) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(from(address).exchange(jsonRequest(R"({"req":"ver"})", {wrong}))->status, 401u);
        }
        guessing.push_back(from(address));
        ASSERT_TRUE(guessing.back().send(jsonRequest(R"({"req":"ver"})", {wrong})));  // answered late
    }
    std::vector<HttpTestClient> browser;
    for (int i = 0; i < 2; ++i) {
        browser.push_back(connect());
        ASSERT_EQ(browser.back().exchange(jsonRequest(R"({"req":"ver"})", {right}))->status, 200u);
    }

    HttpTestClient newcomer = from(4);
    EXPECT_EQ(newcomer.exchange(jsonRequest(R"({"req":"ver"})", {right}))->status, 200u);
    for (HttpTestClient& connection : browser) {
        EXPECT_FALSE(connection.tcp().waitForClose(std::chrono::milliseconds(50)));
        const auto reply = connection.exchange(jsonRequest(R"({"req":"ver"})", {right}));
        EXPECT_TRUE(reply && reply->status == 200u);
    }
    EXPECT_TRUE(guessing[0].waitForClose() || guessing[1].waitForClose());
}

// Eight addresses fill the table with requests whose replies wait (and connect again whenever
// closed): an address holding its share of the table or more gives up its own or is refused, so a
// browser's kept-alive connection, idle between its polls, keeps its polls; and a new browser
// takes the room of a waiting request of an address beyond its share.
TEST_F(HttpServerTest, AddressesBeyondTheirShareGiveWayBeforeAnotherAddressesBrowser) {
    HttpKitLimits limits;
    limits.maxConnections = 32;
    limits.maxConnectionsPerPeer = 8;
    start(limits);
    const std::string poll = jsonRequest(R"({"req":"ver"})");
    HttpTestClient browser = connect();
    ASSERT_TRUE(browser.exchange(poll));
    const test::HostileHttpGroups waiting = test::fromAddresses(
        8, server->listeningPort(), 8, test::HostileHttpClients::Kind::neverRead,
        {std::chrono::milliseconds(100), jsonRequest(R"({"req":"pending","data":{}})"), {}});
    ASSERT_TRUE(eventually([&] { return server->pendingResponseCount() == limits.maxConnections - 1; }));
    const auto served = [&poll](HttpTestClient& client) {
        const auto reply = client.exchange(poll);
        return reply && reply->status == 200;
    };
    size_t lost = 0;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // idle between polls
        lost += !served(browser);
    }
    EXPECT_EQ(lost, 0u);
    HttpTestClient another = connect();
    EXPECT_TRUE(served(another));
    EXPECT_TRUE(served(browser));
    const auto refusals = log.texts(LOG_ERROR);
    ASSERT_FALSE(refusals.empty());
    EXPECT_TRUE(std::regex_match(
        refusals[0], std::regex(R"(web\(0\) 32 connections open, [0-9]+ from (127\.0\.60\.[2-9]) )"
                                R"(\(its share 3\), none of them waiting for a request, \1 closed)")))
        << refusals[0];
}

TEST_F(HttpServerTest, OnePeerHoldsAtMostItsShare) {
    HttpKitLimits limits;
    limits.maxConnectionsPerPeer = 2;
    start(limits);
    HttpTestClient first = connect();
    HttpTestClient second = connect();
    ASSERT_TRUE(eventually([&] { return second.exchange(httpRequest("GET", "/")).has_value(); }));
    HttpTestClient third = connect();
    EXPECT_TRUE(first.waitForClose());
    EXPECT_EQ(second.exchange(httpRequest("GET", "/"))->status, 200u);
    EXPECT_EQ(third.exchange(httpRequest("GET", "/"))->status, 200u);
}

TEST_F(HttpServerTest, TheFirstCommandOfANameWins) {
    server = std::make_unique<HttpServer>();
    server->addCommand(std::make_shared<test::VersionCommand>("first"));
    server->addCommand(std::make_shared<test::VersionCommand>("second"));
    server->start(0);
    EXPECT_EQ(exchange(jsonRequest(R"({"req":"ver"})")).body, "{\"status\":\"OK\",\"ver\":\"first\"}\n");
    // Without a file table "/" is not found.
    EXPECT_EQ(exchange(httpRequest("GET", "/")).status, 404u);
}

TEST_F(HttpServerTest, StartOnAPortInUseThrowsAndStopIsHarmlessAnyTime) {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor holder(io, {boost::asio::ip::tcp::v4(), 0});
    const uint16_t port = holder.local_endpoint().port();

    HttpServer idle;
    idle.stop();
    idle.stop();

    HttpServer busy;
    try {
        busy.start(port);
        FAIL();
    } catch (const HttpServerException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Error set listening_port " + std::to_string(port) + ": Address already in use");
    }
    busy.stop();
    busy.stop();
    EXPECT_EQ(busy.listeningPort(), 0u);
}

TEST_F(HttpServerTest, PendingReplyIdsStartAtOneAndTheTableLetsGo) {
    HttpServer idle;
    const auto first = idle.createResponse(startTime);
    const auto second = idle.createResponse(startTime);
    EXPECT_EQ(first->id(), 1u);
    EXPECT_EQ(second->id(), 2u);
    EXPECT_EQ(idle.findResponse(1), first);
    idle.removeResponse(1);
    EXPECT_EQ(idle.findResponse(1), nullptr);
    EXPECT_EQ(idle.createResponse(startTime)->id(), 3u);
    // A handle another thread still holds stays valid after the table lets go.
    std::weak_ptr<HttpResponse> watched = second;
    idle.stop();
    EXPECT_EQ(idle.findResponse(2), nullptr);
    EXPECT_FALSE(watched.expired());
}

}  // namespace
}  // namespace vantrel

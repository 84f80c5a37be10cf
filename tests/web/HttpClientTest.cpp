// HttpClient against a plain loopback stub: the exact request bytes, the URLs it takes and
// refuses, the outcomes of the answers, the deadline of a silent server, and a close that
// cancels a request.
#include "http/Gzip.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/StubService.h"
#include "tests/web/RecordingHandler.h"
#include "web/HttpClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::RecordingHandler;
using test::runClient;
using test::StubReply;
using test::StubService;

std::shared_ptr<RecordingHandler> fetch(boost::asio::io_context& io, const std::string& url,
                                        std::shared_ptr<HttpHeaders> headers = nullptr) {
    auto client = std::make_shared<HttpClient>(io);
    if (headers) {
        client->setRequestHeaders(headers);
    }
    return runClient(io, client, [&](HttpClient& started) { started.get(url); });
}

std::string local(uint16_t port, const std::string& path = "") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

TEST(HttpClientTest, SendsTheRequestLineHostAcceptAndExtraHeaders) {
    boost::asio::io_context io;
    StubService stub(nullptr, {"HTTP/1.0 200 OK\r\n\r\nbody"});
    auto headers = std::make_shared<HttpHeaders>(HttpHeaders{{"X-Extra", "one"}, {"A-First", "two"}});
    const auto handler = fetch(io, local(stub.port(), "/path/file.json?m=1&n=A%20B"), headers);
    EXPECT_EQ(handler->responses, std::vector<std::string>{"body"});
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(stub.requests()[0],
              "GET /path/file.json?m=1&n=A%20B HTTP/1.0\r\n"
              "Host: 127.0.0.1\r\n"
              "Accept: */*\r\n"
              "Accept-Encoding: gzip;q=0,deflate;q=0\r\n"
              "A-First: two\r\n"
              "X-Extra: one\r\n"
              "Connection: close\r\n\r\n");

    // Credentials before the host become an Authorization line (also in the caller's map); a
    // URL of scheme and host asks for "/".
    fetch(io, "http://user:secret@127.0.0.1:" + std::to_string(stub.port()), headers);
    ASSERT_EQ(stub.requests().size(), 2u);
    EXPECT_EQ(stub.requests()[1],
              "GET / HTTP/1.0\r\n"
              "Host: 127.0.0.1\r\n"
              "Accept: */*\r\n"
              "Accept-Encoding: gzip;q=0,deflate;q=0\r\n"
              "A-First: two\r\n"
              "Authorization: Basic dXNlcjpzZWNyZXQ=\r\n"
              "X-Extra: one\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(headers->at("authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

TEST(HttpClientTest, RefusesBadUrlsAndHeaderLinesBeforeAnythingGoesOut) {
    boost::asio::io_context io;
    StubService stub;
    const std::string port = std::to_string(stub.port());
    for (const std::string& url : std::vector<std::string>{
             "HTTP://127.0.0.1:" + port, "https://127.0.0.1:" + port, "http:/", "http:///", "http://:80/",
             "http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1:x/",
             "http://user@127.0.0.1:" + port, "http://127.0.0.1:" + port + "/a b",
             "http://127.0.0.1:" + port + "/a\r\nX: y"}) {
        const auto handler = fetch(io, url);
        EXPECT_EQ(handler->errors, std::vector<std::string>{"Unable parse url"}) << url;
    }
    for (const HttpHeaders& headers :
         {HttpHeaders{{"X-Split", "a\r\nInjected: 1"}}, HttpHeaders{{"X\nY", "a"}}}) {
        const auto handler = fetch(io, local(stub.port()), std::make_shared<HttpHeaders>(headers));
        EXPECT_EQ(handler->errors, std::vector<std::string>{"Invalid request header"});
    }
    EXPECT_EQ(stub.connections(), 0u);
}

TEST(HttpClientTest, ReportsEachKindOfAnswer) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::vector<std::pair<StubReply, std::string>> cases = {
        {{ok + "Content-Type: application/json\r\n\r\n{\"a\":1}"}, "response: {\"a\":1}"},
        {{ok + "\r\n"}, "response: "},
        {{ok + "Content-Length: 5\r\n\r\nhello", StubReply::End::stayOpen}, "response: hello"},
        {{ok + "Content-Encoding: gzip\r\n\r\n" + gzip("unpacked")}, "response: unpacked"},
        {{ok + "Content-Encoding: gzip\r\n\r\nnot packed"}, "error: Error gzip decode"},
        {{"HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere/\r\n\r\n"},
         "error: HTTP response code: 301"},
        {{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
         "error: HTTP response code: 500"},
        {{"SSH-2.0-OpenSSH\r\n"}, "error: Invalid HTTP response SSH-2.0-OpenSSH"},
        {{ok + "Content-Length: 10\r\n\r\nhello"}, "error: Read error stream truncated"},
        {{""}, "error: Read error End of file"},
    };
    boost::asio::io_context io;
    StubService stub;
    for (const auto& [reply, outcome] : cases) {
        stub.setReply(reply);
        EXPECT_EQ(fetch(io, local(stub.port()))->outcome(), outcome) << reply.bytes;
    }
}

TEST(HttpClientTest, AFailedConnectionNamesHostPortAndCause) {
    boost::asio::io_context io;
    const uint16_t closed = test::freeTcpPort();
    EXPECT_EQ(fetch(io, local(closed))->errors,
              std::vector<std::string>{"Connect host 127.0.0.1:" + std::to_string(closed) +
                                       " error Connection refused"});
}

TEST(HttpClientTest, ASilentServerEndsAtTheDeadline) {
    boost::asio::io_context io;
    StubService stub(nullptr, {"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nhal", StubReply::End::stayOpen});
    auto client = std::make_shared<HttpClient>(io);
    client->setDeadline(std::chrono::milliseconds(300));
    const std::string url = local(stub.port(), "/slow");
    const auto handler = runClient(io, client, [&](HttpClient& started) { started.get(url); });
    EXPECT_EQ(handler->errors, std::vector<std::string>{"Request timeout url " + url});
    EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
}

TEST(HttpClientTest, CloseCancelsARequestWithoutAnOutcome) {
    boost::asio::io_context io;
    StubService stub(nullptr, {"", StubReply::End::stayOpen});
    auto handler = std::make_shared<RecordingHandler>();
    auto client = std::make_shared<HttpClient>(io);
    client->setResponseHandler(handler);
    client->get(local(stub.port()));
    ASSERT_TRUE(test::runIoUntil(io, [&] { return stub.requests().size() == 1; }));
    client->close();
    EXPECT_TRUE(test::runsOutOfWork(io, std::chrono::milliseconds(2000)));
    EXPECT_EQ(handler->outcomes(), 0u);
    EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
}

TEST(HttpClientTest, ASecondStartIsRefusedAndTheFirstGoesOn) {
    boost::asio::io_context io;
    StubService stub(nullptr, {"HTTP/1.0 200 OK\r\n\r\nfirst"});
    auto client = std::make_shared<HttpClient>(io);
    const auto handler = runClient(io, client, [&](HttpClient& started) {
        started.get(local(stub.port(), "/1"));
        started.get(local(stub.port(), "/2"));
    });
    EXPECT_EQ(handler->errors, std::vector<std::string>{"Already started"});
    EXPECT_EQ(handler->responses, std::vector<std::string>{"first"});
    EXPECT_EQ(stub.requests().size(), 1u);
}

}  // namespace
}  // namespace vantrel

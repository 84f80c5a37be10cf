// The web-server kit under a handler of its own, as the weather table server uses it: a reply
// written raw with its length (no chunked coding, no last chunk), kept-alive connections, the
// events raised, the kit's own pages, and the bound on the replies that clients do not read.
#include "http/HttpKitServer.h"

#include "http/HttpKitConnection.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/HttpTestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace vantrel {
namespace {

using test::httpRequest;
using test::HttpTestClient;

// Answers GET /table with a plain-text body of known length; everything else is left to the
// kit. Counts the events it sees.
class TableHandler : public HttpKitHandler {
  public:
    int handleEvent(HttpKitConnection& connection, HttpKitEvent event) override {
        switch (event) {
            case HttpKitEvent::request:
                ++requests;
                if (connection.uri() != "/table" || connection.method() != "GET") {
                    return notHandled;
                }
                connection.sendStatus(200);
                connection.sendHeader("Content-Type", "text/plain");
                connection.sendHeader("Content-Length", std::to_string(table.size()));
                connection.endHeaders();
                connection.sendRaw(table);
                return done;
            case HttpKitEvent::auth:
                return done;
            case HttpKitEvent::close:
                ++closes;
                return done;
            case HttpKitEvent::httpError:
                ++errors;
                return notHandled;
            default:
                return notHandled;
        }
    }

    std::string table = "row 1\r\nrow 2\r\n";
    std::atomic<int> requests{0};
    std::atomic<int> closes{0};
    std::atomic<int> errors{0};
};

class HttpKitServerTest : public ::testing::Test {
  protected:
    static HttpKitLimits limits() {
        HttpKitLimits limits;
        limits.maxUnsentBytes = 1024 * 1024;
        return limits;
    }

    void SetUp() override {
        ASSERT_FALSE(kit.setListeningPort(0));
        poller = std::thread([this] {
            while (!stop) {
                kit.poll(std::chrono::milliseconds(20));
            }
        });
    }
    void TearDown() override {
        stop = true;
        poller.join();
    }

    TableHandler handler;
    HttpKitServer kit{handler, "table(0)", limits()};
    std::atomic<bool> stop{false};
    std::thread poller;
};

TEST_F(HttpKitServerTest, ARawReplyOfKnownLengthKeepsTheConnection) {
    HttpTestClient client;
    ASSERT_TRUE(client.connect(kit.listeningPort()));
    const std::string expected =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 14\r\n\r\nrow 1\r\nrow 2\r\n";
    for (int i = 0; i < 2; ++i) {
        const auto reply = client.exchange(httpRequest("GET", "/table?since=0"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->raw, expected);
    }
    handler.table.clear();
    EXPECT_EQ(client.exchange(httpRequest("GET", "/table"))->raw,
              "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(client.exchange(httpRequest("HEAD", "/table"), true)->status, 404u);
    EXPECT_EQ(handler.errors, 1);
    EXPECT_EQ(handler.requests, 4);
    client.tcp().close();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (handler.closes == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(handler.closes, 1);
}

TEST_F(HttpKitServerTest, ClientsThatAskAndNeverReadCannotHoldMoreThanTheBound) {
    test::LogCapture log;
    handler.table.assign(16 * 1024 * 1024, 'x');  // more than the sockets' buffers take
    HttpTestClient stalled;
    stalled.tcp().setReceiveBuffer(4096);
    ASSERT_TRUE(stalled.connect(kit.listeningPort()));
    ASSERT_TRUE(stalled.send(httpRequest("GET", "/table")));

    // Once the stalled reply is queued, a further request is refused and its connection closed.
    std::optional<test::HttpReply> refused;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        HttpTestClient other;
        ASSERT_TRUE(other.connect(kit.listeningPort()));
        refused = other.exchange(httpRequest("GET", "/table"));
        ASSERT_TRUE(refused);
        if (refused->status == 503) {
            EXPECT_EQ(refused->header("Connection"), "close");
            EXPECT_TRUE(other.waitForClose());
            break;
        }
        EXPECT_EQ(refused->body.size(), handler.table.size());
    }
    ASSERT_TRUE(refused && refused->status == 503u);
    const auto errors = log.texts(LOG_ERROR);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().find("bytes of replies not read by their clients"), std::string::npos)
        << errors.front();

    // The stalled client goes: its reply with it, and requests are served again.
    stalled.tcp().close();
    std::optional<test::HttpReply> served;
    const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < again && !(served && served->status == 200)) {
        HttpTestClient next;
        ASSERT_TRUE(next.connect(kit.listeningPort()));
        served = next.exchange(httpRequest("GET", "/table"));
        ASSERT_TRUE(served);
    }
    ASSERT_EQ(served->status, 200u);
    EXPECT_EQ(served->body.size(), handler.table.size());
}

TEST_F(HttpKitServerTest, ASecondKitCannotTakeThePort) {
    TableHandler other;
    HttpKitServer second(other, "table");
    const auto error = second.setListeningPort(kit.listeningPort());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, std::to_string(kit.listeningPort()) + ": Address already in use");
}

}  // namespace
}  // namespace vantrel

// The web-server kit under a handler of its own, as the weather table server uses it: a reply
// written raw with its length (no chunked coding, no last chunk), kept-alive connections, the
// events raised, the kit's own pages, and the bound on the replies that clients do not read.
#include "http/HttpKitServer.h"

#include "http/HttpKitConnection.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/HttpTestClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using test::httpRequest;
using test::HttpTestClient;

// Waits (bounded) until the condition holds.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Answers GET /table with a plain-text body of known length; everything else is left to the
// kit. Counts the events it sees.
class TableHandler : public HttpKitHandler {
  public:
    int handleEvent(HttpKitConnection& connection, HttpKitEvent event) override {
        switch (event) {
            case HttpKitEvent::request:
                ++requests;
                if (connection.uri() == "/small") {
                    connection.sendBody("small");
                    return done;
                }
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
    HttpKitServer kit{handler, "table(0)"};
    std::atomic<bool> stop{false};
    std::thread poller;
};

TEST_F(HttpKitServerTest, ARawReplyOfKnownLengthKeepsTheConnection) {
    HttpTestClient client;
    ASSERT_TRUE(client.connect(kit.listeningPort()));
    const std::string expected =
        "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\nContent-Length: "
        "14\r\n\r\nrow 1\r\nrow 2\r\n";
    for (int i = 0; i < 2; ++i) {
        const auto reply = client.exchange(httpRequest("GET", "/table?since=0"));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->raw, expected);
    }
    handler.table.clear();
    EXPECT_EQ(client.exchange(httpRequest("GET", "/table"))->raw,
              "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
              "text/plain\r\nContent-Length: 0\r\n\r\n");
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

// Five clients ask for a table of 12.5 MB and never read: more than the bound waits in all. The
// penalty falls on them, the largest holders closed, and a browser beside them is served every
// time.
TEST(HttpKitUnreadRepliesTest, ClientsThatAskAndNeverReadLoseTheirConnectionsNotTheBrowsers) {
    test::LogCapture log;
    TableHandler handler;
    handler.table.assign(12500 * 1000, 'x');
    HttpKitServer kit(handler, "table(0)");  // the bound of the program: 32 MiB
    ASSERT_FALSE(kit.setListeningPort(0));
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            kit.poll(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::unique_ptr<HttpTestClient>> stalled;
    for (int i = 0; i < 5; ++i) {
        stalled.push_back(std::make_unique<HttpTestClient>());
        stalled.back()->tcp().setReceiveBuffer(4096);
        ASSERT_TRUE(stalled.back()->connect(kit.listeningPort()));
        ASSERT_TRUE(stalled.back()->send(httpRequest("GET", "/table")));
        EXPECT_TRUE(eventually([&] { return handler.requests == i + 1; }));
    }
    size_t served = 0, unavailable = 0, failed = 0;
    HttpTestClient browser;
    bool connected = false;
    for (int i = 0; i < 30; ++i) {
        if (!connected) {
            browser = HttpTestClient();
            connected = browser.connect(kit.listeningPort());
        }
        const auto reply = browser.exchange(httpRequest("GET", "/small"));
        ++(!reply ? failed : reply->status == 200 ? served : unavailable);
        connected = reply && reply->status == 200;
    }
    size_t closed = 0;
    for (const auto& client : stalled) {
        closed += client->tcp().waitForClose(std::chrono::milliseconds(500));
    }
    std::cout << "unread replies: the browser got " << served << " replies, " << unavailable << " times "
              << "503, " << failed << " times nothing; " << closed << " of " << stalled.size()
              << " clients that never read were closed\n";
    stop = true;
    poller.join();
    EXPECT_EQ(served, 30u);
    EXPECT_GE(closed, 1u);
    EXPECT_LE(closed, 3u) << "more were closed than the bound needs";
    const auto warnings = log.texts(LOG_WARNING);
    ASSERT_FALSE(warnings.empty());
    EXPECT_NE(warnings.front().find("bytes of replies not read by their clients, 127.0.0.1:"),
              std::string::npos)
        << warnings.front();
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

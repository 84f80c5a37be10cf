// The web-server kit under a handler of its own, as the weather table server uses it: a reply
// written raw with its length (no chunked coding, no last chunk), kept-alive connections, the
// events raised, the kit's own pages, the bound on the replies that clients do not read, and an
// accept that fails for want of file handles.
#include "http/HttpKitServer.h"

#include "http/HttpKitConnection.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/ClosingSendQueues.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/OutOfFileHandles.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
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
                if (connection.uri() == "/shared" && sharedTable) {
                    connection.sendStatus(200);
                    connection.sendHeader("Content-Type", "text/plain");
                    connection.sendHeader("Content-Length", std::to_string(sharedTable->size()));
                    connection.endHeaders();
                    connection.sendRaw(sharedTable);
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
    SharedText sharedTable;  // GET /shared, one text for every reply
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

// A kit of a test's own, polled on a thread until stopped, and clients of it that ask for a
// target and never read (a small receive buffer, so the reply stays with the kit).
class PolledKit {
  public:
    PolledKit(HttpKitHandler& handler, HttpKitLimits limits = {}) : kit(handler, "table(0)", limits) {
        listening = !kit.setListeningPort(0);
        poller = std::thread([this] {
            while (!stop) {
                kit.poll(std::chrono::milliseconds(20));
            }
        });
    }
    ~PolledKit() { stopPolling(); }
    void stopPolling() {
        stop = true;
        if (poller.joinable()) {
            poller.join();
        }
    }

    // count clients, each once its request has reached the handler.
    std::vector<std::unique_ptr<HttpTestClient>> neverReading(const char* target, int count,
                                                              const TableHandler& handler) {
        std::vector<std::unique_ptr<HttpTestClient>> clients;
        for (int i = 0; i < count; ++i) {
            clients.push_back(std::make_unique<HttpTestClient>());
            clients.back()->tcp().setReceiveBuffer(4096);
            const int before = handler.requests;
            EXPECT_TRUE(clients.back()->connect(kit.listeningPort()) &&
                        clients.back()->send(httpRequest("GET", target)));
            EXPECT_TRUE(eventually([&] { return handler.requests == before + 1; }));
        }
        return clients;
    }

    HttpKitServer kit;
    bool listening = false;

  private:
    std::atomic<bool> stop{false};
    std::thread poller;
};

// Whether the connections the kit has closed hold nothing more in the kernel (soon): a reply given
// up is not sent on after the close.
bool nothingLeftInTheKernel(const HttpKitServer& kit) {
    return eventually([&] { return test::closingSendQueues(kit.listeningPort()).bytes == 0; });
}

size_t closedOf(const std::vector<std::unique_ptr<HttpTestClient>>& clients) {
    size_t closed = 0;
    for (const auto& client : clients) {
        closed += client->tcp().waitForClose(std::chrono::milliseconds(500));
    }
    return closed;
}

// Five clients ask for a table of 12.5 MB and never read. Each its own copy: more than the bound
// would wait in all; the penalty falls on them, the largest holders closed before the bound is
// passed (with what the kernel held of their replies), and a browser beside them is served every
// time. One text shared by every reply: it counts once, and nobody is closed.
TEST(HttpKitUnreadRepliesTest, ClientsThatAskAndNeverReadLoseTheirConnectionsNotTheBrowsers) {
    constexpr size_t bound = 32 * 1024 * 1024;  // the program's
    const struct {
        const char* target;
        size_t fewestClosed, mostClosed, mostUnsent;
    } cases[] = {
        {"/table", 1, 3, bound},
        {"/shared", 0, 0, 12500 * 1000 + 64 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        test::LogCapture log;
        TableHandler handler;
        handler.table.assign(12500 * 1000, 'x');
        handler.sharedTable = shareText(handler.table);
        PolledKit polled(handler);
        ASSERT_TRUE(polled.listening);
        HttpKitServer& kit = polled.kit;
        const auto stalled = polled.neverReading(c.target, 5, handler);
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
        EXPECT_TRUE(nothingLeftInTheKernel(kit));
        const size_t closed = closedOf(stalled);
        std::cout << "unread replies: the browser got " << served << " replies, " << unavailable << " times "
                  << "503, " << failed << " times nothing; " << closed << " of " << stalled.size()
                  << " clients that never read were closed\n";
        polled.stopPolling();
        EXPECT_EQ(served, 30u);
        EXPECT_GE(closed, c.fewestClosed);
        EXPECT_LE(closed, c.mostClosed) << "more were closed than the bound needs";
        EXPECT_LE(kit.unsentBytes(), c.mostUnsent);
        const auto warnings = log.texts(LOG_WARNING);
        if (c.fewestClosed > 0) {
            ASSERT_FALSE(warnings.empty());
            EXPECT_NE(warnings.front().find("bytes of replies not read by their clients, 127.0.0.1:"),
                      std::string::npos)
                << warnings.front();
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
}

// Clients that ask and stop taking their replies give their connections up for room once they
// have taken nothing for the kit's stalled-reply time, however little their replies count; what
// the kernel held of the reply given up goes with the connection.
TEST(HttpKitUnreadRepliesTest, AReplyNotTakenForASecondGivesItsRoomToANewConnection) {
    TableHandler handler;
    handler.sharedTable = shareText(std::string(12500 * 1000, 'x'));
    HttpKitLimits limits;
    limits.maxConnections = 2;
    PolledKit polled(handler, limits);
    ASSERT_TRUE(polled.listening);
    const auto stalled = polled.neverReading("/shared", 2, handler);
    std::this_thread::sleep_for(limits.stalledReplyTime + std::chrono::milliseconds(300));
    HttpTestClient browser;
    ASSERT_TRUE(browser.connect(polled.kit.listeningPort()));
    const auto reply = browser.exchange(httpRequest("GET", "/small"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_TRUE(nothingLeftInTheKernel(polled.kit));
    EXPECT_EQ(closedOf(stalled), 1u);
}

// Reads a reply steadily, 5,000 bytes every 10 ms unless told otherwise (the client's receive
// buffer small), while more(what arrived) holds and the connection lasts, for a minute at most;
// what arrived.
std::string readSteadily(HttpTestClient& reader, const std::function<bool(const std::string&)>& more,
                         size_t bytesPerTick = 5000,
                         std::chrono::milliseconds tick = std::chrono::milliseconds(10)) {
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (auto next = std::chrono::steady_clock::now();
         more(received) && !reader.tcp().peerClosed() && next < deadline; next += tick) {
        std::this_thread::sleep_until(next);
        received += reader.tcp().read(bytesPerTick, std::chrono::milliseconds(0));
    }
    return received;
}

// A client with a small receive buffer that has asked for target.
std::unique_ptr<HttpTestClient> askingFor(uint16_t port, const char* target,
                                          const std::vector<std::string>& headerLines = {}) {
    auto client = std::make_unique<HttpTestClient>();
    client->tcp().setReceiveBuffer(4096);
    EXPECT_TRUE(client->connect(port) && client->send(httpRequest("GET", target, {}, headerLines)));
    return client;
}

// Clients ask for one shared text and do not read it, or read it slowly, a browser takes its own
// reply steadily, and a new reply would go beyond the bound: the holders of the text are closed
// together, which frees the text (clients that have stopped taking their replies go first, and
// of those taking bytes the slowest, however many connections they are), and the reader keeps its
// connection.
TEST(HttpKitUnreadRepliesTest, HoldersOfASharedTextGiveItUpTogetherBeforeAFasterReader) {
    const struct {
        const char* what;
        int holders;
        size_t bytesPerTick;  // every 50 ms; 0: never reading
    } cases[] = {
        {"eight never reading", 8, 0},
        {"two reading 20 kB/s", 2, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TableHandler handler;
        handler.table.assign(16 * 1000 * 1000, 'x');
        handler.sharedTable = shareText(std::string(10 * 1000 * 1000, 'y'));
        PolledKit polled(handler);
        ASSERT_TRUE(polled.listening);
        const uint16_t port = polled.kit.listeningPort();
        const auto holders = polled.neverReading("/shared", c.holders, handler);
        const auto reader = askingFor(port, "/table");
        std::atomic<bool> reading{true};
        const auto whileReading = [&](const std::string&) { return reading.load(); };
        std::vector<std::thread> readers;
        for (int i = 0; c.bytesPerTick != 0 && i < c.holders; ++i) {
            readers.emplace_back([&, i] {
                readSteadily(*holders[i], whileReading, c.bytesPerTick, std::chrono::milliseconds(50));
            });
        }
        std::string received;
        readers.emplace_back([&] { received = readSteadily(*reader, whileReading); });
        std::this_thread::sleep_for(polled.kit.limits().stalledReplyTime + std::chrono::milliseconds(300));
        const auto newcomer = askingFor(port, "/table");
        const std::string head = newcomer->tcp().readUntil(
            [](const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; });
        EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head.substr(0, 100);
        reading = false;
        for (auto& thread : readers) {
            thread.join();
        }
        EXPECT_EQ(closedOf(holders), static_cast<size_t>(c.holders));
        EXPECT_FALSE(reader->tcp().peerClosed()) << received.size() << " bytes received";
    }
}

// A reply larger than the kernel takes at once (its send buffer, megabytes), read by a client
// slowly but steadily: a write into that buffer completes only once a good part of it has
// drained, seconds apart, while the client takes bytes all the time. The reply arrives whole,
// beyond the idle time, and the reader is not the one closed for room while others only wait for
// a request; when the connection ends with the reply, the kit's close lets the kernel send what it
// still holds. A client that takes nothing is closed when idle, its reply cut short is logged, and
// what the kernel held of it goes with the connection.
TEST(HttpKitSlowReaderTest, AReaderTakingItsReplySlowlyIsNeitherIdleNorStalled) {
    const struct {
        const char* what;
        std::chrono::milliseconds idleTimeout;
        bool reads;
        bool newcomers;  // a new connection every 200 ms at a full table, each idle after a request
        bool closes;     // the request asks for "Connection: close"
    } cases[] = {
        {"reading, beyond the idle time", std::chrono::milliseconds(1000), true, false, false},
        {"reading, new connections at a full table", std::chrono::milliseconds(30000), true, true, false},
        {"reading, the connection ending with it", std::chrono::milliseconds(30000), true, false, true},
        {"never reading", std::chrono::milliseconds(1000), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        TableHandler handler;
        handler.table.assign(3500 * 1000, 'x');
        HttpKitLimits limits;
        limits.idleTimeout = c.idleTimeout;
        limits.maxConnections = 2;
        limits.lingerTime = std::chrono::milliseconds(100);  // the close comes while the kernel holds bytes
        PolledKit polled(handler, limits);
        ASSERT_TRUE(polled.listening);
        const uint16_t port = polled.kit.listeningPort();
        if (!c.reads) {
            const auto neverReading = polled.neverReading("/table", 1, handler);
            EXPECT_TRUE(eventually([&] { return !log.texts(LOG_WARNING).empty(); }));
            const auto warnings = log.texts(LOG_WARNING);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_TRUE(warnings[0].starts_with("table(0) 127.0.0.1:")) << warnings[0];
            EXPECT_NE(warnings[0].find(" took nothing of its reply for 1 seconds, closed with "),
                      std::string::npos)
                << warnings[0];
            EXPECT_TRUE(eventually([&] { return handler.closes == 1; }));
            EXPECT_TRUE(nothingLeftInTheKernel(polled.kit));
            EXPECT_EQ(closedOf(neverReading), 1u);
            continue;
        }
        std::atomic<bool> read{false};
        size_t newcomers = 0, served = 0;
        std::thread others([&] {
            std::vector<std::unique_ptr<HttpTestClient>> browsers;
            while (c.newcomers && !read) {
                browsers.push_back(std::make_unique<HttpTestClient>());
                const auto reply = browsers.back()->connect(port)
                                       ? browsers.back()->exchange(httpRequest("GET", "/small"))
                                       : std::nullopt;
                ++newcomers;
                served += reply && reply->status == 200;
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        const auto reader =
            askingFor(port, "/table",
                      c.closes ? std::vector<std::string>{"Connection: close"} : std::vector<std::string>{});
        const std::string received = readSteadily(*reader, [&](const std::string& received) {
            return received.size() < handler.table.size() + 100;
        });
        read = true;
        others.join();
        size_t consumed = 0;
        const auto reply = test::parseHttpReply(received, false, consumed);
        EXPECT_TRUE(reply && reply->body.size() == handler.table.size())
            << received.size() << " bytes received of " << handler.table.size();
        EXPECT_EQ(served, newcomers);
        for (const auto& warning : log.texts(LOG_WARNING)) {
            EXPECT_EQ(warning.find("took nothing of its reply"), std::string::npos) << warning;
        }
    }
}

// An accept that fails for want of file handles is met as a new connection from an address none
// holds on a full table: the connection that has waited longest for a request gives way and the
// accept is tried again at once, so that the newcomer is served while the process has no handle
// to spare. The failure and the close are logged.
TEST_F(HttpKitServerTest, OutOfFileHandlesTheConnectionWaitingLongestGivesWay) {
    test::LogCapture log;
    HttpTestClient first;
    HttpTestClient second;
    for (HttpTestClient* client : {&first, &second}) {
        ASSERT_TRUE(client->connect(kit.listeningPort()));
        ASSERT_TRUE(client->exchange(httpRequest("GET", "/small")));
    }
    HttpTestClient newcomer;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(socket, 0);
    newcomer.tcp().adopt(socket);
    std::optional<test::HttpReply> reply;
    {
        const test::OutOfFileHandles outOfHandles;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kit.listeningPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        reply = newcomer.exchange(httpRequest("GET", "/small"));
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200u);
    EXPECT_TRUE(first.tcp().waitForClose());

    EXPECT_EQ(second.exchange(httpRequest("GET", "/small"))->status, 200u);
    EXPECT_EQ(log.texts(LOG_ERROR), std::vector<std::string>{"table(0) accept failed: Too many open files"});
    EXPECT_EQ(log.texts(LOG_WARNING),
              std::vector<std::string>{"table(0) 2 connections open (out of file handles), 127.0.0.1:" +
                                       std::to_string(first.tcp().localPort()) +
                                       " waiting for a request closed for a new one"});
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

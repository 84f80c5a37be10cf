/*
 * Tests the table server over a real local connection. The fixture starts the server on port 0
 * over a shared MeteoStore. Its clock lambda reads the fixture's atomic time, or throws when
 * clockFails is set, and a statistics sink counts the bytes sent. Each test fills the store, sets
 * the time, sends requests on one client connection and compares the raw reply, headers or body.
 * Expected bodies come from the records' own writeTableRow, so the tests check which rows are
 * chosen, their order and the HTTP framing, not the row format.
 */
#include "weather/QuorvexServer.h"

#include "pipeline/StatisticsSink.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/TcpTestListener.h"
#include "weather/MeteoStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace vantrel {
namespace {

using test::HttpReply;
using test::httpRequest;
using test::HttpTestClient;
using test::ModesDataBuilder;

// Keeps only the output byte count, in an atomic so the test can read it while the server adds to
// it.
class CountingStatistics : public StatisticsSink {
  public:
    void update(const Message&, const ModesData&) override {}
    void countModeAc() override {}
    void addOutputBytes(uint64_t count) override { bytes += count; }
    std::atomic<uint64_t> bytes{0};
};

class QuorvexServerTest : public testing::Test {
  protected:
    // Statistics are set before start so the first reply is counted. With port 0 the server binds
    // a free port, and listeningPort reports it; 0 means start failed, as in the port-in-use test.
    void SetUp() override {
        server.setStatistics(&statistics);
        server.start();
        port = server.listeningPort();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client.connect(port));
    }

    // A HEAD reply carries no body, so the client is told not to wait for one. A missing reply
    // fails the test, and an empty HttpReply is returned so the caller's checks fail instead of
    // crashing.
    HttpReply get(const std::string& target, const std::string& method = "GET") {
        auto reply = client.exchange(httpRequest(method, target), method == "HEAD");
        EXPECT_TRUE(reply.has_value()) << method << " " << target;
        return reply.value_or(HttpReply{});
    }

    MeteoStore store;
    std::atomic<uint32_t> now{1000};
    std::atomic<bool> clockFails{false};
    // Members are built in declaration order, so store, now and clockFails exist before the server
    // is given the lambda that reads them.
    QuorvexServer server{store, 0, "wx", "ST1", [this] {
                             if (clockFails) {
                                 throw std::runtime_error("clock unreadable");
                             }
                             return now.load();
                         }};
    CountingStatistics statistics;
    uint16_t port = 0;
    HttpTestClient client;
};

TEST_F(QuorvexServerTest, AnEmptyStoreGivesAnEmptyTable) {
    const HttpReply reply = get("/wx");
    EXPECT_EQ(reply.raw,
              "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
              "text/plain\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
}

TEST_F(QuorvexServerTest, TheTableHoldsTheRowOfEveryAircraftInAddressOrder) {
    // 940 + 60 = 1000, so at the request this aircraft has been silent sixty seconds, the age at
    // which the store drops it.
    store.update(ModesDataBuilder(17, 0x4CA1F2, 940));  // 60 seconds idle at the request
    store.update(ModesDataBuilder(17, 0xABCDEF, 990).callsign("SECOND"));
    store.update(ModesDataBuilder(17, 0x00A0B1, 995).callsign("FIRST"));
    now = 1000;
    // The rows as the records write them at the time of the request, the idle aircraft left out.
    std::string expected;
    // A snapshot at 999 still holds the idle aircraft, so it is skipped by address. Rows are
    // written with the request time 1000 and the station name given to the server.
    for (const AircraftMeteo& record : store.snapshot([] { return 999u; }).records) {
        if (record.address() != 0x4CA1F2) {
            record.writeTableRow(1000, "ST1", expected);
        }
    }
    for (const std::string target : {"/wx", "/wx?since=0"}) {
        const HttpReply reply = get(target);
        EXPECT_EQ(reply.status, 200u) << target;
        EXPECT_EQ(reply.header("Content-Type"), "text/plain");
        EXPECT_EQ(reply.header("Content-Length"), std::to_string(expected.size()));
        EXPECT_EQ(reply.header("Transfer-Encoding"), std::nullopt);
        EXPECT_EQ(reply.body, expected) << target;
        EXPECT_EQ(reply.body.substr(0, 7), "00A0B1:");
    }
    // Two replies add 2 × body size, so the statistics count body bytes only, not headers.
    EXPECT_EQ(statistics.bytes, 2 * expected.size());
}

TEST_F(QuorvexServerTest, EveryOtherRequestIsRefused) {
    const struct {
        const char* method;
        const char* target;
    } cases[] = {
        {"HEAD", "/wx"}, {"POST", "/wx"}, {"PUT", "/wx"}, {"GET", "/"},     {"GET", "/other"},
        {"GET", "/wx/"}, {"GET", "/WX"},  {"get", "/wx"}, {"GET", "/wxwx"},
    };
    // Method and path must match exactly and case-sensitively. Each refusal has the 18-byte body
    // "Invalid table name"; for HEAD the length header still says 18, but no body follows.
    for (const auto& c : cases) {
        const HttpReply reply = get(c.target, c.method);
        const bool head = std::string(c.method) == "HEAD";
        EXPECT_EQ(
            reply.raw,
            std::string(
                "HTTP/1.1 403 Forbidden\r\nX-Content-Type-Options: nosniff\r\nContent-Type: text/plain\r\n"
                "Content-Length: 18\r\nConnection: keep-alive\r\n\r\n") +
                (head ? "" : "Invalid table name"))
            << c.method << " " << c.target;
    }
    EXPECT_EQ(statistics.bytes, 0u);
}

TEST_F(QuorvexServerTest, RequestsOnOneConnectionEachGetAWholeReply) {
    store.update(ModesDataBuilder(17, 0x4CA1F2, 999).callsign("KLM1023"));
    // Two at once: the replies come in order and nothing follows them.
    ASSERT_TRUE(client.send(httpRequest("GET", "/wx") + httpRequest("GET", "/wx")));
    const auto first = client.readReply();
    const auto second = client.readReply();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->raw, second->raw);
    EXPECT_NE(first->body.find(":KLM1023:"), std::string::npos) << first->body;
    EXPECT_EQ(client.unread(), "");
    // And a third after a refusal.
    EXPECT_EQ(get("/nosuch").status, 403u);
    EXPECT_EQ(get("/wx").raw, first->raw);
}

// Clients that ask within one second share its table: an aircraft heard meanwhile is in the
// table of the next second.
TEST_F(QuorvexServerTest, TheTableOfASecondAnswersEveryRequestOfThatSecond) {
    store.update(ModesDataBuilder(17, 0x4CA1F2, 999).callsign("FIRST"));
    now = 1000;
    const HttpReply first = get("/wx");
    EXPECT_NE(first.body.find(":FIRST:"), std::string::npos) << first.body;
    store.update(ModesDataBuilder(17, 0xABCDEF, 1000).callsign("SECOND"));
    // Still second 1000: the reply matches the first even though SECOND was stored meanwhile.
    EXPECT_EQ(get("/wx").body, first.body);
    now = 1001;
    const HttpReply next = get("/wx");
    EXPECT_NE(next.body.find(":FIRST:"), std::string::npos) << next.body;
    EXPECT_NE(next.body.find(":SECOND:"), std::string::npos) << next.body;
}

TEST_F(QuorvexServerTest, AFailureWhileMakingTheTableIsAnsweredWholeWithForbidden) {
    store.update(ModesDataBuilder(17, 0x4CA1F2, 999));
    clockFails = true;
    const HttpReply reply = get("/wx");
    EXPECT_EQ(reply.status, 403u);
    // "Internal error " (15 bytes) plus the exception message "clock unreadable" (16) gives 31.
    EXPECT_EQ(reply.body, "Internal error clock unreadable");
    EXPECT_EQ(reply.header("Content-Length"), "31");
    clockFails = false;
    EXPECT_EQ(get("/wx").status, 200u);  // the connection goes on
}

TEST(QuorvexServerStartTest, APortInUseIsLoggedAndTheServerStaysOff) {
    test::LogCapture log;
    test::TcpTestListener taken;
    MeteoStore store;
    {
        QuorvexServer server(store, taken.port(), "wx", "ST1");
        server.start();
        EXPECT_EQ(server.listeningPort(), 0);
        server.stop();
        // Calling stop twice, then destroying the server, still logs "stopped" exactly once.
        server.stop();
    }
    const std::string name = "Quorvex(" + std::to_string(taken.port()) + ":wx:ST1)";
    EXPECT_EQ(log.texts(LOG_ERROR), std::vector<std::string>{"Error set listening_port"});
    EXPECT_EQ(log.count(name + " stopped"), 1u);
    EXPECT_EQ(log.count(name + " started"), 0u);
}

}  // namespace
}  // namespace vantrel

// The api command in a running web server, with every outside service played by one TLS stub on
// loopback: the exact request of each api (the NOTAM form field by field), the validation
// errors with their exact replies, the cache's hits and misses, failures of the service, an
// answer that is not JSON, a service that never answers, and a browser that leaves first.
#include "http/HttpServer.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/StubService.h"
#include "tests/support/processes/TestCertificates.h"
#include "web/JsonProxy.h"
#include "web/ProxyCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::HttpTestClient;
using test::jsonRequest;
using test::StubReply;
using test::StubService;
using test::TestCertificates;

const std::string okHead = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";

class JsonProxyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TestCertificates::instance().trustInThisProcess(); }

    void SetUp() override { start(); }

    void start(std::chrono::milliseconds deadline = std::chrono::seconds(20), size_t maxRequestsInFlight = 64,
               size_t maxRequestsPerPeer = 16) {
        server = std::make_unique<HttpServer>();
        ProxySettings settings{"localhost", "localhost", "localhost",         "localhost",
                               stub.port(), deadline,    maxRequestsInFlight, maxRequestsPerPeer};
        server->addCommand(std::make_shared<JsonProxy>(*server, &cache, settings));
        server->start(0);
    }

    // The reply body to {"req":"api","data":<data>}.
    std::string ask(const std::string& data) {
        HttpTestClient client;
        EXPECT_TRUE(client.connect(server->listeningPort()));
        const auto reply = client.exchange(jsonRequest(R"({"req":"api","data":)" + data + "}"));
        return reply ? reply->body : "no reply";
    }

    // The reply of an error; the writer escapes every "/".
    static std::string error(const std::string& message) {
        std::string escaped;
        for (const char c : message) {
            escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        }
        return "{\"message\":\"" + escaped + "\",\"status\":\"ERROR\"}\n";
    }

    std::string serviceUrl(const std::string& path) const {
        return "https://localhost:" + std::to_string(stub.port()) + path;
    }

    StubService stub{&TestCertificates::instance().localhost(), {okHead + "{\"ok\":1}"}};
    std::atomic<uint32_t> now{1000000};
    ProxyCache cache{[this] { return now.load(); }};
    std::unique_ptr<HttpServer> server;  // goes first
};

TEST_F(JsonProxyTest, SendsEachApiItsRequest) {
    const std::string json = "{\"data\":{\"ok\":1},\"status\":\"OK\"}\n";
    const std::string text = "{\"data\":\"{\\\"ok\\\":1}\",\"status\":\"OK\"}\n";
    const struct {
        std::string data;
        std::string requestLine;
        std::string reply;
    } cases[] = {
        {R"({"api":"image","q":"4CA1F3"})", "POST /api/ac_thumb.json?n=1&m=4CA1F3 HTTP/1.0", json},
        {R"({"api":"airport","q":"LHR"})", "POST /api/ap_info.json?iata=LHR HTTP/1.0", json},
        {R"({"api":"airport","q":"EGLL"})", "POST /api/ap_info.json?icao=EGLL HTTP/1.0", json},
        {R"({"api":"metar","q":"EGLL"})", "POST /data/observations/metar/stations/EGLL.TXT HTTP/1.0", text},
        {R"({"api":"taf","q":"EGLL"})",
         "POST /adds/metars/?station_ids=EGLL&std_trans=translated&chk_tafs=on&hoursStr=most+recent+only "
         "HTTP/1.0",
         text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.data), c.reply) << c.data;
        ASSERT_FALSE(stub.requests().empty());
        EXPECT_EQ(stub.requests().back(),
                  c.requestLine +
                      "\r\n"
                      "Host: localhost\r\n"
                      "Accept: application/json,text/plain\r\n"
                      "Accept-Encoding: gzip\r\n"
                      "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
                      "Content-Length: 0\r\n\r\n")
            << c.data;
    }
    EXPECT_EQ(stub.serverNames().back(), "localhost");
}

TEST_F(JsonProxyTest, SendsTheNotamSearchFormFieldByField) {
    EXPECT_EQ(ask(R"({"api":"notam","q":"KJFK","offset":30})"),
              "{\"data\":\"{\\\"ok\\\":1}\",\"status\":\"OK\"}\n");
    ASSERT_EQ(stub.requests().size(), 1u);
    const std::string request = stub.requests()[0];
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "POST /notamSearch/search HTTP/1.0");
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
    const std::vector<std::string> fields = {"searchType=0",
                                             "designatorsForLocation=KJFK",
                                             "designatorForAccountable=",
                                             "latDegrees=",
                                             "latMinutes=0",
                                             "latSeconds=0",
                                             "longDegrees=",
                                             "longMinutes=0",
                                             "longSeconds=0",
                                             "radius=10",
                                             "sortColumns=5+false",
                                             "sortDirection=true",
                                             "designatorForNotamNumberSearch=",
                                             "notamNumber=",
                                             "radiusSearchOnDesignator=false",
                                             "radiusSearchDesignator=",
                                             "latitudeDirection=N",
                                             "longitudeDirection=W",
                                             "freeFormText=",
                                             "flightPathText=",
                                             "flightPathDivertAirfields=",
                                             "flightPathBuffer=4",
                                             "flightPathIncludeNavaids=true",
                                             "flightPathIncludeArtcc=false",
                                             "flightPathIncludeTfr=true",
                                             "flightPathIncludeRegulatory=false",
                                             "flightPathResultsType=All+NOTAMs",
                                             "archiveDate=",
                                             "archiveDesignator=",
                                             "offset=30",
                                             "notamsOnly=false",
                                             "filters=",
                                             "minRunwayLength=",
                                             "minRunwayWidth=",
                                             "runwaySurfaceTypes=",
                                             "predefinedAbraka=",
                                             "predefinedDabra=",
                                             "flightPathAddlBuffer="};
    std::vector<std::string> sent;
    for (size_t at = 0; at <= body.size();) {
        const size_t amp = std::min(body.find('&', at), body.size());
        sent.push_back(body.substr(at, amp - at));
        at = amp + 1;
    }
    EXPECT_EQ(sent, fields);
}

TEST_F(JsonProxyTest, TheNotamOffsetReachesTheServiceAsOneFormValueWhateverItHolds) {
    const struct {
        std::string offset;  // as JSON
        std::string sent;
    } cases[] = {
        {"30", "offset=30"},
        {R"("")", "offset="},
        {R"("-1")", "offset=-1"},
        {R"("0&radius=500")", "offset=0%26radius%3D500"},
        {R"("1 2+3")", "offset=1+2%2B3"},
        {R"("%41\u00e9")", "offset=%2541%C3%A9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(R"({"api":"notam","q":"KJFK","offset":)" + c.offset + "}"),
                  "{\"data\":\"{\\\"ok\\\":1}\",\"status\":\"OK\"}\n")
            << c.offset;
        ASSERT_FALSE(stub.requests().empty());
        const std::string request = stub.requests().back();
        const std::string body = request.substr(request.find("\r\n\r\n") + 4);
        EXPECT_NE(body.find("&" + c.sent + "&notamsOnly=false&"), std::string::npos) << body;
    }
}

TEST_F(JsonProxyTest, RefusesBadQueriesWithoutAskingTheService) {
    const struct {
        std::string data;
        std::string message;
    } cases[] = {
        {R"({"q":"EGLL"})", "Incorrect api request"},
        {R"({"api":"metar"})", "Incorrect api request"},
        {R"({"api":"notam","q":"EGLL"})", "Incorrect api request"},
        {R"({"api":"image","q":"4ca1f3"})", "Incorrect icao"},
        {R"({"api":"image","q":"4CA1F"})", "Incorrect icao"},
        {R"({"api":"image","q":"4CA1FG"})", "Incorrect icao"},
        {R"({"api":"airport","q":"lhr"})", "Incorrect iata"},
        {R"({"api":"airport","q":"EG\u00c9"})", "Incorrect icao"},  // four bytes
        {R"({"api":"airport","q":"EGLLX"})", "Incorrect query"},
        {R"({"api":"airport","q":""})", "Incorrect query"},
        {R"({"api":"metar","q":"egll"})", "Incorrect Airport Icao"},
        {R"({"api":"metar","q":"EGL"})", "Incorrect Airport Icao"},
        {R"({"api":"taf","q":"EGLL1"})", "Incorrect Airport ICAO"},
        {R"({"api":"notam","q":"EG/L","offset":0})", "Incorrect Airport ICAO"},
        {R"({"api":"Metar","q":"EGLL"})", "Incorrect api name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ask(c.data), error(c.message)) << c.data;
    }
    EXPECT_EQ(stub.connections(), 0u);

    // The whole reply: chunked, as every reply completed later.
    HttpTestClient client;
    ASSERT_TRUE(client.connect(server->listeningPort()));
    const auto reply = client.exchange(jsonRequest(R"({"req":"api","data":{"api":"x","q":"EGLL"}})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw,
              "HTTP/1.1 200 OK\r\nX-Content-Type-Options: nosniff\r\nContent-Type: "
              "application/json\r\nConnection: close\r\n"
              "Transfer-Encoding: chunked\r\n\r\n"
              "32\r\n{\"message\":\"Incorrect api name\",\"status\":\"ERROR\"}\n\r\n0\r\n\r\n");
}

TEST_F(JsonProxyTest, AnswersFromTheCacheWhileAnAnswerIsFresh) {
    const std::string metar = R"({"api":"metar","q":"EGLL"})";
    stub.setReply({okHead + "EGLL 051020Z 24012KT"});
    const std::string first = ask(metar);
    EXPECT_EQ(first, "{\"data\":\"EGLL 051020Z 24012KT\",\"status\":\"OK\"}\n");
    now += 599;
    EXPECT_EQ(ask(metar), first);
    EXPECT_EQ(stub.requests().size(), 1u);
    now += 31;  // the fixed 600 s and the next purge have passed
    EXPECT_EQ(ask(metar), first);
    EXPECT_EQ(stub.requests().size(), 2u);

    // taf and airport for the same code keep their own answers.
    stub.setReply({okHead + "<html>TAF EGLL</html>"});
    EXPECT_EQ(ask(R"({"api":"taf","q":"EGLL"})"),
              "{\"data\":\"<html>TAF EGLL<\\/html>\",\"status\":\"OK\"}\n");
    stub.setReply({okHead + "{\"name\":\"Heathrow\"}"});
    const std::string airport = ask(R"({"api":"airport","q":"EGLL"})");
    EXPECT_EQ(airport, "{\"data\":{\"name\":\"Heathrow\"},\"status\":\"OK\"}\n");
    EXPECT_EQ(ask(R"({"api":"taf","q":"EGLL"})"),
              "{\"data\":\"<html>TAF EGLL<\\/html>\",\"status\":\"OK\"}\n");
    EXPECT_EQ(stub.requests().size(), 4u);
    // A JSON answer stays while it is asked for within 6 hours.
    for (int day = 0; day < 8; ++day) {
        now += 21599;
        EXPECT_EQ(ask(R"({"api":"airport","q":"EGLL"})"), airport);
    }
    EXPECT_EQ(stub.requests().size(), 4u);

    // NOTAM lists always go out.
    ask(R"({"api":"notam","q":"EGLL","offset":0})");
    ask(R"({"api":"notam","q":"EGLL","offset":0})");
    EXPECT_EQ(stub.requests().size(), 6u);
}

TEST_F(JsonProxyTest, FailuresOfTheServiceReachTheBrowserAndAreNotCached) {
    const std::string metar = R"({"api":"metar","q":"KJFK"})";
    stub.setReply({"HTTP/1.1 301 Moved Permanently\r\nLocation: https://elsewhere/\r\n\r\n"});
    EXPECT_EQ(ask(metar), error("HTTP response code: 301"));
    stub.setReply({"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
    EXPECT_EQ(ask(metar), error("HTTP response code: 500"));
    stub.setReply({okHead + "KJFK 051051Z", StubReply::End::withoutCloseNotify});
    EXPECT_EQ(ask(metar), error("Read error stream truncated"));
    EXPECT_EQ(stub.requests().size(), 3u);
    EXPECT_EQ(cache.size(), 0u);

    // An answer that is not JSON where JSON is expected: printed, refused, not kept.
    stub.setReply({okHead + "<html>busy</html>"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(ask(R"({"api":"image","q":"4CA1F3"})"), error("Invalid api reponse"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cant't parse response <html>busy</html>\n");
    stub.setReply({okHead + "[{\"image\":\"a.jpg\"}]"});
    EXPECT_EQ(ask(R"({"api":"image","q":"4CA1F3"})"),
              "{\"data\":[{\"image\":\"a.jpg\"}],\"status\":\"OK\"}\n");
    EXPECT_EQ(stub.requests().size(), 5u);
}

TEST_F(JsonProxyTest, AServiceThatNeverAnswersEndsAtTheDeadline) {
    server.reset();
    start(std::chrono::milliseconds(300));
    stub.setReply({"", StubReply::End::stayOpen});
    EXPECT_EQ(ask(R"({"api":"metar","q":"EGLL"})"),
              error("Request timeout url " + serviceUrl("/data/observations/metar/stations/EGLL.TXT")));
    EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
    EXPECT_EQ(cache.size(), 0u);
}

TEST_F(JsonProxyTest, AnAnswerForABrowserThatHasGoneIsDroppedAndNotCached) {
    // The answer comes after the browser has left; the client ends the connection once it has
    // the whole answer and has handed it on.
    stub.setReply({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlate", StubReply::End::stayOpen,
                   std::chrono::milliseconds(300)});
    {
        HttpTestClient client;
        ASSERT_TRUE(client.connect(server->listeningPort()));
        ASSERT_TRUE(client.send(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"EGLL"}})")));
        ASSERT_TRUE(stub.waitForRequests(1));
    }
    ASSERT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
    EXPECT_EQ(cache.size(), 0u);
    stub.setReply({okHead + "fresh"});
    EXPECT_EQ(ask(R"({"api":"metar","q":"EGLL"})"), "{\"data\":\"fresh\",\"status\":\"OK\"}\n");
    EXPECT_EQ(stub.requests().size(), 2u);
}

TEST_F(JsonProxyTest, RequestsInFlightAreBoundedAndThoseOfBrowsersThatLeftGiveWay) {
    server.reset();
    start(std::chrono::seconds(20), 2);
    stub.setReply({"", StubReply::End::stayOpen});  // the second waits behind the first
    HttpTestClient first;
    HttpTestClient second;
    ASSERT_TRUE(first.connect(server->listeningPort()));
    ASSERT_TRUE(first.send(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"EGLL"}})")));
    ASSERT_TRUE(stub.waitForRequests(1));
    ASSERT_TRUE(second.connect(server->listeningPort()));
    ASSERT_TRUE(second.send(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"EGKK"}})")));
    ASSERT_TRUE(stub.waitFor([](const StubService& s) { return s.connections() == 1; }));
    EXPECT_EQ(ask(R"({"api":"taf","q":"EGLL"})"), error("Too many api requests"));

    first.tcp().close();
    ASSERT_TRUE(stub.waitFor([&](const StubService&) { return server->pendingResponseCount() == 1; }));
    HttpTestClient third;
    ASSERT_TRUE(third.connect(server->listeningPort()));
    ASSERT_TRUE(third.send(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"LFPG"}})")));
    // The first browser's request is cancelled to make room; the stub goes on to the second.
    EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
    EXPECT_TRUE(stub.waitForRequests(2));
}

TEST_F(JsonProxyTest, OnePeerAddressHoldsAtMostItsShareOfTheRequestsInFlight) {
    server.reset();
    start(std::chrono::seconds(3), 4, 2);
    stub.setReply({"", StubReply::End::stayOpen});  // a silent service holds every request
    // One browser asks for many stations at once: two go out, the third is refused.
    std::vector<std::unique_ptr<HttpTestClient>> held;
    for (const char* station : {"EGLL", "EGKK"}) {
        held.push_back(std::make_unique<HttpTestClient>());
        ASSERT_TRUE(held.back()->connect(server->listeningPort()));
        ASSERT_TRUE(held.back()->send(
            jsonRequest(std::string(R"({"req":"api","data":{"api":"metar","q":")") + station + "\"}}")));
    }
    ASSERT_TRUE(stub.waitFor([&](const StubService&) { return server->pendingResponseCount() == 2; }));
    EXPECT_EQ(ask(R"({"api":"metar","q":"LFPG"})"), error("Too many api requests"));
    // Another peer's request still goes out (and ends at the deadline, the service being silent).
    HttpTestClient other;
    other.tcp().setSourceAddress(2);
    ASSERT_TRUE(other.connect(server->listeningPort()));
    const auto reply = other.exchange(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"EDDF"}})"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body.find("Too many api requests"), std::string::npos) << reply->body;
}

TEST_F(JsonProxyTest, StoppingTheServerCancelsRequestsInFlight) {
    stub.setReply({"", StubReply::End::stayOpen});
    HttpTestClient client;
    ASSERT_TRUE(client.connect(server->listeningPort()));
    ASSERT_TRUE(client.send(jsonRequest(R"({"req":"api","data":{"api":"taf","q":"EGLL"}})")));
    ASSERT_TRUE(stub.waitForRequests(1));
    const auto before = std::chrono::steady_clock::now();
    server->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(client.unread().empty());
}

}  // namespace
}  // namespace vantrel

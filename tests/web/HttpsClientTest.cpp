// HttpsClient against TLS stubs on loopback whose certificates come from a test authority made
// at test time: the POST and GET bytes, server name indication, the refusal of credentials in a
// URL, of untrusted certificates and of certificates for another host, the ends of a body with and
// without the TLS close notification, gzip, and a server that never answers.
#include "http/Gzip.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/StubService.h"
#include "tests/support/processes/TestCertificates.h"
#include "tests/web/RecordingHandler.h"
#include "web/HttpsClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::RecordingHandler;
using test::runClient;
using test::ServerCertificate;
using test::StubReply;
using test::StubService;
using test::TestCertificates;

class HttpsClientTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        TestCertificates::instance().trustInThisProcess();
        tls = makeTlsClientContext();
    }
    static void TearDownTestSuite() { tls.reset(); }

    std::shared_ptr<RecordingHandler> post(const std::string& url, const std::string& body,
                                           std::shared_ptr<HttpHeaders> headers = nullptr,
                                           std::chrono::milliseconds deadline = HttpClient::defaultDeadline) {
        auto client = std::make_shared<HttpsClient>(io, tls);
        client->setDeadline(deadline);
        if (headers) {
            client->setRequestHeaders(headers);
        }
        return runClient(io, client, [&](HttpClient&) { client->post(url, body); });
    }

    static std::string url(const StubService& stub, const std::string& host = "localhost") {
        return "https://" + host + ":" + std::to_string(stub.port()) + "/search";
    }

    static const ServerCertificate* trusted() { return &TestCertificates::instance().localhost(); }

    static inline std::shared_ptr<boost::asio::ssl::context> tls;
    boost::asio::io_context io;
};

TEST_F(HttpsClientTest, PostsTheFormWithServerNameIndication) {
    StubService stub(trusted(), {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    auto headers = std::make_shared<HttpHeaders>(HttpHeaders{{"X-Extra", "1"}});
    EXPECT_EQ(post(url(stub), "a=1&b=two", headers)->responses, std::vector<std::string>{"ok"});
    EXPECT_EQ(post(url(stub, "127.0.0.1"), "")->responses, std::vector<std::string>{"ok"});
    ASSERT_EQ(stub.requests().size(), 2u);
    EXPECT_EQ(stub.requests()[0],
              "POST /search HTTP/1.0\r\n"
              "Host: localhost\r\n"
              "Accept: application/json,text/plain\r\n"
              "Accept-Encoding: gzip\r\n"
              "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
              "Content-Length: 9\r\n"
              "X-Extra: 1\r\n"
              "\r\n"
              "a=1&b=two");
    EXPECT_EQ(stub.requests()[1],
              "POST /search HTTP/1.0\r\n"
              "Host: 127.0.0.1\r\n"
              "Accept: application/json,text/plain\r\n"
              "Accept-Encoding: gzip\r\n"
              "Content-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
              "Content-Length: 0\r\n"
              "\r\n");
    // The name is indicated; an address is not (its certificate names the address).
    EXPECT_EQ(stub.serverNames(), (std::vector<std::string>{"localhost", ""}));
}

// A GET asks for the document without a coding. Credentials in a URL are refused before anything
// goes out, so that no "Authorization" line reaches a service.
TEST_F(HttpsClientTest, GetsWithoutACodingAndRefusesCredentialsInTheUrl) {
    StubService stub(trusted(), {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    auto client = std::make_shared<HttpsClient>(io, tls);
    EXPECT_EQ(runClient(io, client, [&](HttpClient&) { client->get(url(stub)); })->responses,
              std::vector<std::string>{"ok"});
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(stub.requests()[0],
              "GET /search HTTP/1.0\r\n"
              "Host: localhost\r\n"
              "Accept: */*\r\n"
              "Accept-Encoding: gzip;q=0,deflate;q=0\r\n"
              "Connection: close\r\n"
              "\r\n");

    const std::string port = std::to_string(stub.port());
    for (const std::string& withCredentials : std::vector<std::string>{
             "https://user:secret@localhost:" + port + "/search", "https://user:secret@localhost/search",
             "https://user@localhost:" + port + "/search"}) {
        auto headers = std::make_shared<HttpHeaders>();
        EXPECT_EQ(post(withCredentials, "x=1", headers)->errors, std::vector<std::string>{"Unable parse url"})
            << withCredentials;
        EXPECT_TRUE(headers->empty()) << withCredentials;
        auto getter = std::make_shared<HttpsClient>(io, tls);
        EXPECT_EQ(runClient(io, getter, [&](HttpClient&) { getter->get(withCredentials); })->errors,
                  std::vector<std::string>{"Unable parse url"})
            << withCredentials;
    }
    EXPECT_EQ(stub.connections(), 1u);
}

TEST_F(HttpsClientTest, RefusesCertificatesNotTrustedOrForAnotherHost) {
    for (const ServerCertificate* certificate :
         {&TestCertificates::instance().untrusted(), &TestCertificates::instance().otherHost()}) {
        StubService stub(certificate, {"HTTP/1.1 200 OK\r\n\r\nsecret"});
        EXPECT_EQ(post(url(stub), "x=1")->errors,
                  std::vector<std::string>{"Connect host localhost:" + std::to_string(stub.port()) +
                                           " error certificate verify failed"})
            << certificate->certificateFile;
        EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.failedHandshakes() == 1; }));
        EXPECT_TRUE(stub.requests().empty());
    }
    // The address is checked as well: a certificate for a name does not serve it.
    StubService stub(&TestCertificates::instance().otherHost(), {"HTTP/1.1 200 OK\r\n\r\nsecret"});
    EXPECT_EQ(post(url(stub, "127.0.0.1"), "")->errors,
              std::vector<std::string>{"Connect host 127.0.0.1:" + std::to_string(stub.port()) +
                                       " error certificate verify failed"});
}

TEST_F(HttpsClientTest, ABodyEndsWithTheCloseNotificationOrItsLength) {
    using End = StubReply::End;
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::string truncated = "error: Read error stream truncated";
    const std::vector<std::pair<StubReply, std::string>> cases = {
        {{ok + "Content-Length: 5\r\n\r\nhello", End::withoutCloseNotify}, "response: hello"},
        {{ok + "Content-Length: 9\r\n\r\nhello", End::withoutCloseNotify}, truncated},
        {{ok + "\r\nhello", End::withoutCloseNotify}, truncated},
        {{ok + "\r\nhello", End::closeNotify}, "response: hello"},
        {{ok + "Content-Length: 9\r\n\r\nhello", End::closeNotify}, truncated},
        {{ok, End::withoutCloseNotify}, truncated},
        {{ok + "Content-Encoding: gzip\r\n\r\n" + gzip("{\"photos\":[]}")}, "response: {\"photos\":[]}"},
    };
    StubService stub(trusted());
    for (const auto& [reply, outcome] : cases) {
        stub.setReply(reply);
        EXPECT_EQ(post(url(stub), "")->outcome(), outcome) << reply.bytes;
    }
}

TEST_F(HttpsClientTest, SilentServersEndAtTheDeadline) {
    // One answers the handshake and nothing more; the other never starts the handshake.
    StubService afterHandshake(trusted(), {"", StubReply::End::stayOpen});
    StubService beforeHandshake(nullptr, {"", StubReply::End::stayOpen});
    for (const StubService* stub : {&afterHandshake, &beforeHandshake}) {
        EXPECT_EQ(post(url(*stub), "", nullptr, std::chrono::milliseconds(300))->errors,
                  std::vector<std::string>{"Request timeout url " + url(*stub)});
    }
    EXPECT_TRUE(afterHandshake.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
}

TEST_F(HttpsClientTest, AFailedConnectionNamesHostAndPort) {
    const uint16_t closed = test::freeTcpPort();
    EXPECT_EQ(post("https://127.0.0.1:" + std::to_string(closed) + "/", "")->errors,
              std::vector<std::string>{"Connect host HTTPS127.0.0.1:" + std::to_string(closed) +
                                       " error Connection refused"});
    EXPECT_EQ(post("http://127.0.0.1:" + std::to_string(closed) + "/", "")->errors,
              std::vector<std::string>{"Unable parse url"});
}

}  // namespace
}  // namespace vantrel

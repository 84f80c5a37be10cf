// JsonProxy: the JSON API command "api". It lets the browser application show data of outside
// aviation web services without talking to them itself: aircraft photographs and airport details
// (JSON), METAR and TAF reports and NOTAMs (text). For each request it checks the query, builds
// the outside request, answers at once from the ProxyCache when it can, and otherwise starts an
// HttpsClient whose AircraftInfoResponseHandler completes the pending reply later. The web
// thread never waits for an outside service: the clients run on the web server's own I/O
// context, beside its connections, so neither their TLS handshakes nor the reading of their
// answers touch the message path.
//
// Registered with the HttpServer, which owns it; executeAsync runs on the web thread. At most
// maxRequestsInFlight outside requests run at once, and at most maxRequestsPerPeer for one peer
// address (when they are that many, those whose browser has gone are cancelled first); destroying the command
// (the web server's stop, after its thread has ended) cancels those still running, without a reply.
#pragma once

#include "http/BaseCommand.h"

#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class HttpClient;
class HttpResponse;
class HttpServer;
class ProxyCache;

// Where the outside services are reached, each over HTTPS.
struct ProxySettings {
    std::string airportDataHost;  // aircraft photographs and airport details, JSON
    std::string metarHost;        // one METAR text file per station
    std::string tafHost;          // METAR and TAF reports on an HTML page
    std::string notamHost;        // NOTAM search form
    uint16_t port = 443;
    std::chrono::milliseconds deadline = std::chrono::seconds(20);  // of each request
    size_t maxRequestsInFlight = 64;
    // Of those, what the browsers of one peer address may hold, so that one of them cannot
    // keep the others out by asking a silent service for many stations.
    size_t maxRequestsPerPeer = 16;

    // The program's services. Tests reach stubs on loopback through the test settings
    // VANTREL_TEST_AIRPORT_DATA_HOST, _METAR_HOST, _TAF_HOST, _NOTAM_HOST and _SERVICE_PORT.
    static ProxySettings standard();
};

class JsonProxy : public BaseCommand {
  public:
    // cache may be null (nothing is cached); it and the server outlive the command.
    JsonProxy(HttpServer& server, ProxyCache* cache, ProxySettings settings = ProxySettings::standard());
    ~JsonProxy() override;

    void executeAsync(const boost::property_tree::ptree& request,
                      const std::shared_ptr<HttpRequest>& httpRequest,
                      const std::shared_ptr<HttpResponse>& response) override;
    const std::string& name() const override;
    bool isAsync() const override { return true; }

    // Every character is a digit 0-9 or a letter A-Z (an empty text passes).
    static bool isUpperAlnum(std::string_view text);

  private:
    // One outside request as an api query asks for it.
    struct Outside {
        std::string url;
        std::string body;    // a form, for notam
        std::string key;     // in the cache
        bool raw = false;    // text, not JSON
        bool cached = true;  // looked up in the cache before it goes out, and kept there
    };
    struct InFlight {
        std::weak_ptr<HttpClient> client;
        uint32_t responseId = 0;
        std::string peer;  // the browser's address
    };

    // The outside request of the query, or the refusal's "message" in refusal.
    Outside outsideRequest(const std::string& api, const std::string& q, const std::string& offset,
                           std::string& refusal) const;
    std::string serviceUrl(const std::string& host, const std::string& pathAndQuery) const;
    // Room for one more request of peer: finished ones are forgotten, then those whose browser
    // has gone are cancelled.
    bool makeRoom(const std::string& peer);
    size_t countOf(const std::string& peer) const;
    void start(const Outside& outside, uint32_t responseId, std::string peer);
    // The one TLS context of every request, made at the first.
    const std::shared_ptr<boost::asio::ssl::context>& tlsContext();

    HttpServer& server;
    ProxyCache* cache;
    ProxySettings settings;
    std::shared_ptr<boost::asio::ssl::context> tls;
    std::vector<InFlight> inFlight;
};

}  // namespace vantrel

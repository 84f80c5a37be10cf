/*
 * Turns one "api" request into either an immediate reply or an outside HTTPS request. executeAsync
 * reads data.api, data.q and, for notam, data.offset; outsideRequest checks them and builds the
 * URL, form body and cache key; a cache hit answers at once. Otherwise makeRoom applies the
 * overall and per-peer limits to the inFlight list, and start launches an HttpsClient whose
 * handler later answers the pending response by its id. inFlight holds only weak pointers, so a
 * finished client expires from it, and the destructor closes those still alive.
 */
#include "web/JsonProxy.h"

#include "core/TestSettings.h"
#include "http/HttpKitConnection.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/HttpServer.h"
#include "web/AircraftInfoResponseHandler.h"
#include "web/HttpsClient.h"
#include "web/ProxyCache.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>

namespace vantrel {

namespace {

// True for digits and A to F only; lower-case hex fails and an empty text passes, so callers check
// the length first.
bool isUpperHex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// The text as one value of an application/x-www-form-urlencoded form: letters, digits and
// "*-._" stay, a blank becomes "+", every other byte "%" and two upper-case hexadecimal digits.
std::string formValue(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string value;
    value.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tested on the char itself, so bytes above 127 are never kept and take the percent
        // branch.
        const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          c == '*' || c == '-' || c == '.' || c == '_';
        if (kept) {
            value += c;
        } else if (c == ' ') {
            value += '+';
        } else {
            value += '%';
            // The high and low four bits pick the two digits: "/" (0x2F) becomes "%2F", so "a b/"
            // gives "a+b%2F".
            value += hex[byte >> 4];
            value += hex[byte & 0x0F];
        }
    }
    return value;
}

// The search form of the NOTAM service, field by field; the station and the position in the
// result list are filled in, the position as one form value whatever the browser sent.
std::string notamForm(const std::string& station, const std::string& offset) {
    // The station goes in unencoded; a refusal stops any station that is not four upper-case
    // letters or digits, and those need no encoding.
    return "searchType=0&designatorsForLocation=" + station +
           "&designatorForAccountable=&latDegrees=&latMinutes=0&latSeconds=0&longDegrees=&longMinutes=0"
           "&longSeconds=0&radius=10&sortColumns=5+false&sortDirection=true&designatorForNotamNumberSearch="
           "&notamNumber=&radiusSearchOnDesignator=false&radiusSearchDesignator=&latitudeDirection=N"
           "&longitudeDirection=W&freeFormText=&flightPathText=&flightPathDivertAirfields=&flightPathBuffer=4"
           "&flightPathIncludeNavaids=true&flightPathIncludeArtcc=false&flightPathIncludeTfr=true"
           "&flightPathIncludeRegulatory=false&flightPathResultsType=All+NOTAMs&archiveDate="
           "&archiveDesignator=&offset=" +
           formValue(offset) +
           "&notamsOnly=false&filters=&minRunwayLength=&minRunwayWidth=&runwaySurfaceTypes="
           "&predefinedAbraka=&predefinedDabra=&flightPathAddlBuffer=";
}

}  // namespace

ProxySettings ProxySettings::standard() {
    ProxySettings settings;
    settings.airportDataHost = testSettingText("AIRPORT_DATA_HOST", "www.airport-data.com");
    settings.metarHost = testSettingText("METAR_HOST", "tgftp.nws.noaa.gov");
    settings.tafHost = testSettingText("TAF_HOST", "aviationweather.gov");
    settings.notamHost = testSettingText("NOTAM_HOST", "notams.aim.faa.gov");
    // A port above 65535 cannot fit uint16_t, so it leaves the default 443.
    const uint32_t port = testSetting("SERVICE_PORT", settings.port);
    settings.port = port <= 65535 ? static_cast<uint16_t>(port) : settings.port;
    return settings;
}

JsonProxy::JsonProxy(HttpServer& server, ProxyCache* cache, ProxySettings settings)
    : server(server), cache(cache), settings(std::move(settings)) {}

JsonProxy::~JsonProxy() {
    // Each client still alive is closed; an expired weak pointer belongs to a request that has
    // already finished.
    for (const InFlight& request : inFlight) {
        if (const auto client = request.client.lock()) {
            client->close();
        }
    }
}

const std::string& JsonProxy::name() const {
    // A function-local static, so the returned reference stays valid for the rest of the program.
    static const std::string name = "api";
    return name;
}

bool JsonProxy::isUpperAlnum(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

void JsonProxy::executeAsync(const boost::property_tree::ptree& request,
                             const std::shared_ptr<HttpRequest>& httpRequest,
                             const std::shared_ptr<HttpResponse>& response) {
    std::string api;
    std::string q;
    std::string offset;
    try {
        // get throws a ptree_error when a path is missing or its value does not convert; every
        // such case becomes one refusal. offset is required only for notam.
        api = request.get<std::string>("data.api");
        q = request.get<std::string>("data.q");
        if (api == "notam") {
            offset = request.get<std::string>("data.offset");
        }
    } catch (const boost::property_tree::ptree_error&) {
        response->sendJson(AircraftInfoResponseHandler::errorReply("Incorrect api request"));
        return;
    }
    std::string refusal;
    const Outside outside = outsideRequest(api, q, offset, refusal);
    // An empty refusal means the query was accepted.
    if (!refusal.empty()) {
        response->sendJson(AircraftInfoResponseHandler::errorReply(refusal));
        return;
    }
    if (cache != nullptr && outside.cached) {
        const std::string text = cache->get(outside.key);
        // An empty cached text counts as a miss, and the request goes out.
        if (!text.empty()) {
            boost::property_tree::ptree reply;
            AircraftInfoResponseHandler::answerReply(text, outside.raw, reply);
            response->sendJson(reply);
            return;
        }
    }
    // The per-peer limit is counted by remote IP, so browsers behind one address share it.
    std::string peer = httpRequest->connection->remoteIp();
    if (!makeRoom(peer)) {
        response->sendJson(AircraftInfoResponseHandler::errorReply("Too many api requests"));
        return;
    }
    start(outside, response->id(), std::move(peer));
}

JsonProxy::Outside JsonProxy::outsideRequest(const std::string& api, const std::string& q,
                                             const std::string& offset, std::string& refusal) const {
    Outside outside;
    // The key defaults to q. Image keys are 6 characters and airport keys 3 or 4, so they never
    // meet the prefixed metar (11) or taf (8) keys.
    outside.key = q;
    const bool station = q.size() == 4 && isUpperAlnum(q);
    if (api == "image") {
        if (q.size() != 6 || !isUpperHex(q)) {
            refusal = "Incorrect icao";
        }
        // The URL is filled in even when the query is refused; executeAsync stops on the refusal
        // before using it.
        outside.url = serviceUrl(settings.airportDataHost, "/api/ac_thumb.json?n=1&m=" + q);
    } else if (api == "airport") {
        // Three characters are looked up as an IATA code and four as an ICAO code; any other
        // length is refused.
        if (q.size() == 3) {
            refusal = isUpperAlnum(q) ? "" : "Incorrect iata";
            outside.url = serviceUrl(settings.airportDataHost, "/api/ap_info.json?iata=" + q);
        } else if (q.size() == 4) {
            refusal = isUpperAlnum(q) ? "" : "Incorrect icao";
            outside.url = serviceUrl(settings.airportDataHost, "/api/ap_info.json?icao=" + q);
        } else {
            refusal = "Incorrect query";
        }
    } else if (api == "metar") {
        refusal = station ? "" : "Incorrect Airport Icao";
        outside.raw = true;
        outside.url = serviceUrl(settings.metarHost, "/data/observations/metar/stations/" + q + ".TXT");
        outside.key = "AIRPORT" + q;
    } else if (api == "taf") {
        refusal = station ? "" : "Incorrect Airport ICAO";
        outside.raw = true;
        outside.url =
            serviceUrl(settings.tafHost, "/adds/metars/?station_ids=" + q +
                                             "&std_trans=translated&chk_tafs=on&hoursStr=most+recent+only");
        // No other api's key holds a colon.
        outside.key = "TAF:" + q;
    } else if (api == "notam") {
        refusal = station ? "" : "Incorrect Airport ICAO";
        outside.raw = true;
        outside.url = serviceUrl(settings.notamHost, "/notamSearch/search");
        outside.body = notamForm(q, offset);
        outside.key = q + "NOTAM";
        // Never cached: the list changes with its offset.
        outside.cached = false;
    } else {
        refusal = "Incorrect api name";
    }
    return outside;
}

std::string JsonProxy::serviceUrl(const std::string& host, const std::string& pathAndQuery) const {
    // Appended piece by piece: g++ 12 warns wrongly (-Wrestrict) on a chain of temporaries here.
    std::string url = "https://";
    url += host;
    if (settings.port != 443) {
        url += ':';
        url += std::to_string(settings.port);
    }
    url += pathAndQuery;
    return url;
}

bool JsonProxy::makeRoom(const std::string& peer) {
    // An expired weak pointer means the client has gone, so its slot is free.
    std::erase_if(inFlight, [](const InFlight& request) { return request.client.expired(); });
    // Recomputed after each sweep, since both the total and this peer's count can change.
    const auto full = [&] {
        return inFlight.size() >= settings.maxRequestsInFlight ||
               countOf(peer) >= settings.maxRequestsPerPeer;
    };
    if (!full()) {
        return true;
    }
    // Second sweep: an entry whose response id the server no longer finds is closed and dropped,
    // whatever peer it belongs to; entries whose reply is still awaited stay.
    std::erase_if(inFlight, [this](const InFlight& request) {
        if (server.findResponse(request.responseId)) {
            return false;
        }
        if (const auto client = request.client.lock()) {
            client->close();
        }
        return true;
    });
    // Still full means every request in flight still has a waiting response, and the caller
    // refuses this one.
    return !full();
}

size_t JsonProxy::countOf(const std::string& peer) const {
    // A linear count over inFlight, which never holds more than maxRequestsInFlight entries
    // because makeRoom admits each one first.
    return static_cast<size_t>(std::count_if(inFlight.begin(), inFlight.end(),
                                             [&](const InFlight& request) { return request.peer == peer; }));
}

void JsonProxy::start(const Outside& outside, uint32_t responseId, std::string peer) {
    auto client = std::make_shared<HttpsClient>(server.ioContext(), tlsContext());
    client->setDeadline(settings.deadline);
    // The handler gets the cache only for a cached api, so a notam answer is never stored.
    client->setResponseHandler(std::make_shared<AircraftInfoResponseHandler>(
        responseId, server, outside.cached ? cache : nullptr, outside.key, outside.raw));
    // Recorded before post, which may refuse at once through the handler; the weak entry then lets
    // makeRoom forget it once the client is gone.
    inFlight.push_back({client, responseId, std::move(peer)});
    client->post(outside.url, outside.body);
}

const std::shared_ptr<boost::asio::ssl::context>& JsonProxy::tlsContext() {
    // Made at the first outside request; if makeTlsClientContext throws, tls stays empty and the
    // next request tries again.
    if (!tls) {
        tls = makeTlsClientContext();
    }
    return tls;
}

}  // namespace vantrel

// AircraftInfoResponseHandler: turns the outcome of one outside request of the api command
// (JsonProxy) into the reply of the pending HttpResponse that waits for it, and keeps a good
// answer in the ProxyCache. It knows the response only by its id and finds it again first: when
// the browser has gone meanwhile, the answer is dropped and nothing is cached. Nothing is cached
// on an error either. Held by its client; runs on the thread of the client's I/O context.
#pragma once

#include "web/HttpResponseHandler.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <string>

namespace vantrel {

class HttpServer;
class ProxyCache;

class AircraftInfoResponseHandler : public HttpResponseHandler {
  public:
    static constexpr uint32_t textTimeToLive = 600;    // raw answers; fixed
    static constexpr uint32_t jsonTimeToLive = 21600;  // JSON answers; a read renews it

    // raw: the answer is text passed on as it is, not a JSON document. cache may be null; it and
    // the server outlive the handler.
    AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server, ProxyCache* cache, std::string key,
                                bool raw);

    void onResponse(const std::shared_ptr<HttpClient>& client) override;
    void onError(const std::shared_ptr<HttpClient>& client, const std::string& message) override;

    // The reply to an answer: "data" (the text when raw, else its JSON document), then "status"
    // "OK"; when the answer is not JSON, the reply is cleared and becomes "message" "Invalid api
    // reponse", "status" "ERROR", and the result is false.
    static bool answerReply(const std::string& body, bool raw, boost::property_tree::ptree& reply);
    // "message", then "status" "ERROR".
    static boost::property_tree::ptree errorReply(const std::string& message);

  private:
    uint32_t responseId;
    HttpServer& server;
    ProxyCache* cache;
    std::string key;
    bool raw;
};

}  // namespace vantrel

/*
 * Completes a pending HttpResponse, found again by its id, from an outside client's answer or
 * error. answerReply turns the body into a JSON reply, a body that parses is cached as it was
 * received, and errorReply builds the error form used for failures.
 */
#include "web/AircraftInfoResponseHandler.h"

#include "http/HttpResponse.h"
#include "http/HttpServer.h"
#include "http/JsonBodyReader.h"
#include "web/HttpClient.h"
#include "web/ProxyCache.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdio>

namespace vantrel {

AircraftInfoResponseHandler::AircraftInfoResponseHandler(uint32_t responseId, HttpServer& server,
                                                         ProxyCache* cache, std::string key, bool raw)
    : responseId(responseId), server(server), cache(cache), key(std::move(key)), raw(raw) {}

void AircraftInfoResponseHandler::onResponse(const std::shared_ptr<HttpClient>& client) {
    const auto response = server.findResponse(responseId);
    // The browser has gone, so nothing is parsed, sent or cached.
    if (!response) {
        return;
    }
    const std::string& body = client->content();
    boost::property_tree::ptree reply;
    if (answerReply(body, raw, reply)) {
        if (cache != nullptr) {
            // The body is kept, not the reply: raw text for 600 seconds and JSON for 21600
            // seconds, and the last argument is true only for JSON.
            cache->put(key, body, raw ? textTimeToLive : jsonTimeToLive, !raw);
        }
    } else {
        const std::string line = "Cant't parse response " + body + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    // The reply is sent in both cases, because on a bad body it already holds the error.
    response->sendJson(reply);
}

void AircraftInfoResponseHandler::onError(const std::shared_ptr<HttpClient>&, const std::string& message) {
    if (const auto response = server.findResponse(responseId)) {
        response->sendJson(errorReply(message));
    }
}

bool AircraftInfoResponseHandler::answerReply(const std::string& body, bool raw,
                                              boost::property_tree::ptree& reply) {
    try {
        if (raw) {
            reply.put("data", body);
        } else {
            boost::property_tree::ptree document;
            // A body that is not JSON throws ptree_error here, which is caught below, where reply
            // is replaced whole.
            readJsonBody(body, document);
            reply.add_child("data", document);
        }
        reply.put("status", "OK");
        return true;
    } catch (const boost::property_tree::ptree_error&) {
        reply = errorReply("Invalid api reponse");
        return false;
    }
}

boost::property_tree::ptree AircraftInfoResponseHandler::errorReply(const std::string& message) {
    boost::property_tree::ptree reply;
    reply.put("message", message);
    reply.put("status", "ERROR");
    return reply;
}

}  // namespace vantrel

/*
 * Supplies do-nothing defaults for the command hooks and the one dispatch path, process, which
 * turns a command's result or exception into a sent reply. A non-null response selects
 * executeAsync; otherwise executeText is tried first, and execute fills a tree only when it
 * declines.
 */
#include "http/BaseCommand.h"

#include "http/HttpServer.h"

#include <boost/property_tree/ptree.hpp>

#include <exception>
#include <string>
#include <utility>

namespace vantrel {

void BaseCommand::execute(const boost::property_tree::ptree&, boost::property_tree::ptree&) {}

bool BaseCommand::executeText(const boost::property_tree::ptree&, std::string&) {
    return false;
}

void BaseCommand::executeAsync(const boost::property_tree::ptree&, const std::shared_ptr<HttpRequest>&,
                               const std::shared_ptr<HttpResponse>&) {}

bool BaseCommand::answersLater(const boost::property_tree::ptree&) const {
    return false;
}

namespace {

void replaceWithError(boost::property_tree::ptree& reply, const char* message) {
    // Clearing drops whatever the command had already written, so an error reply holds only status
    // and message.
    reply.clear();
    reply.put("status", "ERROR");
    reply.put("message", message);
}

}  // namespace

int BaseCommand::process(const boost::property_tree::ptree& request,
                         const std::shared_ptr<HttpRequest>& httpRequest,
                         const std::shared_ptr<HttpResponse>& response) {
    boost::property_tree::ptree reply;
    if (response) {
        try {
            executeAsync(request, httpRequest, response);
            // 2 tells the server that the reply is left to the command; if executeAsync throws,
            // the error is sent here and 1 is returned.
            return 2;
        } catch (const std::exception& e) {
            replaceWithError(reply, e.what());
        }
    } else {
        std::string text;
        bool answeredAsText = false;
        try {
            answeredAsText = executeText(request, text);
            if (!answeredAsText) {
                reply.put("status", "OK");
                execute(request, reply);
            }
        } catch (const std::exception& e) {
            replaceWithError(reply, e.what());
        }
        if (answeredAsText) {
            HttpServer::sendJsonText(std::move(text), httpRequest);
            return 1;
        }
    }
    HttpServer::sendJson(reply, httpRequest);
    return 1;
}

}  // namespace vantrel

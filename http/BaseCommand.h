// BaseCommand: a command of the JSON API on "/json", registered with HttpServer::addCommand under
// its name. The body {"req": name, "data": {...}} is parsed into a property tree (all values
// text) and handed to the command. A synchronous command fills the reply tree in execute and the
// server sends it at once (or, for the large replies that it makes without a tree, answers with
// the reply's text in executeText); an asynchronous one starts its work in executeAsync and completes the
// pending HttpResponse later, from any thread (HttpResponse::sendJson). Every reply holds
// "status" "OK" or "ERROR", with "message" on errors. Commands are owned by shared pointers and
// keep no state between requests; process, execute and executeAsync run on the web thread.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <string>

namespace vantrel {

struct HttpRequest;
class HttpResponse;

class BaseCommand : public std::enable_shared_from_this<BaseCommand> {
  public:
    virtual ~BaseCommand() = default;

    // A synchronous command: read the parameters ("data.x") from request and write the payload
    // into reply, which already holds "status" "OK" (a failure replaces it with "ERROR" and adds
    // "message", or throws).
    virtual void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply);
    // A synchronous command that makes some replies straight as text: true after writing the whole
    // reply into text (compact JSON and its newline, as jsonTinyText writes a tree, "status"
    // included); false leaves the request to execute. Tried before execute.
    virtual bool executeText(const boost::property_tree::ptree& request, std::string& text);
    // An asynchronous command: start the work whose answer completes response.
    virtual void executeAsync(const boost::property_tree::ptree& request,
                              const std::shared_ptr<HttpRequest>& httpRequest,
                              const std::shared_ptr<HttpResponse>& response);
    // A synchronous command may answer some requests later all the same (a large reply made off
    // the web thread): true sends this request to executeAsync with a pending reply.
    virtual bool answersLater(const boost::property_tree::ptree& request) const;
    // The request name; a string that lives for the whole run.
    virtual const std::string& name() const = 0;
    virtual bool isAsync() const = 0;

    // Runs the command for the web server: 1 when the reply has been sent, 2 when it is pending
    // on response (asynchronous commands and requests answered later; response is null for the
    // others). A standard
    // exception from the command (executeText included) is answered at once with "status" "ERROR" and its
    // text as "message", whatever the command had written.
    int process(const boost::property_tree::ptree& request, const std::shared_ptr<HttpRequest>& httpRequest,
                const std::shared_ptr<HttpResponse>& response);
};

}  // namespace vantrel

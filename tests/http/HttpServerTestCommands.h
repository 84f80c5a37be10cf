// Commands and a running server for the web server's tests: a synchronous "ver" command (its
// reply text chosen per command), one that answers some requests with a text of its own, one
// that throws a standard exception, one that throws
// something else, an asynchronous one answered later from another thread, one that throws
// before it arranges its reply, and one that streams a file of given bytes. Used by one test
// thread; the later answers come from threads that the commands join when destroyed.
#pragma once

#include "http/BaseCommand.h"
#include "http/HttpKitConnection.h"
#include "http/HttpRequest.h"
#include "http/HttpResponse.h"
#include "http/HttpServer.h"

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class NamedCommand : public BaseCommand {
  public:
    NamedCommand(std::string name, bool async) : name_(std::move(name)), async(async) {}
    const std::string& name() const override { return name_; }
    bool isAsync() const override { return async; }

  private:
    std::string name_;
    bool async;
};

// {"status":"OK","ver":<version>}
class VersionCommand : public NamedCommand {
  public:
    explicit VersionCommand(std::string version, std::string name = "ver")
        : NamedCommand(std::move(name), false), version(std::move(version)) {}
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply) override {
        reply.put("ver", version);
    }

  private:
    std::string version;
};

// Answers "data.form" "text" with its own reply text, throws for "throw" before or "late"
// after writing some of it, and leaves any other request to the tree: {"status":"OK","ver":"tree"}.
class TextCommand : public NamedCommand {
  public:
    static constexpr const char* text = "{\"status\":\"OK\",\"ver\":\"as text\"}\n";
    TextCommand() : NamedCommand("text", false) {}
    bool executeText(const boost::property_tree::ptree& request, std::string& reply) override {
        const std::string form = request.get<std::string>("data.form", "");
        if (form == "throw") {
            throw std::runtime_error("the text failed");
        }
        if (form == "late") {
            reply = "{\"status\":";
            throw std::runtime_error("the text failed half-way");
        }
        if (form != "text") {
            return false;
        }
        reply = text;
        return true;
    }
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply) override {
        reply.put("ver", "tree");
    }
};

// Writes a payload, then throws: the reply holds only the error.
class FailingCommand : public NamedCommand {
  public:
    FailingCommand() : NamedCommand("fail", false) {}
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree& reply) override {
        reply.put("payload", "lost");
        throw std::runtime_error("the command failed");
    }
};

// Throws what no standard handler catches.
class CrashingCommand : public NamedCommand {
  public:
    CrashingCommand() : NamedCommand("crash", false) {}
    void execute(const boost::property_tree::ptree&, boost::property_tree::ptree&) override { throw 42; }
};

// Answers {"status":"OK","data":<data.text>} from another thread after a short wait.
class LaterCommand : public NamedCommand {
  public:
    LaterCommand() : NamedCommand("later", true) {}
    ~LaterCommand() override {
        for (auto& thread : threads) {
            thread.join();
        }
    }
    void executeAsync(const boost::property_tree::ptree& request, const std::shared_ptr<HttpRequest>&,
                      const std::shared_ptr<HttpResponse>& response) override {
        const std::string text = request.get<std::string>("data.text", "");
        threads.emplace_back([response, text] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            boost::property_tree::ptree reply;
            reply.put("status", "OK");
            reply.put("data", text);
            response->sendJson(reply);
        });
    }

  private:
    std::vector<std::thread> threads;
};

// Keeps its reply pending until the connection goes.
class PendingCommand : public NamedCommand {
  public:
    PendingCommand() : NamedCommand("pending", true) {}
    void executeAsync(const boost::property_tree::ptree&, const std::shared_ptr<HttpRequest>&,
                      const std::shared_ptr<HttpResponse>&) override {}
};

// Fails before it has arranged any reply.
class AsyncFailingCommand : public NamedCommand {
  public:
    AsyncFailingCommand() : NamedCommand("asyncFail", true) {}
    void executeAsync(const boost::property_tree::ptree&, const std::shared_ptr<HttpRequest>&,
                      const std::shared_ptr<HttpResponse>&) override {
        throw std::runtime_error("no service");
    }
};

// Streams data.size bytes ('a' + i % 26) as a file: status line and headers at once, the body
// in pieces on the poll events.
class FileCommand : public NamedCommand {
  public:
    FileCommand() : NamedCommand("file", true) {}
    static std::string bytes(size_t size) {
        std::string out(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            out[i] = static_cast<char>('a' + i % 26);
        }
        return out;
    }
    void executeAsync(const boost::property_tree::ptree& request,
                      const std::shared_ptr<HttpRequest>& httpRequest,
                      const std::shared_ptr<HttpResponse>& response) override {
        HttpKitConnection& connection = *httpRequest->connection;
        connection.sendStatus(200);
        connection.sendHeader("Content-Type", "text/plain");
        connection.sendHeader("Connection", "close");
        response->file = std::make_unique<std::istringstream>(bytes(request.get<size_t>("data.size")));
        response->isFile = true;
    }
};

}  // namespace vantrel::test

// RecordingHandler: an HttpResponseHandler for the client tests that keeps every outcome it is
// given, and runClient, which starts a request on a test I/O context and runs it to its outcome.
#pragma once

#include "tests/support/processes/IoLoop.h"
#include "web/HttpClient.h"
#include "web/HttpResponseHandler.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantrel::test {

struct RecordingHandler : HttpResponseHandler {
    void onResponse(const std::shared_ptr<HttpClient>& client) override {
        responses.push_back(client->content());
    }
    void onError(const std::shared_ptr<HttpClient>&, const std::string& message) override {
        errors.push_back(message);
    }
    size_t outcomes() const { return responses.size() + errors.size(); }
    // The one outcome as text: "response: <body>" or "error: <message>" ("" for none, "several"
    // for more than one).
    std::string outcome() const {
        if (outcomes() != 1) {
            return outcomes() == 0 ? "" : "several";
        }
        return responses.empty() ? "error: " + errors.front() : "response: " + responses.front();
    }

    std::vector<std::string> responses;  // the bodies
    std::vector<std::string> errors;
};

// Gives the client a recording handler, starts it, runs the loop until the outcome and then
// until nothing of the client is left on it; the handler holds the outcomes.
inline std::shared_ptr<RecordingHandler> runClient(boost::asio::io_context& io,
                                                   const std::shared_ptr<HttpClient>& client,
                                                   const std::function<void(HttpClient&)>& start) {
    auto handler = std::make_shared<RecordingHandler>();
    client->setResponseHandler(handler);
    start(*client);
    runIoUntil(io, [&] { return handler->outcomes() > 0; });
    runsOutOfWork(io, std::chrono::milliseconds(2000));
    return handler;
}

}  // namespace vantrel::test

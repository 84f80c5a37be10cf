// HttpResponseHandler: where an outside-service client (HttpClient, HttpsClient) delivers the
// one outcome of its request: onResponse after a complete answer with status 200 (the body is
// HttpClient::content, gzip already undone), or onError with a text that says what failed. The
// caller implements it and hands it to the client, which holds it until the client goes. Called
// on the thread that runs the client's I/O context (the refusals of a start on the starting
// thread).
#pragma once

#include <memory>
#include <string>

namespace vantrel {

class HttpClient;

class HttpResponseHandler {
  public:
    virtual ~HttpResponseHandler() = default;
    virtual void onResponse(const std::shared_ptr<HttpClient>& client) = 0;
    virtual void onError(const std::shared_ptr<HttpClient>& client, const std::string& message) = 0;
};

}  // namespace vantrel

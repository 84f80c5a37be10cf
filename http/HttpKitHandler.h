// The events and results of the web-server kit (HttpKitServer) and the interface of the object
// that answers them: HttpServer and the weather table server each implement it for their own
// kit instance. Every event runs on the kit's poll thread.
#pragma once

namespace vantrel {

class HttpKitConnection;

enum class HttpKitEvent : int {
    // Raised for every connection in every poll cycle that has no write in flight, and at once
    // when a reply that is being polled out (the request event answered more) has drained its
    // last write. On done the kit sends what is queued, writes nothing more and closes the
    // connection once its send buffer is empty.
    poll = 100,
    // Outgoing connections only; this kit makes none.
    connect = 101,
    // Raised before every request event; on notHandled the kit answers 401 itself.
    auth = 102,
    // Raised once per request, when its header block and body are complete. On notHandled the
    // kit answers itself (its OPTIONS reply for OPTIONS, otherwise its 404 page, httpError being
    // raised first); on done the kit appends the last chunk when the reply went out chunked and
    // ends the request, keeping the connection when shouldKeepAlive() says so; on more the kit
    // keeps the connection and raises poll for it.
    request = 103,
    // Outgoing connections only.
    reply = 104,
    // The connection is gone; the result is ignored. Raised exactly once per connection.
    close = 105,
    // Raised before each error page of the kit; on notHandled the kit writes its page.
    httpError = 107,
};

enum HttpKitResult : int { notHandled = 0, done = 1, more = 2 };

class HttpKitHandler {
  public:
    // An exception that leaves this is logged at ERROR and closes that connection only.
    virtual int handleEvent(HttpKitConnection& connection, HttpKitEvent event) = 0;

  protected:
    ~HttpKitHandler() = default;
};

}  // namespace vantrel

// HttpResponse: a reply completed later, possibly on another thread (an asynchronous command's
// answer), or a file streamed in pieces. It waits in HttpServer's table of pending replies and
// on its connection, and the poll events write it out: the status line, the queued headers,
// "Connection: close", then the body in chunked coding (no "Content-Length": the body is not
// known when the header block leaves), then the last chunk; the connection closes after it.
// Any thread may queue (addHeader, sendJson: every change under the mutex, sendJson in one
// step); the poll-thread fields below belong to the poll thread. Held by shared pointers; a
// reply queued on a response that the server has dropped meanwhile is never sent, and whoever
// is making one can ask whether it is still wanted (abandoned). The chunks are shared texts: a
// reply that many clients receive alike is held once.
#pragma once

#include "http/SharedText.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {

class HttpResponse {
  public:
    using Header = std::pair<std::string, std::string>;

    // What the poll step takes out in one locked step.
    struct Queued {
        uint32_t status = 0;
        std::vector<Header> headers;
        std::deque<SharedText> chunks;
        bool finished = false;
    };

    // time: the request's time, the start of lastActivity.
    HttpResponse(uint32_t id, int64_t time) : lastActivity(time), id_(id) {}

    uint32_t id() const { return id_; }

    // Any thread. A queued header must not be "Content-Length": the body goes out chunked.
    void addHeader(std::string name, std::string value);
    // Any thread: the complete JSON reply (compact text and a newline) in one locked step: status
    // 200, "Content-Type" "application/json", the text as one chunk, finished. Never compressed.
    void sendJson(const boost::property_tree::ptree& reply);
    // The same for a reply already made as text, gzip-compressed when gzipped says so.
    void sendJsonText(std::string text, bool gzipped);
    // The same for a reply made of pieces, one chunk each, in order.
    void sendJsonPieces(std::vector<SharedText> pieces, bool gzipped);
    // Any thread: a complete "text/plain" reply of that status in one locked step.
    void sendText(uint32_t status, std::string text);

    // Any thread: the server has dropped the response (its client went): nothing queued on it
    // will be sent.
    void abandon() { abandoned_.store(true, std::memory_order_relaxed); }
    bool abandoned() const { return abandoned_.load(std::memory_order_relaxed); }

    // Poll thread: the status, the headers and chunks queued so far (taken out) and whether the
    // reply is finished; nullopt while no status is known.
    std::optional<Queued> takeQueued();

    // Poll thread only.
    bool statusSent = false;
    bool headersSent = false;
    int64_t lastActivity = 0;            // seconds since 1970 of the last write
    std::unique_ptr<std::istream> file;  // the open file of a streamed file
    bool isFile = false;

  private:
    std::mutex mutex;
    uint32_t id_;
    uint32_t status = 0;
    std::vector<Header> headers;
    std::deque<SharedText> chunks;
    bool finished = false;
    std::atomic<bool> abandoned_{false};
};

}  // namespace vantrel

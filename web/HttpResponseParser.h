// HttpResponseParser: reads the answer of an outside web service as its bytes arrive: the status
// line (only 200 is a success), the header block, then the body, which ends when the
// "Content-Length" bytes are in or, without that header, when the connection ends cleanly. A
// body that "Content-Encoding" marks as gzip is decompressed at the end. Header block and body
// are bounded; every refusal carries the text the client reports. Pure: no I/O, never throws on
// any bytes. One per request, used by its client's thread.
#pragma once

#include "web/HttpHeaders.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class HttpResponseParser {
  public:
    static constexpr size_t maxHeaderBytes = 64 * 1024;      // status line and header block
    static constexpr size_t maxBodyBytes = 8 * 1024 * 1024;  // as received, and once decoded

    enum class State { statusLine, headers, body, complete, failed };

    // Takes the next bytes of the connection; the state after them. Bytes after a complete
    // answer are dropped.
    State feed(std::string_view bytes);
    // The connection has ended: cleanly (an end of stream, for TLS after the close
    // notification) or not (TLS without the close notification). Before the body this is the
    // caller's read error; in the body, the answer is complete when its "Content-Length" bytes
    // are in, or when there is no "Content-Length" and the end was clean.
    State end(bool clean);

    State state() const { return state_; }
    // The reason of a failure: "Invalid HTTP response <version>", "HTTP response code: <status>",
    // "Read error ...", "Error gzip decode".
    const std::string& error() const { return error_; }
    uint32_t status() const { return status_; }
    const HttpHeaders& headers() const { return headers_; }
    // The body: decoded once complete.
    const std::string& body() const { return body_; }

  private:
    State fail(std::string message);
    State readStatusLine();
    State readHeaders();
    State readBody(std::string_view bytes);
    State complete();

    State state_ = State::statusLine;
    std::string head;  // status line and header block while they arrive
    std::string body_;
    std::optional<size_t> contentLength;
    uint32_t status_ = 0;
    HttpHeaders headers_;
    std::string error_;
};

}  // namespace vantrel

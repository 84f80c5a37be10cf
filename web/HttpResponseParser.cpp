/*
 * Moves one answer through the states statusLine, headers and body, then to complete or failed,
 * with each feed going as far as its bytes allow. The status line and header block collect in
 * head, which is bounded to one byte past maxHeaderBytes, and head is searched again from its
 * start on every feed until the empty line arrives. Whatever follows that line goes to the body.
 * The body is cut at Content-Length or, without that header, grows under maxBodyBytes until end
 * reports a clean close. complete undoes gzip once, and every refusal goes through fail, which
 * fixes the state at failed with its message.
 */
#include "web/HttpResponseParser.h"

#include "http/Gzip.h"

#include <algorithm>
#include <charconv>

namespace vantrel {

namespace {

constexpr std::string_view whitespace = " \t\r\n\v\f";
constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view headerEnd = "\r\n\r\n";

// Strips the listed whitespace from both ends; an empty text, or one of only whitespace, gives an
// empty view.
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(whitespace) - first + 1);
}

// Whether the text holds "gzip" in any letter case ("gzip", "x-gzip").
bool namesGzip(std::string_view coding) {
    constexpr std::string_view gzipName = "gzip";
    // Folds only the text's letters to lower case, so "GZIP" and "x-gzip" both match the
    // lower-case pattern.
    return std::search(coding.begin(), coding.end(), gzipName.begin(), gzipName.end(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
           }) != coding.end();
}

// Accepts only a whole run of decimal digits that fits size_t: "12" gives 12, while "", "12abc",
// "-1" and a value past the type's range give nullopt.
std::optional<size_t> parseLength(std::string_view text) {
    size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

HttpResponseParser::State HttpResponseParser::feed(std::string_view bytes) {
    if (state_ == State::body) {
        return readBody(bytes);
    }
    // Once complete or failed, further bytes change nothing and the same state comes back.
    if (state_ != State::statusLine && state_ != State::headers) {
        return state_;
    }
    // The head never holds more than one byte beyond its bound: enough to know it is too long.
    const size_t room = maxHeaderBytes + 1 - head.size();
    head.append(bytes.substr(0, room));
    // Example: with head empty, room is 65537, so a first feed of 70000 bytes appends 65537 of
    // them and keeps the other 4463 in rest.
    const std::string_view rest = bytes.substr(std::min(room, bytes.size()));
    if (state_ == State::statusLine && readStatusLine() != State::headers) {
        return state_;
    }
    // readHeaders has already passed the bytes after the empty line inside head to readBody, so
    // rest follows them only when head ran out of room.
    if (readHeaders() != State::body || rest.empty()) {
        return state_;
    }
    return readBody(rest);
}

HttpResponseParser::State HttpResponseParser::readStatusLine() {
    const size_t eol = head.find(lineEnd);
    if (eol == std::string::npos) {
        // Without a line end yet, the state stays statusLine unless head already holds the extra
        // byte past its bound.
        return head.size() > maxHeaderBytes ? fail("Read error header block too large") : state_;
    }
    // The version word, the status number, then the reason phrase, which is not used.
    std::string_view line(head.data(), eol);
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    const std::string_view version = line.substr(0, line.find_first_of(" \t"));
    line.remove_prefix(version.size());
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    uint32_t status = 0;
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), status);
    // from_chars must read at least one digit: "ICY 200 OK" fails here as "Invalid HTTP response
    // ICY", while "HTTP/1.1 404 Not Found" passes on to the status test.
    if (version.substr(0, 5) != "HTTP/" || ec != std::errc() || end == line.data()) {
        return fail("Invalid HTTP response " + std::string(version));
    }
    status_ = status;
    if (status != 200) {
        return fail("HTTP response code: " + std::to_string(status));
    }
    state_ = State::headers;
    return state_;
}

HttpResponseParser::State HttpResponseParser::readHeaders() {
    // The block ends with an empty line; the status line's own line end may begin it, when the
    // answer has no header lines.
    const size_t statusEnd = head.find(lineEnd);
    // Searching from statusEnd lets the "\r\n" that ends the status line be the first half of
    // "\r\n\r\n".
    const size_t blockEnd = head.find(headerEnd, statusEnd);
    if (blockEnd == std::string::npos) {
        return head.size() > maxHeaderBytes ? fail("Read error header block too large") : state_;
    }
    // Refuses a block that was found but ends past the bound, since head may hold maxHeaderBytes +
    // 1 bytes.
    if (blockEnd + headerEnd.size() > maxHeaderBytes) {
        return fail("Read error header block too large");
    }
    // The view starts after the status line and ends after the last header line's "\r\n"; with no
    // header lines it is empty.
    std::string_view lines(head.data() + statusEnd + lineEnd.size(), blockEnd - statusEnd);
    while (!lines.empty()) {
        const size_t newline = lines.find('\n');
        const std::string_view line = lines.substr(0, newline);
        // Lines are split on "\n" alone; trimming then removes the "\r" along with other
        // surrounding whitespace.
        lines.remove_prefix(newline == std::string_view::npos ? lines.size() : newline + 1);
        if (trimmed(line).empty()) {
            continue;
        }
        // A line without ":" is a name with an empty value.
        const size_t colon = line.find(':');
        const std::string_view name = trimmed(line.substr(0, colon));
        const std::string_view value =
            colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1));
        // With the case-blind comparator, a repeated name in any letter case replaces the earlier
        // value but keeps the first spelling as the key.
        headers_.insert_or_assign(std::string(name), std::string(value));
    }
    if (const auto found = headers_.find("Content-Length"); found != headers_.end()) {
        // A value that is not a plain number leaves contentLength empty, so the body is then read
        // until the connection ends.
        contentLength = parseLength(found->second);
        if (contentLength && *contentLength > maxBodyBytes) {
            return fail("Read error body too large");
        }
    }
    // Copied out because these bytes live in head, which is then cleared and gives back its
    // memory.
    const std::string afterBlock = head.substr(blockEnd + headerEnd.size());
    head.clear();
    head.shrink_to_fit();
    state_ = State::body;
    return readBody(afterBlock);
}

HttpResponseParser::State HttpResponseParser::readBody(std::string_view bytes) {
    if (contentLength) {
        // Bytes past the declared length are dropped. The body never outgrows contentLength, so
        // the subtraction stays non-negative, and a length of 0 completes on the empty call from
        // readHeaders.
        body_.append(bytes.substr(0, *contentLength - body_.size()));
        return body_.size() == *contentLength ? complete() : state_;
    }
    // Written as a subtraction so that no sum can overflow; body_ never exceeds maxBodyBytes.
    if (bytes.size() > maxBodyBytes - body_.size()) {
        return fail("Read error body too large");
    }
    body_.append(bytes);
    return state_;
}

HttpResponseParser::State HttpResponseParser::end(bool clean) {
    // Before the body the state comes back unchanged, leaving the read error to the caller.
    if (state_ != State::body) {
        return state_;
    }
    // While a Content-Length is still short, any close is a truncation; without that header, only
    // a clean close ends the body.
    if (contentLength || !clean) {
        return fail("Read error stream truncated");
    }
    return complete();
}

HttpResponseParser::State HttpResponseParser::complete() {
    const auto coding = headers_.find("Content-Encoding");
    if (coding != headers_.end() && namesGzip(coding->second)) {
        try {
            body_ = gunzip(body_, maxBodyBytes);
        } catch (const std::exception&) {
            // The body is cleared on any decoding exception, so no partial text is left for
            // body().
            body_.clear();
            return fail("Error gzip decode");
        }
    }
    state_ = State::complete;
    return state_;
}

HttpResponseParser::State HttpResponseParser::fail(std::string message) {
    error_ = std::move(message);
    state_ = State::failed;
    return state_;
}

}  // namespace vantrel

/*
 * Builds raw HTTP/1.1 request bytes and splits replies off a received byte stream. parseHttpReply
 * finds the blank line, reads the status and headers, then takes the body as chunked, by
 * Content-Length or not at all, and reports the bytes used in `consumed`. HttpTestClient keeps any
 * bytes past one reply in `pending`, so pipelined replies come out one at a time and in order.
 */
#include "tests/support/processes/HttpTestClient.h"

#include <strings.h>

#include <cstdlib>

namespace vantrel::test {

// A linear scan where the first match wins, so a repeated header answers with its earliest value;
// "content-length" finds "Content-Length".
std::optional<std::string> HttpReply::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

std::string httpRequest(const std::string& method, const std::string& target, const std::string& body,
                        const std::vector<std::string>& headerLines) {
    // Host always comes first, so a Host among headerLines becomes a second one.
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const std::string& line : headerLines) {
        request += line + "\r\n";
    }
    // An empty body gets no Content-Length; a body of "{}" gets "Content-Length: 2".
    if (!body.empty()) {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return request + "\r\n" + body;
}

std::string jsonRequest(const std::string& body, const std::vector<std::string>& headerLines) {
    return httpRequest("POST", "/json", body, headerLines);
}

namespace {

// Decodes a chunked body starting at `at`; the end of the last chunk in `end`. False while
// incomplete.
bool decodeChunked(const std::string& bytes, size_t at, std::string& body, size_t& end) {
    for (;;) {
        const size_t lineEnd = bytes.find("\r\n", at);
        if (lineEnd == std::string::npos) {
            return false;
        }
        // The size is hex ("1a" is 26). strtoul stops at the first non-hex character, and an
        // unreadable size gives 0, which is taken as the last chunk.
        const size_t size = std::strtoul(bytes.substr(at, lineEnd - at).c_str(), nullptr, 16);
        at = lineEnd + 2;
        if (size == 0) {
            // After the zero chunk only the closing CRLF is expected; trailers are not parsed.
            if (bytes.size() < at + 2) {
                return false;
            }
            end = at + 2;  // no trailers
            return true;
        }
        // A chunk is appended only once its data and its CRLF have all arrived.
        if (bytes.size() < at + size + 2) {
            return false;
        }
        body.append(bytes, at, size);
        at += size + 2;
    }
}

}  // namespace

std::optional<HttpReply> parseHttpReply(const std::string& bytes, bool headRequest, size_t& consumed) {
    const size_t headerEnd = bytes.find("\r\n\r\n");
    if (headerEnd == std::string::npos) {
        return std::nullopt;
    }
    HttpReply reply;
    size_t at = bytes.find("\r\n");
    const std::string statusLine = bytes.substr(0, at);
    // The status follows the first space: "HTTP/1.1 404 Not Found" gives 404.
    reply.status = static_cast<unsigned>(std::atoi(statusLine.substr(statusLine.find(' ') + 1).c_str()));
    while (at < headerEnd) {
        at += 2;
        const size_t lineEnd = bytes.find("\r\n", at);
        const std::string line = bytes.substr(at, lineEnd - at);
        // A line without ": " is kept whole as the name, with an empty value.
        const size_t colon = line.find(": ");
        reply.headers.emplace_back(line.substr(0, colon),
                                   colon == std::string::npos ? "" : line.substr(colon + 2));
        at = lineEnd;
    }
    size_t end = headerEnd + 4;
    // HEAD replies and statuses 1xx, 204 and 304 carry no body, whatever their headers say.
    const bool noBody = headRequest || reply.status < 200 || reply.status == 204 || reply.status == 304;
    if (!noBody && reply.header("Transfer-Encoding") == "chunked") {
        if (!decodeChunked(bytes, end, reply.body, end)) {
            return std::nullopt;
        }
    } else if (!noBody && reply.header("Content-Length")) {
        const size_t length = std::strtoul(reply.header("Content-Length")->c_str(), nullptr, 10);
        if (bytes.size() < end + length) {
            return std::nullopt;
        }
        reply.body = bytes.substr(end, length);
        end += length;
    }
    // If there is neither chunking nor Content-Length, the reply ends at the blank line.
    reply.raw = bytes.substr(0, end);
    consumed = end;
    return reply;
}

std::optional<HttpReply> HttpTestClient::readReply(bool headRequest, std::chrono::milliseconds timeout) {
    size_t consumed = 0;
    // Parses pending plus the new bytes, so readUntil stops as soon as a whole reply is there.
    auto parsed = [&](const std::string& received) {
        return parseHttpReply(pending + received, headRequest, consumed).has_value();
    };
    pending += client->readUntil(parsed, timeout);
    // Parses again because the predicate's result was dropped; `consumed` counts from the start of
    // pending.
    auto reply = parseHttpReply(pending, headRequest, consumed);
    if (reply) {
        pending.erase(0, consumed);
    }
    return reply;
}

std::optional<HttpReply> HttpTestClient::exchange(const std::string& request, bool headRequest) {
    if (!send(request)) {
        return std::nullopt;
    }
    return readReply(headRequest);
}

bool HttpTestClient::waitForClose(std::chrono::milliseconds timeout) {
    // The predicate is never true, so this reads until the peer closes or the timeout passes.
    pending += client->readUntil([](const std::string&) { return false; }, timeout);
    return client->peerClosed();
}

}  // namespace vantrel::test

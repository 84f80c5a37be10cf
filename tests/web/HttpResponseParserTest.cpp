// The answer reader of the outside-service clients: status line, header block and body as they
// arrive in any pieces, the end of the body by "Content-Length" or by the end of the connection,
// gzip, and the bounds.
#include "http/Gzip.h"
#include "web/HttpResponseParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using State = HttpResponseParser::State;

struct Outcome {
    State state;
    std::string text;  // the body when complete, the error when failed
};

// Feeds the bytes in pieces of the given size, then the end of the connection when given.
Outcome parse(const std::string& bytes, size_t piece, std::optional<bool> cleanEnd) {
    HttpResponseParser parser;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        parser.feed(std::string_view(bytes).substr(at, piece));
    }
    if (cleanEnd) {
        parser.end(*cleanEnd);
    }
    return {parser.state(), parser.state() == State::failed ? parser.error() : parser.body()};
}

struct Case {
    const char* what;
    std::string bytes;
    std::optional<bool> cleanEnd;  // nullopt: the connection stays open
    State state;
    std::string text;
};

TEST(HttpResponseParserTest, ReadsAnswersInAnyPieces) {
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    const std::vector<Case> cases = {
        {"length", ok + "Content-Length: 5\r\n\r\nhello", std::nullopt, State::complete, "hello"},
        {"length, more after it", ok + "Content-Length: 2\r\n\r\nhello", std::nullopt, State::complete, "he"},
        {"length in lower case", ok + "content-length: 2\r\n\r\nhello", std::nullopt, State::complete, "he"},
        {"length 0", ok + "Content-Length: 0\r\n\r\n", std::nullopt, State::complete, ""},
        {"length not a number", ok + "Content-Length: x\r\n\r\nhello", true, State::complete, "hello"},
        {"no length, clean end", ok + "Server: s\r\n\r\nhello", true, State::complete, "hello"},
        {"no header lines", ok + "\r\nhello", true, State::complete, "hello"},
        {"empty body", ok + "\r\n", true, State::complete, ""},
        {"no length, open", ok + "\r\nhello", std::nullopt, State::body, "hello"},
        {"no length, cut short", ok + "\r\nhello", false, State::failed, "Read error stream truncated"},
        {"length, cut short", ok + "Content-Length: 9\r\n\r\nhello", false, State::failed,
         "Read error stream truncated"},
        {"length, ended early", ok + "Content-Length: 9\r\n\r\nhello", true, State::failed,
         "Read error stream truncated"},
        {"redirect", "HTTP/1.1 301 Moved Permanently\r\nLocation: /x\r\n\r\n", std::nullopt, State::failed,
         "HTTP response code: 301"},
        {"server error", "HTTP/1.1 500 Internal Server Error\r\n", std::nullopt, State::failed,
         "HTTP response code: 500"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", std::nullopt, State::failed,
         "HTTP response code: 204"},
        {"not HTTP", "ICY 200 OK\r\n\r\n", std::nullopt, State::failed, "Invalid HTTP response ICY"},
        {"no status", "HTTP/1.1 OK\r\n\r\n", std::nullopt, State::failed, "Invalid HTTP response HTTP/1.1"},
        {"empty status line", "\r\n\r\n", std::nullopt, State::failed, "Invalid HTTP response "},
        {"status line still open", "HTTP/1.1 200 OK", true, State::statusLine, ""},
        {"header block still open", ok + "Server: s\r\n", true, State::headers, ""},
        {"gzip", ok + "Content-Encoding: gzip\r\n\r\n" + gzip("hello"), true, State::complete, "hello"},
        {"x-gzip in capitals", ok + "content-encoding: X-GZIP\r\n\r\n" + gzip("hello"), true, State::complete,
         "hello"},
        {"gzip with length",
         ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(gzip("hi").size()) + "\r\n\r\n" +
             gzip("hi"),
         std::nullopt, State::complete, "hi"},
        {"not gzip", ok + "Content-Encoding: gzip\r\n\r\nhello", true, State::failed, "Error gzip decode"},
        {"deflate is handed on", ok + "Content-Encoding: deflate\r\n\r\nxyz", true, State::complete, "xyz"},
    };
    for (const Case& c : cases) {
        for (const size_t piece : {c.bytes.size() + 1, size_t{7}, size_t{1}}) {
            const Outcome outcome = parse(c.bytes, piece, c.cleanEnd);
            EXPECT_EQ(outcome.state, c.state) << c.what << ", pieces of " << piece;
            if (c.state == State::complete || c.state == State::failed) {
                EXPECT_EQ(outcome.text, c.text) << c.what << ", pieces of " << piece;
            }
        }
    }
}

TEST(HttpResponseParserTest, KeepsHeaderLinesByNameWithoutRegardToCase) {
    HttpResponseParser parser;
    parser.feed(
        "HTTP/1.0 200 OK\r\n"
        "Content-Type:  text/plain \r\n"
        "X-Twice: first\r\n"
        "x-twice: second\r\n"
        "  no colon here \r\n"
        "Empty:\r\n"
        "\r\n");
    ASSERT_EQ(parser.state(), State::body);
    EXPECT_EQ(parser.status(), 200u);
    const HttpHeaders& headers = parser.headers();
    EXPECT_EQ(headers.at("content-type"), "text/plain");
    EXPECT_EQ(headers.at("X-TWICE"), "second");
    EXPECT_EQ(headers.at("no colon here"), "");
    EXPECT_EQ(headers.at("Empty"), "");
    EXPECT_EQ(headers.size(), 4u);
}

TEST(HttpResponseParserTest, BoundsTheHeadAndTheBody) {
    const size_t headLimit = HttpResponseParser::maxHeaderBytes;
    const size_t bodyLimit = HttpResponseParser::maxBodyBytes;
    const std::string status = "HTTP/1.0 200 OK\r\n";
    // A head of exactly the limit passes; one byte more does not, whether its end has come or not.
    const std::string filler = "X: " + std::string(headLimit - status.size() - 3 - 4, 'a') + "\r\n\r\n";
    EXPECT_EQ(parse(status + filler, 4096, true).state, State::complete);
    const std::string tooLong = status + "X: a" + filler;
    EXPECT_EQ(parse(tooLong, 4096, true).text, "Read error header block too large");
    EXPECT_EQ(parse(tooLong.substr(0, headLimit + 10), 4096, std::nullopt).text,
              "Read error header block too large");
    EXPECT_EQ(parse(std::string(headLimit + 1, 'H'), 4096, std::nullopt).text,
              "Read error header block too large");

    EXPECT_EQ(
        parse(status + "Content-Length: " + std::to_string(bodyLimit + 1) + "\r\n\r\n", 4096, std::nullopt)
            .text,
        "Read error body too large");
    EXPECT_EQ(parse(status + "\r\n" + std::string(bodyLimit, 'b'), 1 << 20, true).text.size(), bodyLimit);
    EXPECT_EQ(parse(status + "\r\n" + std::string(bodyLimit + 1, 'b'), 1 << 20, std::nullopt).text,
              "Read error body too large");
    // Decoded, the body has the same bound.
    EXPECT_EQ(parse(status + "Content-Encoding: gzip\r\n\r\n" + gzip(std::string(bodyLimit + 1, 'z')),
                    1 << 20, true)
                  .text,
              "Error gzip decode");
}

}  // namespace
}  // namespace vantrel

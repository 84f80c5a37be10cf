// Fuzz target: the answer of an outside web service as the clients read it, then as the api
// command answers the browser with it. The first byte says how the connection ends (bit 0: it
// ends, bit 1: cleanly) and whether the service answers text or JSON (bit 2: text), the second
// how large the pieces are in which the rest arrives (1 to 256 bytes); the rest is the answer.
//
// Checked: the outcome (state, error, status, headers, body) does not depend on the pieces; the
// body stays within its bound; a complete answer has status 200, a failed one a reason. The reply
// made of a complete answer is OK with the text, or with the JSON document exactly when the
// body reads as JSON (else the "Invalid api reponse" error), and reads back through the compact
// writer as it must (see JsonRoundTrip.h).
#include "FuzzCheck.h"
#include "JsonRoundTrip.h"
#include "http/JsonBodyReader.h"
#include "web/AircraftInfoResponseHandler.h"
#include "web/HttpResponseParser.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using vantrel::HttpResponseParser;

void finish(HttpResponseParser& parser, uint8_t ending) {
    if ((ending & 1) != 0) {
        parser.end((ending & 2) != 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint8_t ending = data[0];
    const size_t piece = static_cast<size_t>(data[1]) + 1;
    const std::string_view answer(reinterpret_cast<const char*>(data) + 2, size - 2);

    HttpResponseParser whole;
    whole.feed(answer);
    finish(whole, ending);

    HttpResponseParser pieces;
    for (size_t at = 0; at < answer.size(); at += piece) {
        pieces.feed(answer.substr(at, piece));
    }
    finish(pieces, ending);

    FUZZ_CHECK(whole.state() == pieces.state());
    FUZZ_CHECK(whole.error() == pieces.error());
    FUZZ_CHECK(whole.status() == pieces.status());
    FUZZ_CHECK(whole.headers() == pieces.headers());
    FUZZ_CHECK(whole.body() == pieces.body());
    FUZZ_CHECK(whole.body().size() <= HttpResponseParser::maxBodyBytes);
    using State = HttpResponseParser::State;
    FUZZ_CHECK(whole.state() != State::complete || whole.status() == 200);
    FUZZ_CHECK((whole.state() == State::failed) == !whole.error().empty());
    if (whole.state() != State::complete) {
        return 0;
    }

    const bool raw = (ending & 4) != 0;
    boost::property_tree::ptree reply;
    const bool answered = vantrel::AircraftInfoResponseHandler::answerReply(whole.body(), raw, reply);
    bool isJson = true;
    boost::property_tree::ptree document;
    try {
        vantrel::readJsonBody(whole.body(), document);
    } catch (const boost::property_tree::json_parser_error&) {
        isJson = false;
    }
    FUZZ_CHECK(answered == (raw || isJson));
    FUZZ_CHECK(reply.get<std::string>("status") == (answered ? "OK" : "ERROR"));
    if (answered && raw) {
        FUZZ_CHECK(reply.get<std::string>("data") == whole.body());
    } else if (answered) {
        FUZZ_CHECK(reply.get_child("data") == document);
    }
    vantrel::fuzz::checkRoundTrip(reply);
    return 0;
}

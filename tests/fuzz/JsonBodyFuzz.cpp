// Fuzz target: any text as the JSON body of a web request or an outside service's JSON answer,
// through the reader with its nesting guard (readJsonBody).
//
// Checked: nothing nested deeper than the guard's limit is read (the property tree's reader
// recurses per level); a text nested within it reads exactly as the property tree's reader reads
// it unguarded; whatever is read is a tree the compact writer takes (unless its root holds a lone
// value) and that reads back through the writer as it must (see JsonRoundTrip.h).
#include "FuzzCheck.h"
#include "JsonRoundTrip.h"
#include "http/JsonBodyReader.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using boost::property_tree::ptree;

// The deepest nesting of brackets outside strings.
size_t nestingOf(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool deep = nestingOf(text) > vantrel::maxJsonNesting;
    ptree guarded;
    bool read = true;
    try {
        vantrel::readJsonBody(text, guarded);
    } catch (const boost::property_tree::json_parser_error&) {
        read = false;
    }
    FUZZ_CHECK(!(deep && read));
    if (deep) {
        return 0;
    }
    ptree plain;
    bool plainRead = true;
    try {
        std::istringstream stream{std::string(text)};
        boost::property_tree::read_json(stream, plain);
    } catch (const boost::property_tree::json_parser_error&) {
        plainRead = false;
    }
    FUZZ_CHECK(read == plainRead);
    if (!read) {
        return 0;
    }
    FUZZ_CHECK(guarded == plain);
    if (guarded.data().empty()) {
        vantrel::fuzz::checkRoundTrip(guarded);
    }
    return 0;
}

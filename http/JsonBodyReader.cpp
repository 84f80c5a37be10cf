/*
 * Checks a request body's nesting depth in one pass over the text and only then hands the body to
 * the property tree's JSON reader, so that a deeply bracketed body is refused before the reader
 * recurses into it.
 */
#include "http/JsonBodyReader.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace vantrel {

namespace {

// Throws json_parser_error on the line of the first bracket that nests deeper than the limit.
// Brackets inside strings do not count; the reader judges everything else.
void checkNesting(std::string_view text) {
    size_t depth = 0;
    size_t line = 1;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Newlines are counted before the string check, so the reported line also counts newlines
        // met inside strings.
        if (c == '\n') {
            ++line;
        }
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // "[[1]]" takes depth to 2; bracket number maxJsonNesting + 1 on the open path
                // throws.
                if (++depth > maxJsonNesting) {
                    throw boost::property_tree::json_parser::json_parser_error(
                        "nesting deeper than " + std::to_string(maxJsonNesting) + " levels", "", line);
                }
                break;
            case ']':
            case '}':
                // A surplus closer leaves depth at 0 rather than wrapping the unsigned count; the
                // reader then rejects the unbalanced text.
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
}

}  // namespace

void readJsonBody(std::string_view text, boost::property_tree::ptree& tree) {
    // Must come before read_json, whose recursion this bound protects.
    checkNesting(text);
    std::istringstream stream{std::string(text)};
    boost::property_tree::read_json(stream, tree);
}

}  // namespace vantrel

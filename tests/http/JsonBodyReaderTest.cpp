// Reading request bodies: nesting up to the limit passes, deeper nesting is refused before the
// property tree's recursive reader sees it, brackets inside strings do not count.
#include "http/JsonBodyReader.h"

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace vantrel {
namespace {

using boost::property_tree::json_parser_error;
using boost::property_tree::ptree;

// Builds depth copies of open, then the value 1, then depth copies of close, so each open adds one
// level. For example, nested(2, "[", "]") is [[1]] and nested(2, "{\"a\":", "}") is {"a":{"a":1}}.
std::string nested(size_t depth, const std::string& open, const std::string& close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) {
        text += open;
    }
    text += "1";
    for (size_t i = 0; i < depth; ++i) {
        text += close;
    }
    return text;
}

TEST(JsonBodyReaderTest, ReadsAnEnvelope) {
    ptree tree;
    readJsonBody(R"({"req":"getStats","data":{"statsType":"flights","id":12}})", tree);
    EXPECT_EQ(tree.get<std::string>("req"), "getStats");
    EXPECT_EQ(tree.get<int>("data.id"), 12);
}

TEST(JsonBodyReaderTest, NestingUpToTheLimitPasses) {
    ptree tree;
    EXPECT_NO_THROW(readJsonBody(nested(maxJsonNesting, "[", "]"), tree));
    std::string objectsInArray(1, '[');
    // One outer array plus maxJsonNesting - 1 objects reaches exactly the limit, so arrays and
    // objects count toward one shared depth.
    objectsInArray += nested(maxJsonNesting - 1, "{\"a\":", "}");
    objectsInArray += ']';
    EXPECT_NO_THROW(readJsonBody(objectsInArray, tree));
}

TEST(JsonBodyReaderTest, DeeperNestingIsRefused) {
    for (const std::string& text :
         {nested(maxJsonNesting + 1, "[", "]"), nested(maxJsonNesting + 1, "{\"a\":", "}"),
          std::string(1 << 20, '['), "\n" + std::string(100000, '{')}) {
        // The cases are one level past the limit for each kind, then long runs of unclosed
        // openers. The unclosed runs must get the nesting message rather than a syntax error,
        // which shows depth is checked before the text is parsed.
        ptree tree;
        try {
            readJsonBody(text, tree);
            // Reports only the size, since one of the texts is a mebibyte long.
            FAIL() << text.size();
        } catch (const json_parser_error& e) {
            EXPECT_EQ(e.message(), "nesting deeper than 64 levels");
        }
    }
}

TEST(JsonBodyReaderTest, BracketsInsideStringsDoNotCount) {
    // A string holding 1000 '[', an escaped quote and 1000 '{'. The escaped quote must not end the
    // string for the counter, or the braces after it would count as nesting. The value read back
    // is 1000 + 1 + 1000 = 2001 characters.
    const std::string deepText = "\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"";
    ptree tree;
    EXPECT_NO_THROW(readJsonBody("{\"req\":" + deepText + "}", tree));
    EXPECT_EQ(tree.get<std::string>("req").size(), 2001u);
}

TEST(JsonBodyReaderTest, ReaderErrorsPassThrough) {
    // Empty, unclosed, missing-value, unmatched-closer and truncated-literal texts all fail in the
    // reader itself, still as json_parser_error.
    for (const char* text : {"", "{", "{\"a\":}", "]]]]", "nul"}) {
        ptree tree;
        EXPECT_THROW(readJsonBody(text, tree), json_parser_error) << text;
    }
}

}  // namespace
}  // namespace vantrel

// The compact JSON writer: structure, bare and quoted values, the escapes of values and keys.
#include "http/JsonTinyWriter.h"

#include <gtest/gtest.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace vantrel {
namespace {

using boost::property_tree::ptree;

// Uses '\0' as the path separator so that a key such as "a.b" stays one key instead of becoming a
// nested path.
ptree withValue(const std::string& key, const std::string& value) {
    ptree tree;
    tree.put_child(ptree::path_type(key, '\0'), ptree(value));
    return tree;
}

TEST(JsonTinyWriterTest, Structure) {
    ptree status;
    status.put("status", "OK");
    // Every text ends with a newline, and an empty tree writes as {}.
    EXPECT_EQ(jsonTinyText(status), "{\"status\":\"OK\"}\n");
    EXPECT_EQ(jsonTinyText(ptree()), "{}\n");

    ptree list;
    for (const char* value : {"1", "4", "Web Log Disabled."}) {
        list.push_back({"", ptree(value)});
    }
    ptree withList;
    withList.put("status", "OK");
    withList.add_child("log", list);
    ptree nested;
    nested.put("a.b", "x");
    withList.add_child("obj", nested);
    // Children with empty keys become an array. Number-like values such as 1 and 4 are written
    // bare, while other text is quoted.
    EXPECT_EQ(jsonTinyText(withList),
              "{\"status\":\"OK\",\"log\":[1,4,\"Web Log Disabled.\"],\"obj\":{\"a\":{\"b\":\"x\"}}}\n");

    // A root whose children all have empty keys is still an object.
    EXPECT_EQ(jsonTinyText(list), "{\"\":1,\"\":4,\"\":\"Web Log Disabled.\"}\n");
}

TEST(JsonTinyWriterTest, BareAndQuotedValues) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"12", "12"},     {"-7", "-7"},       {"0", "0"},         {"0.25", "0.25"}, {"-3.5", "-3.5"},
        {"true", "true"}, {"false", "false"}, {"05", "\"05\""},   {"0.", "\"0.\""}, {".5", "\".5\""},
        {"5.", "\"5.\""}, {"-", "\"-\""},     {"1e5", "\"1e5\""}, {"+1", "\"+1\""}, {"True", "\"True\""},
        {" 1", "\" 1\""}, {"1-2", "\"1-2\""}, {"", "\"\""},       {"-0", "-0"},     {"1.2.3", "\"1.2.3\""},
    };
    // Only an optional minus followed by digits without a leading zero, an optional dot with
    // digits on both sides, or true and false are written bare. An exponent, a plus sign, spaces,
    // a leading zero, a lone dot, "True" and the empty string are quoted.
    for (const auto& row : cases) {
        EXPECT_EQ(jsonTinyText(withValue("v", row.value)), std::string("{\"v\":") + row.written + "}\n")
            << row.value;
    }
}

TEST(JsonTinyWriterTest, EscapesOfValuesAndKeys) {
    const struct {
        std::string text;
        const char* asValue;
        const char* asKey;
    } cases[] = {
        {"A\nB", "A\\\\nB", "A\\nB"},
        {"\b\f\r", "\\\\b\\\\f\\\\r", "\\b\\f\\r"},
        {"a\tb", "a\\u0009b", "a\\tb"},
        {"/", "\\/", "\\/"},
        {"\"q\\", "\\\"q\\\\", "\\\"q\\\\"},
        {std::string("\x01\x1f", 2), "\\u0001\\u001F", "\\u0001\\u001F"},
        {"\xc3\xa9\x7f", "\xc3\xa9\x7f", "\xc3\xa9\x7f"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(create_escapes_tiny(row.text), row.asValue) << row.text;
        EXPECT_EQ(jsonTinyText(withValue("k", row.text)), std::string("{\"k\":\"") + row.asValue + "\"}\n");
        EXPECT_EQ(jsonTinyText(withValue(row.text, "1")), std::string("{\"") + row.asKey + "\":1}\n");
    }
}

TEST(JsonTinyWriterTest, TreesThatJsonCannotHoldAreRefused) {
    ptree dataOnRoot("root data");
    // JSON has no place for data on the root object, so the writer throws.
    EXPECT_THROW(jsonTinyText(dataOnRoot), boost::property_tree::json_parser_error);
    ptree both;
    both.put("a", "data");
    // Node a now holds both data and a child, which no JSON value can hold.
    both.put("a.b", "child");
    std::ostringstream stream;
    EXPECT_THROW(write_json_internal_tiny(stream, both, "reply", false),
                 boost::property_tree::json_parser_error);
    // Nothing reaches the stream before the refusal, so the whole tree is checked before any
    // output.
    EXPECT_TRUE(stream.str().empty());
}

TEST(JsonTinyWriterTest, AFailedStreamIsAWriteError) {
    std::ostringstream stream;
    // The stream is already failed before writing starts; the writer must report this as a
    // json_parser_error whose message is "write error".
    stream.setstate(std::ios::badbit);
    ptree tree;
    tree.put("status", "OK");
    try {
        write_json_internal_tiny(stream, tree, "reply", true);
        FAIL();
    } catch (const boost::property_tree::json_parser_error& e) {
        EXPECT_EQ(e.message(), "write error");
    }
}

}  // namespace
}  // namespace vantrel

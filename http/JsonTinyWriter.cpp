/*
 * Walks a property tree recursively and feeds each node to a JsonTextWriter, then either streams
 * the resulting text with a trailing newline or returns it as a string.
 */
#include "http/JsonTinyWriter.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <ostream>

namespace vantrel {

namespace {

namespace json = boost::property_tree::json_parser;

void appendNode(JsonTextWriter& out, const boost::property_tree::ptree& node, int depth) {
    // Below the root, a childless node is a scalar written from its data; an empty root still
    // becomes "{}".
    if (depth > 0 && node.empty()) {
        out.value(node.data());
        return;
    }
    // Empty nodes have already returned, so an array here always has at least one element; a mix
    // of empty and named keys makes an object.
    const bool isArray = depth > 0 && node.count("") == node.size();
    if (isArray) {
        out.beginArray();
    } else {
        out.beginObject();
    }
    for (const auto& [key, child] : node) {
        if (!isArray) {
            out.key(key);
        }
        appendNode(out, child, depth + 1);
    }
    if (isArray) {
        out.endArray();
    } else {
        out.endObject();
    }
}

void verify(const boost::property_tree::ptree& tree, const std::string& fileName) {
    // Both public entry points verify first; write_json_helper_tiny writes without this check.
    if (!json::verify_json(tree, 0)) {
        BOOST_PROPERTY_TREE_THROW(json::json_parser_error(
            "ptree contains data that cannot be represented in JSON format", fileName, 0));
    }
}

}  // namespace

void write_json_helper_tiny(std::ostream& stream, const boost::property_tree::ptree& node, int depth) {
    std::string text;
    JsonTextWriter writer(text);
    appendNode(writer, node, depth);
    // The whole node is built in memory and written in a single insertion.
    stream << text;
}

void write_json_internal_tiny(std::ostream& stream, const boost::property_tree::ptree& tree,
                              const std::string& fileName, bool /*pretty*/) {
    verify(tree, fileName);
    write_json_helper_tiny(stream, tree, 0);
    stream << '\n';
    stream.flush();
    if (!stream.good()) {
        BOOST_PROPERTY_TREE_THROW(json::json_parser_error("write error", fileName, 0));
    }
}

std::string jsonTinyText(const boost::property_tree::ptree& tree) {
    verify(tree, std::string());
    std::string text;
    JsonTextWriter writer(text);
    appendNode(writer, tree, 0);
    // Matches the newline that write_json_internal_tiny adds after the tree.
    text += '\n';
    return text;
}

}  // namespace vantrel

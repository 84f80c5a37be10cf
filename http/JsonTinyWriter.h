// The compact JSON writer of every reply of the web server: property tree in, JSON text out with
// no whitespace at all, numbers and the words true and false without quotes, and four control
// characters of values (backspace, form feed, line feed, carriage return) written as an escaped
// backslash and a letter, which the browser application splits on. Keys use the property tree's
// standard escaping. Free functions without state; any thread.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <iosfwd>
#include <string>

namespace vantrel {

// Checks the tree (no data on the root, no node with both data and children: json_parser_error
// "ptree contains data that cannot be represented in JSON format"), writes it and one newline,
// and throws json_parser_error "write error" when the stream fails. fileName appears only in the
// error texts; pretty is ignored.
void write_json_internal_tiny(std::ostream& stream, const boost::property_tree::ptree& tree,
                              const std::string& fileName, bool pretty);

// Writes one node (depth 0 for the root) and, recursively, its children.
void write_json_helper_tiny(std::ostream& stream, const boost::property_tree::ptree& node, int depth);

// The escaping of values.
std::string create_escapes_tiny(const std::string& text);

// The reply text of a tree: write_json_internal_tiny into a string.
std::string jsonTinyText(const boost::property_tree::ptree& tree);

}  // namespace vantrel

// The compact JSON writer of the web server's replies made as a property tree: tree in, JSON text
// out through JsonTextWriter, which holds the rules (no whitespace, bare numbers and words,
// the escapes of values and keys). A node without children is a value, one whose children all
// have empty keys an array (below the root), any other an object. Free functions without state;
// any thread.
#pragma once

#include "http/JsonTextWriter.h"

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

// The reply text of a tree: write_json_internal_tiny into a string.
std::string jsonTinyText(const boost::property_tree::ptree& tree);

}  // namespace vantrel

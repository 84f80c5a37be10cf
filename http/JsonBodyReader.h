// Reads the JSON body of a web request into a property tree. The property tree's reader
// recurses once per nesting level, so a small body of brackets would exhaust the stack: a body
// nested deeper than maxJsonNesting is refused first, with the reader's own kind of error. Free
// function; any thread.
#pragma once

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <string_view>

namespace vantrel {

inline constexpr size_t maxJsonNesting = 64;

// Fills tree from text; throws boost::property_tree::json_parser_error when the text is not
// JSON or nests arrays and objects deeper than maxJsonNesting.
void readJsonBody(std::string_view text, boost::property_tree::ptree& tree);

}  // namespace vantrel

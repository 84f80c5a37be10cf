#include "http/JsonTinyWriter.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <sstream>

namespace vantrel {

namespace {

namespace json = boost::property_tree::json_parser;

// An optional "-", then 0 or a digit 1 to 9 followed by digits, then optionally "." and digits.
bool isBareNumber(const std::string& text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    auto isDigit = [&text](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (!isDigit(i)) {
        return false;
    }
    if (text[i] == '0') {
        ++i;
    } else {
        while (isDigit(i)) {
            ++i;
        }
    }
    if (i == text.size()) {
        return true;
    }
    if (text[i] != '.' || !isDigit(i + 1)) {
        return false;
    }
    ++i;
    while (isDigit(i)) {
        ++i;
    }
    return i == text.size();
}

void writeValue(std::ostream& stream, const std::string& data) {
    const std::string value = create_escapes_tiny(data);
    if (!value.empty() && (value == "true" || value == "false" || isBareNumber(value))) {
        stream << value;
    } else {
        stream << '"' << value << '"';
    }
}

}  // namespace

std::string create_escapes_tiny(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\\\b";
                break;
            case '\f':
                out += "\\\\f";
                break;
            case '\n':
                out += "\\\\n";
                break;
            case '\r':
                out += "\\\\r";
                break;
            default:
                if (byte < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

void write_json_helper_tiny(std::ostream& stream, const boost::property_tree::ptree& node, int depth) {
    if (depth > 0 && node.empty()) {
        writeValue(stream, node.data());
        return;
    }
    const bool isArray = depth > 0 && node.count("") == node.size();
    stream << (isArray ? '[' : '{');
    bool first = true;
    for (const auto& [key, child] : node) {
        if (!first) {
            stream << ',';
        }
        first = false;
        if (!isArray) {
            stream << '"' << json::create_escapes(key) << "\":";
        }
        write_json_helper_tiny(stream, child, depth + 1);
    }
    stream << (isArray ? ']' : '}');
}

void write_json_internal_tiny(std::ostream& stream, const boost::property_tree::ptree& tree,
                              const std::string& fileName, bool /*pretty*/) {
    if (!json::verify_json(tree, 0)) {
        BOOST_PROPERTY_TREE_THROW(json::json_parser_error(
            "ptree contains data that cannot be represented in JSON format", fileName, 0));
    }
    write_json_helper_tiny(stream, tree, 0);
    stream << '\n';
    stream.flush();
    if (!stream.good()) {
        BOOST_PROPERTY_TREE_THROW(json::json_parser_error("write error", fileName, 0));
    }
}

std::string jsonTinyText(const boost::property_tree::ptree& tree) {
    std::ostringstream stream;
    write_json_internal_tiny(stream, tree, std::string(), false);
    return std::move(stream).str();
}

}  // namespace vantrel

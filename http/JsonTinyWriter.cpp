#include "http/JsonTinyWriter.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <ostream>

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

// Whether the byte is written as something else in a value or a key.
bool needsEscape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\' || byte == '/';
}

bool needsEscape(const std::string& text) {
    for (const char c : text) {
        if (needsEscape(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

void appendValue(std::string& out, const std::string& data) {
    // A text with nothing to escape is its own escaping; one with something is neither a number
    // nor a word.
    if (!needsEscape(data)) {
        const bool bare = !data.empty() && (data == "true" || data == "false" || isBareNumber(data));
        if (!bare) {
            out += '"';
        }
        out += data;
        if (!bare) {
            out += '"';
        }
        return;
    }
    out += '"';
    out += create_escapes_tiny(data);
    out += '"';
}

void appendKey(std::string& out, const std::string& key) {
    out += '"';
    if (needsEscape(key)) {
        out += json::create_escapes(key);
    } else {
        out += key;
    }
    out += "\":";
}

void appendNode(std::string& out, const boost::property_tree::ptree& node, int depth) {
    if (depth > 0 && node.empty()) {
        appendValue(out, node.data());
        return;
    }
    const bool isArray = depth > 0 && node.count("") == node.size();
    out += isArray ? '[' : '{';
    bool first = true;
    for (const auto& [key, child] : node) {
        if (!first) {
            out += ',';
        }
        first = false;
        if (!isArray) {
            appendKey(out, key);
        }
        appendNode(out, child, depth + 1);
    }
    out += isArray ? ']' : '}';
}

void verify(const boost::property_tree::ptree& tree, const std::string& fileName) {
    if (!json::verify_json(tree, 0)) {
        BOOST_PROPERTY_TREE_THROW(json::json_parser_error(
            "ptree contains data that cannot be represented in JSON format", fileName, 0));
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
    std::string text;
    appendNode(text, node, depth);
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
    appendNode(text, tree, 0);
    text += '\n';
    return text;
}

}  // namespace vantrel

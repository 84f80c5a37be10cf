// What the JSON fuzz targets share: the round trip of a reply's text (for a reply made as a
// property tree, the compact JSON writer's text of it) through the property tree's own JSON
// reader, and what it must give back. The writer turns four control characters of a value
// (backspace, form feed, line feed, carriage return) into a backslash and a letter that the
// browser splits on; everything else comes back as it was. Bytes from 128 up pass the writer
// unchanged, so a text that is not UTF-8 gives a reply that a strict reader refuses: the round
// trip is then made with those bytes replaced. Header only, included by one fuzz target each.
#pragma once

#include "FuzzCheck.h"
#include "http/JsonTinyWriter.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string>

namespace vantrel::fuzz {

using boost::property_tree::ptree;

// The text a JSON reader reads out of the writer's escaping of a value.
inline std::string valueReadBack(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The tree a JSON reader makes of the writer's text for tree.
inline ptree treeReadBack(const ptree& tree) {
    ptree out(valueReadBack(tree.data()));
    for (const auto& [key, child] : tree) {
        out.push_back({key, treeReadBack(child)});
    }
    return out;
}

inline bool hasHighBytes(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

inline bool hasHighBytes(const ptree& tree) {
    if (hasHighBytes(tree.data())) {
        return true;
    }
    for (const auto& [key, child] : tree) {
        if (hasHighBytes(key) || hasHighBytes(child)) {
            return true;
        }
    }
    return false;
}

inline std::string withoutHighBytes(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = '?';
        }
    }
    return text;
}

inline ptree withoutHighBytes(const ptree& tree) {
    ptree out(withoutHighBytes(tree.data()));
    for (const auto& [key, child] : tree) {
        out.push_back({withoutHighBytes(key), withoutHighBytes(child)});
    }
    return out;
}

// Checks a reply's text: it ends with one newline and holds no raw control character before it.
inline void checkReplyText(const std::string& text) {
    FUZZ_CHECK(!text.empty() && text.back() == '\n');
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        FUZZ_CHECK(static_cast<unsigned char>(text[i]) >= 0x20);
    }
}

// Reads text through the property tree's JSON reader into read; false when the reader refuses it.
inline bool readJson(const std::string& text, ptree& read) {
    std::istringstream stream(text);
    try {
        boost::property_tree::read_json(stream, read);
    } catch (const boost::property_tree::json_parser_error&) {
        return false;
    }
    return true;
}

// Writes tree (which the writer must take: no data on the root, no node with data and children)
// and reads the text back; checks the text and that it reads back as it must.
inline void checkRoundTrip(const ptree& tree) {
    const std::string text = jsonTinyText(tree);
    checkReplyText(text);
    ptree read;
    if (!readJson(text, read)) {
        // Only a text that is not UTF-8 may be refused; without its high bytes it must read.
        FUZZ_CHECK(hasHighBytes(tree));
        const ptree ascii = withoutHighBytes(tree);
        FUZZ_CHECK(readJson(jsonTinyText(ascii), read));
        FUZZ_CHECK(read == treeReadBack(ascii));
        return;
    }
    FUZZ_CHECK(read == treeReadBack(tree));
}

}  // namespace vantrel::fuzz

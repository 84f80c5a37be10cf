/*
 * Builds compact JSON by appending to a caller's string. Each value's text is written first and
 * judged afterwards, so it can stay bare, be wrapped in quotes, or be replaced by its escaped
 * form. The afterEntry_ flag, set by end and by finishValue and cleared by begin and key, decides
 * where commas go.
 */
#include "http/JsonTextWriter.h"

#include <boost/property_tree/json_parser.hpp>

#include <cstdio>

namespace vantrel {

namespace {

// An optional "-", then 0 or a digit 1 to 9 followed by digits, then optionally "." and digits.
bool isBareNumber(std::string_view text) {
    size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        ++i;
    }
    auto isDigit = [&text](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    if (!isDigit(i)) {
        return false;
    }
    // A leading zero must stand alone: "0.5" passes, but "012" stops after the 0 and fails at the
    // '1'.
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
    // A dot needs at least one digit after it, so "1." and "1.e5" are not bare; exponents are
    // never bare.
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

bool needsEscape(std::string_view text) {
    for (const char c : text) {
        if (needsEscape(static_cast<unsigned char>(c))) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string create_escapes_tiny(std::string_view text) {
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
                // Writes two backslashes and the letter, so the JSON string decodes to a literal
                // backslash followed by "b" rather than to a backspace.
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

void JsonTextWriter::separate() {
    // Only a finished value or a closed bracket sets afterEntry_, so the first entry after an
    // opening bracket gets no comma.
    if (afterEntry_) {
        out_ += ',';
    }
}

void JsonTextWriter::begin(char bracket) {
    separate();
    out_ += bracket;
    afterEntry_ = false;
}

void JsonTextWriter::end(char bracket) {
    out_ += bracket;
    afterEntry_ = true;
}

void JsonTextWriter::key(std::string_view name) {
    separate();
    out_ += '"';
    if (needsEscape(name)) {
        out_ += boost::property_tree::json_parser::create_escapes(std::string(name));
    } else {
        out_ += name;
    }
    out_ += "\":";
    // Cleared so that the value following its key is not preceded by a comma.
    afterEntry_ = false;
}

void JsonTextWriter::value(std::string_view text) {
    separate();
    const size_t start = out_.size();
    out_ += text;
    finishValue(start);
}

void JsonTextWriter::finishValue(size_t start) {
    afterEntry_ = true;
    const std::string_view text(out_.data() + start, out_.size() - start);
    // A text with nothing to escape is its own escaping; one with something is neither a number
    // nor a word.
    if (!needsEscape(text)) {
        // The empty text is checked first, so it goes out as "" rather than bare; "true", "-0" and
        // "3.25" stay bare, while "True" and "1e3" are quoted.
        if (!text.empty() && (text == "true" || text == "false" || isBareNumber(text))) {
            return;
        }
        out_.insert(start, 1, '"');
        out_ += '"';
        return;
    }
    // The escaped text is built before the raw copy is cut off at start, because text points into
    // out_ and is no longer valid after the resize.
    const std::string escaped = create_escapes_tiny(text);
    out_.resize(start);
    out_ += '"';
    out_ += escaped;
    out_ += '"';
}

}  // namespace vantrel

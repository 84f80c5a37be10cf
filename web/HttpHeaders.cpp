/*
 * Orders header names byte by byte after folding only A to Z to lower case, comparing as unsigned
 * bytes, so "Content-Length" and "content-length" are one key and a shorter prefix sorts first.
 */
#include "web/HttpHeaders.h"

#include <algorithm>

namespace vantrel {

namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool HeaderNameLess::operator()(std::string_view left, std::string_view right) const {
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return static_cast<unsigned char>(lowerAscii(a)) < static_cast<unsigned char>(lowerAscii(b));
        });
}

}  // namespace vantrel

// JsonValues: the values of the statistics' JSON trees, as texts in the "C" locale: unsigned
// counts in decimal, floats with 9 significant digits and doubles with 17 (printf's "%.9g" and
// "%.17g", so a small or large value comes out with an exponent), coordinates of the coverage
// outline in "%f". Plus the two ways a tree grows: a named member, an array entry. Header-only
// helpers for the statistics and their reply builders; any thread.
#pragma once

#include "core/TextAppend.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vantrel::json {

using boost::property_tree::ptree;

inline ptree unsignedValue(uint64_t value) {
    std::string text;
    appendUnsigned(text, value);
    return ptree(std::move(text));
}

inline ptree floatValue(float value) {
    std::string text;
    appendGeneral(text, value, 9);
    return ptree(std::move(text));
}

inline ptree doubleValue(double value) {
    std::string text;
    appendGeneral(text, value, 17);
    return ptree(std::move(text));
}

inline ptree fixedValue(float value) {
    std::string text;
    appendFixed(text, value, 6);
    return ptree(std::move(text));
}

// A member named by a number ("0", "17").
inline std::string numberKey(uint64_t key) {
    std::string text;
    appendUnsigned(text, key);
    return text;
}

inline void addMember(ptree& out, std::string key, ptree value) {
    out.push_back(ptree::value_type(std::move(key), std::move(value)));
}

inline void appendEntry(ptree& array, ptree value) {
    array.push_back(ptree::value_type("", std::move(value)));
}

}  // namespace vantrel::json

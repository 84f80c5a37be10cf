/*
 * Formats numbers with std::to_chars into a stack buffer and appends the characters, so the output
 * never depends on the locale. The floating-point forms append nothing if to_chars fails.
 */
#include "core/TextAppend.h"

#include <charconv>
#include <cmath>

namespace vantrel {

void appendDecimal(std::string& out, int64_t value) {
    // The longest int64 text, "-9223372036854775808", is 20 characters.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

namespace {

// Digits are written lowest first into the buffer, then zeros fill up to minDigits, then the
// digits are copied out in reverse: 0x1A with minDigits 4 gives "001A". Eight places suffice for
// 32 bits.
void appendHexDigits(std::string& out, uint32_t value, int minDigits, const char* digits) {
    char buffer[8];
    int n = 0;
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    for (int fill = n; fill < minDigits; ++fill) {
        out.push_back('0');
    }
    while (n > 0) {
        out.push_back(buffer[--n]);
    }
}

}  // namespace

void appendHex(std::string& out, uint32_t value, int minDigits) {
    appendHexDigits(out, value, minDigits, "0123456789ABCDEF");
}

void appendLowerHex(std::string& out, uint32_t value, int minDigits) {
    appendHexDigits(out, value, minDigits, "0123456789abcdef");
}

void appendFixed(std::string& out, double value, int decimals) {
    // The largest double has 309 integer digits; a sign, a point and the decimals fit beside it.
    char buffer[330 + 16];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec == std::errc{}) {
        out.append(buffer, result.ptr);
    }
}

void appendGeneral(std::string& out, double value, int significantDigits) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, significantDigits);
    if (result.ec == std::errc{}) {
        out.append(buffer, result.ptr);
    }
}

void appendTruncated(std::string& out, double value) {
    const double whole = std::trunc(value);
    // 9.0e18 is below 2^63 (about 9.22e18), so the cast stays in range; larger magnitudes go
    // through fixed notation. For example, -3.7 becomes -3.
    if (std::fabs(whole) < 9.0e18) {
        appendDecimal(out, static_cast<int64_t>(whole));
    } else {
        appendFixed(out, whole, 0);
    }
}

}  // namespace vantrel

/*
 * Decodes base64 by gathering 6 bits per character and emitting a byte each time 8 bits are
 * pending; no state outlives a call.
 */
#include "http/Base64.h"

#include <cstdint>

namespace vantrel {

namespace {

// The 6-bit value of a character, or -1 outside the alphabet ("=" inside the text counts as 0).
int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    switch (c) {
        case '+':
            return 62;
        case '/':
            return 63;
        case '=':
            return 0;
        default:
            return -1;
    }
}

}  // namespace

std::string decode64(std::string_view text) {
    // At most two trailing "=" are removed; any further "=" stays and decodes as zero bits.
    for (int i = 0; i < 2 && !text.empty() && text.back() == '='; ++i) {
        text.remove_suffix(1);
    }
    std::string bytes;
    bytes.reserve(text.size() * 6 / 8);
    uint32_t bits = 0;
    int bitCount = 0;
    for (const char c : text) {
        const int value = sextet(static_cast<unsigned char>(c));
        if (value < 0) {
            throw Base64Error("invalid base64 character");
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        bitCount += 6;
        // Example: "TWE" gives 18 bits, that is, the two bytes "Ma" and 2 leftover bits that are
        // dropped. Only the low bits are read, so bits shifted out of the top do no harm.
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<char>((bits >> bitCount) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace vantrel

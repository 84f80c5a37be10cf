// Bytes written as text for test expectations: hexadecimal text to bytes and back, and the bytes
// of a shared buffer as a string.
#pragma once

#include "core/ByteBuffer.h"
#include "pipeline/ModesMessage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// The bytes of hexadecimal text, two digits a byte; blanks between the digits are skipped.
inline std::vector<uint8_t> fromHex(std::string_view hex) {
    std::string digits;
    for (const char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    std::vector<uint8_t> bytes(digits.size() / 2);
    hexToBytes(digits.data(), bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Upper-case hexadecimal text of bytes, two digits a byte.
template <typename Bytes>
std::string toHex(const Bytes& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The buffer's bytes as a string; empty for no buffer.
inline std::string text(const SharedBuffer& buffer) {
    return buffer ? std::string(buffer->begin(), buffer->end()) : std::string();
}

}  // namespace vantrel::test

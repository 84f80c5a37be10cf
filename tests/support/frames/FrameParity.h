// Test frames with a correct Mode S parity field, for the tests that feed frames to the decoder
// or check the frames a component makes.
#pragma once

#include "core/Crc.h"
#include "tests/support/frames/HexText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// Writes the parity field into the last three bytes: the CRC-24 of the bytes before them,
// exclusive-or overlay (0 for a squitter or an all-call reply, the address for an address/parity
// reply, the interrogator code for DF 11).
inline void setParity(uint8_t* frame, uint32_t length, uint32_t overlay) {
    const uint32_t parity = modesCrc24(frame, length - 3) ^ overlay;
    frame[length - 3] = static_cast<uint8_t>(parity >> 16);
    frame[length - 2] = static_cast<uint8_t>(parity >> 8);
    frame[length - 1] = static_cast<uint8_t>(parity);
}

// The frame of the hexadecimal text, its last three bytes replaced by the parity field.
inline std::vector<uint8_t> withParity(const char* hex, uint32_t overlay) {
    std::vector<uint8_t> frame = fromHex(hex);
    setParity(frame.data(), static_cast<uint32_t>(frame.size()), overlay);
    return frame;
}

// The hexadecimal text of the frame whose bytes before the parity field are given (as
// hexadecimal text), with the parity field appended.
inline std::string appendParity(std::string_view headHex, uint32_t overlay) {
    std::vector<uint8_t> frame = fromHex(headHex);
    frame.resize(frame.size() + 3);
    setParity(frame.data(), static_cast<uint32_t>(frame.size()), overlay);
    return toHex(frame);
}

}  // namespace vantrel::test

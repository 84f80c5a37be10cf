// Frames for end-to-end tests that must reach every output whatever the filters decide: Mode A/C
// replies pass every filter, and a distinct reply code tells each frame apart on the wire.
#pragma once

#include "pipeline/ModesMessage.h"
#include "tests/support/HexText.h"

#include <cstdint>
#include <string>

namespace vantrel::test {

// A Beast Mode A/C reply carrying `reply` (high byte first), with a timestamp and signal level.
inline ModesMessage modeAcReply(uint16_t reply) {
    ModesMessage m;
    m.format = MessageFormat::beast;
    m.timestamp = {0x00, 0x00, 0x12, 0x34, static_cast<uint8_t>(reply >> 8), static_cast<uint8_t>(reply)};
    m.signal = 0x40;
    m.data.assign({static_cast<uint8_t>(reply >> 8), static_cast<uint8_t>(reply)});
    return m;
}

}  // namespace vantrel::test

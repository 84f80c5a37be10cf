// Frames for tests: Mode A/C replies for end-to-end tests that must reach every output whatever
// the filters decide (they pass every filter, and a distinct reply code tells each frame apart on
// the wire), frames as a demultiplexor hands them to the dispatcher, and the decoder's view of a
// received frame.
#pragma once

#include "pipeline/ModesMessage.h"
#include "tests/support/frames/HexText.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// A frame as a demultiplexor hands it on: the bytes in the format of origin, the timestamp
// 00 00 12 34 56 78, signal level 0x1A, received at receiveTime.
inline ModesMessagePtr dispatchedFrame(MessageFormat format, const std::vector<uint8_t>& data, bool mlat,
                                       uint32_t receiveTime) {
    auto m = std::make_shared<ModesMessage>();
    m->format = format;
    m->data.assign(data.begin(), data.end());
    m->mlat = mlat;
    m->timestamp = {0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    m->signal = 0x1A;
    m->receiveTime = receiveTime;
    return m;
}

// The decoder's view of a received frame (the bytes stay the caller's).
inline Message receivedFrame(const std::vector<uint8_t>& frame, uint32_t receiveTime,
                             ReceiverLocation* location = nullptr) {
    Message message;
    message.data = frame.data();
    message.length = static_cast<uint32_t>(frame.size());
    message.receiveTime = receiveTime;
    message.receiverLocation = location;
    return message;
}

}  // namespace vantrel::test

/*
 * Reads and writes SBS frames. feed() runs a byte-at-a-time state machine that undoes the escaping
 * appendSbsFrame writes. It stores the unescaped type and payload bytes and the two check bytes,
 * and reports a frame when the second check byte arrives.
 */
#include "pipeline/SbsFrame.h"

namespace vantrel {

namespace {

constexpr uint8_t dle = 0x10;
constexpr uint8_t stx = 0x02;
constexpr uint8_t etx = 0x03;

}  // namespace

SbsFrameParser::Event SbsFrameParser::feed(uint8_t byte) {
    Event event = Event::none;
    // Checked before the byte is read: once capacity bytes are held, the next byte reports
    // overflow, even the 0x10 that would end the payload. A frame therefore completes only with at
    // most capacity − 1 bytes, and append never writes past the array.
    if (held >= capacity) {
        event = Event::overflow;
        held = 0;
        state = State::idle;
    }
    switch (state) {
        case State::idle:
            if (byte == dle) {
                // held is reset only here, so length() of the last frame stays valid until another
                // 0x10 appears while idle.
                held = 0;
                state = State::dleSeen;
            }
            break;
        case State::dleSeen:
            // Any byte other than 0x02, including a second 0x10, goes back to idle.
            state = byte == stx ? State::typeExpected : State::idle;
            break;
        case State::typeExpected:
            append(byte);
            // A type byte 0x10 is stored but drops the frame; the next byte is read from idle.
            state = byte == dle ? State::idle : State::payload;
            break;
        case State::payload:
            if (byte == dle) {
                state = State::dleInPayload;
            } else {
                append(byte);
            }
            break;
        case State::dleInPayload:
            if (byte == etx) {
                state = State::crcHigh;
            } else if (byte == dle) {
                append(dle);
                state = State::payload;
            } else {
                // 0x10 followed by any other byte drops the frame silently, with no event, leaving
                // the partial payload in the buffer.
                state = State::idle;
            }
            break;
        case State::crcHigh:
            if (byte == dle) {
                state = State::dleAsCrcHigh;
            } else {
                // The high byte goes into the top of crc and crcLow fills the low byte: 0x12 then
                // 0x34 give 0x1234.
                crc = static_cast<uint16_t>(byte << 8);
                state = State::crcLow;
            }
            break;
        case State::dleAsCrcHigh:
            if (byte == dle) {
                crc = static_cast<uint16_t>(dle << 8);
                state = State::crcLow;
            } else {
                state = State::idle;
            }
            break;
        case State::crcLow:
            if (byte == dle) {
                state = State::dleAsCrcLow;
            } else {
                crc = static_cast<uint16_t>((crc & 0xFF00) | byte);
                state = State::idle;
                event = Event::frame;
            }
            break;
        case State::dleAsCrcLow:
            state = State::idle;
            // A doubled 0x10 low byte completes the frame only when its second 0x10 arrives; any
            // other byte drops the frame.
            if (byte == dle) {
                crc = static_cast<uint16_t>((crc & 0xFF00) | dle);
                event = Event::frame;
            }
            break;
    }
    return event;
}

void appendSbsFrame(ByteBuffer& buffer, const uint8_t* payload, size_t length, uint16_t crc) {
    // The writer is given room for the worst case: maxSbsFrameSize(9) is 4 + 2 × 11 = 26 bytes.
    BufferWriter out(buffer, maxSbsFrameSize(length));
    out.put(dle);
    out.put(stx);
    for (size_t i = 0; i < length; ++i) {
        out.putEscaped(payload[i], dle);
    }
    out.put(dle);
    out.put(etx);
    // Check bytes go high byte first and are escaped like the payload; the head and tail pairs are
    // written plain.
    out.putEscaped(static_cast<uint8_t>(crc >> 8), dle);
    out.putEscaped(static_cast<uint8_t>(crc), dle);
    out.finish();
}

}  // namespace vantrel

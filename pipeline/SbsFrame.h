// The SBS binary frame, read and written:
//
//   0x10 0x02  payload (type byte first)  0x10 0x03  CRC-16 high, low
//
// Every 0x10 in the payload and in the two check bytes is sent twice. The CRC-16 (crc16) covers
// the unescaped payload, type byte included. A frame cannot start with the type 0x10.
//
// SbsFrameParser cuts frames out of a byte stream: one per input session's SBS demultiplexor and
// one per client of the emulated receiver. It holds at most `capacity` payload bytes; it keeps
// its state across calls, so a frame may arrive in any number of pieces. Main thread only.
// appendSbsFrame writes one frame; any thread.
#pragma once

#include "core/ByteBuffer.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

class SbsFrameParser {
  public:
    static constexpr size_t capacity = 1024;

    enum class Event : uint8_t {
        none,      // nothing complete yet (or a broken frame was dropped silently)
        frame,     // a frame is complete: payload(), length() and receivedCrc() hold it
        overflow,  // `capacity` payload bytes were held: that frame is dropped and parsing starts over
    };

    // Reads one byte. An overflow is reported for the byte that found the buffer full; that byte
    // is then read as the first byte after the dropped frame.
    Event feed(uint8_t byte);

    // The payload of the last complete frame (or of the frame being received), type byte first.
    uint8_t* payload() { return buffer.data(); }
    const uint8_t* payload() const { return buffer.data(); }
    size_t length() const { return held; }
    // The CRC-16 sent with the last complete frame (not checked here).
    uint16_t receivedCrc() const { return crc; }
    // True while a frame has started and is not complete yet.
    bool inFrame() const { return state != State::idle; }

  private:
    enum class State : uint8_t {
        idle,          // waiting for 0x10
        dleSeen,       // 0x10 seen: 0x02 starts a frame
        typeExpected,  // the type byte
        payload,       // payload bytes
        dleInPayload,  // 0x10 in the payload: 0x10 is a data byte, 0x03 ends the payload
        crcHigh,       // first check byte
        dleAsCrcHigh,  // first check byte 0x10, sent doubled
        crcLow,        // second check byte
        dleAsCrcLow,   // second check byte 0x10, sent doubled
    };

    void append(uint8_t byte) { buffer[held++] = byte; }

    std::array<uint8_t, capacity> buffer{};
    size_t held = 0;
    uint16_t crc = 0;
    State state = State::idle;
};

// Appends the frame of `length` payload bytes to out, with `crc` as its check bytes (the CRC-16
// of the plain payload; the payload given may be scrambled).
void appendSbsFrame(ByteBuffer& out, const uint8_t* payload, size_t length, uint16_t crc);

// The largest frame appendSbsFrame writes for a payload of `length` bytes (every byte doubled).
constexpr size_t maxSbsFrameSize(size_t length) {
    return 4 + 2 * (length + 2);
}

}  // namespace vantrel

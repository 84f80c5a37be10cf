// ByteBuffer / SharedBuffer: the shared, immutable byte buffer that carries output in one wire
// format: a block of whole frames or lines (what the dispatcher gathers while one handler runs),
// or a single frame, line or login message. Made once and queued, unchanged, on every session
// that takes it; up to 64 bytes stay inline, so that one allocation (the shared control block and
// the bytes together) makes a small buffer. BufferWriter appends to a buffer being filled.
// Main thread for the shared buffers; BufferWriter on any thread, one buffer per writer.
#pragma once

#include <boost/container/small_vector.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vantrel {

using ByteBuffer = boost::container::small_vector<uint8_t, 64>;
using SharedBuffer = std::shared_ptr<const ByteBuffer>;

// A new buffer holding a copy of [first, last).
SharedBuffer toBuffer(const uint8_t* first, const uint8_t* last);
SharedBuffer toBuffer(std::string_view text);

// Appends to a ByteBuffer through a plain pointer, for the encoders that write byte after byte:
// room for the most the caller may write is made first (growing geometrically, so that a block
// that collects frame after frame stays cheap), and finish() trims the buffer to what was
// written. Nothing else may touch the buffer in between.
class BufferWriter {
  public:
    BufferWriter(ByteBuffer& out, size_t room) : out(out), before(out.size()) {
        if (out.capacity() - before < room) {
            grow(room);
        }
        out.resize(before + room, boost::container::default_init);
        next = out.data() + before;
    }

    void put(uint8_t byte) { *next++ = byte; }
    // The byte, twice when it is the format's escape byte.
    void putEscaped(uint8_t byte, uint8_t escape) {
        *next++ = byte;
        if (byte == escape) {
            *next++ = byte;
        }
    }

    // Trims the buffer to what was written; returns the bytes written.
    size_t finish() {
        const auto written = static_cast<size_t>(next - (out.data() + before));
        out.resize(before + written);
        return written;
    }

  private:
    void grow(size_t room);

    ByteBuffer& out;
    size_t before;
    uint8_t* next;
};

}  // namespace vantrel

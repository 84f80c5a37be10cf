// FrameCounter: counts the frames in a receiver stream as it goes by in chunks of any size, for
// the progress of the `replay` tool. The first byte tells the format: 0x1A Beast frames (each
// starts with 0x1A and a type byte '1' to '4'; 0x1A 0x1A inside a frame is a data byte), 0x10 SBS
// binary frames (0x10 0x02 starts one; 0x10 0x10 is a data byte), anything else text lines (one
// a line feed). Not thread-safe: one user.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::tools {

class FrameCounter {
  public:
    // Counts the frames begun (Beast, SBS) or ended (text) in the chunk.
    void add(const uint8_t* data, size_t size);
    uint64_t frames() const { return count; }

  private:
    enum class Kind : uint8_t { unknown, escaped, lines };

    Kind kind = Kind::unknown;
    uint8_t escape = 0;
    bool escapeSeen = false;  // the last byte was an escape byte that starts a pair
    uint64_t count = 0;
};

}  // namespace vantrel::tools

/*
 * Makes shared byte buffers by copying a byte range or text, and gives a BufferWriter's buffer
 * more room.
 */
#include "core/ByteBuffer.h"

#include <algorithm>

namespace vantrel {

SharedBuffer toBuffer(const uint8_t* first, const uint8_t* last) {
    return std::make_shared<const ByteBuffer>(first, last);
}

SharedBuffer toBuffer(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return toBuffer(bytes, bytes + text.size());
}

void BufferWriter::grow(size_t room) {
    // Doubles the capacity unless the room asked for needs more, so frames appended one after
    // another reallocate only rarely.
    out.reserve(std::max(before + room, 2 * out.capacity()));
}

}  // namespace vantrel

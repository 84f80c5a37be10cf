/*
 * Builds shared buffers by copying bytes, and lets a writer fill a ByteBuffer in place:
 * BufferWriter grows it by room uninitialised bytes, and finish() shrinks it back to what was
 * written through next.
 */
#include "pipeline/ByteBuffer.h"

#include <algorithm>

namespace vantrel {

SharedBuffer toBuffer(const uint8_t* first, const uint8_t* last) {
    return std::make_shared<const ByteBuffer>(first, last);
}

SharedBuffer toBuffer(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    return toBuffer(bytes, bytes + text.size());
}

BufferWriter::BufferWriter(ByteBuffer& out, size_t room) : out(out), before(out.size()) {
    if (out.capacity() - before < room) {
        // Growth at least doubles capacity: with capacity 64, size 60 and room 10, it reserves
        // max(70, 128) = 128.
        out.reserve(std::max(before + room, 2 * out.capacity()));
    }
    out.resize(before + room, boost::container::default_init);
    next = out.data() + before;
}

size_t BufferWriter::finish() {
    const auto written = static_cast<size_t>(next - (out.data() + before));
    out.resize(before + written);
    return written;
}

}  // namespace vantrel

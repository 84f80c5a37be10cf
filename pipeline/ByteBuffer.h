// ByteBuffer / SharedBuffer: the shared, immutable byte buffer that carries one frame (or one
// text line) in one output format. Made once per frame and format by the dispatcher and queued,
// unchanged, on every session of that format; the bytes stay inline up to 64 bytes so that one
// allocation (the shared control block and the bytes together) makes a whole buffer.
#pragma once

#include <boost/container/small_vector.hpp>

#include <cstdint>
#include <memory>
#include <string_view>

namespace vantrel {

using ByteBuffer = boost::container::small_vector<uint8_t, 64>;
using SharedBuffer = std::shared_ptr<const ByteBuffer>;

// A new buffer holding a copy of [first, last).
SharedBuffer toBuffer(const uint8_t* first, const uint8_t* last);
SharedBuffer toBuffer(std::string_view text);

}  // namespace vantrel

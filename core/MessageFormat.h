// MessageFormat: the wire formats by number, shared by the command line, the frames and the
// dispatcher. Plain data; usable from any thread.
#pragma once

#include <cstdint>

namespace vantrel {

enum class MessageFormat : uint8_t {
    none = 0,
    beast = 1,
    sbs10001 = 2,
    sbs30006 = 3,
    avr = 4,
    avrmlat = 5,
    msg = 6,
    bin = 7,
    fatsv = 8,
};

// "none", "beast", "sbs10001", "sbs30006", "avr", "avrmlat", "msg", "bin", "fatsv"; any other
// value is "unknown".
const char* formatName(MessageFormat format);

}  // namespace vantrel

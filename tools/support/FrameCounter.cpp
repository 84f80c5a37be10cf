#include "tools/support/FrameCounter.h"

namespace vantrel::tools {

namespace {

constexpr uint8_t beastEscape = 0x1A;
constexpr uint8_t sbsEscape = 0x10;
constexpr uint8_t sbsStart = 0x02;

}  // namespace

void FrameCounter::add(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    if (kind == Kind::unknown) {
        escape = data[0];
        kind = escape == beastEscape || escape == sbsEscape ? Kind::escaped : Kind::lines;
    }
    for (const uint8_t* p = data; p != data + size; ++p) {
        if (kind == Kind::lines) {
            count += *p == '\n';
        } else if (escapeSeen) {
            // A doubled escape byte is data; the pair that starts a frame is counted.
            escapeSeen = false;
            count += escape == beastEscape ? *p >= '1' && *p <= '4' : *p == sbsStart;
        } else {
            escapeSeen = *p == escape;
        }
    }
}

}  // namespace vantrel::tools

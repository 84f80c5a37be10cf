// onePixelBitmap: the bytes of a 24-bit bitmap of one blue pixel (the 54-byte header, then one
// row padded to 4 bytes), for the tests that put a silhouette in the folder the web server
// converts them from.
#pragma once

#include <string>

namespace vantrel::test {

inline std::string onePixelBitmap() {
    std::string bitmap(54, '\0');
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    bitmap[10] = 54;
    bitmap[14] = 40;
    bitmap[18] = 1;
    bitmap[22] = 1;
    bitmap[26] = 1;
    bitmap[28] = 24;
    bitmap += std::string("\xff\0\0\0", 4);
    return bitmap;
}

}  // namespace vantrel::test

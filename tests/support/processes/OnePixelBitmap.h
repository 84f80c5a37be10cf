// blueBitmap: the bytes of a 24-bit bitmap of one shade of blue (the 54-byte header, then the
// rows padded to 4 bytes), and onePixelBitmap, one pixel of full blue, for the tests that put a
// silhouette in the folder the web server converts them from.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::test {

inline std::string blueBitmap(uint32_t width, uint32_t height, uint8_t blue) {
    std::string bitmap(54, '\0');
    const auto putLe32 = [&bitmap](size_t at, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) {
            bitmap[at + i] = static_cast<char>(value >> (8 * i));
        }
    };
    bitmap[0] = 'B';
    bitmap[1] = 'M';
    bitmap[10] = 54;
    bitmap[14] = 40;
    putLe32(18, width);
    putLe32(22, height);
    bitmap[26] = 1;
    bitmap[28] = 24;
    std::string row;
    for (uint32_t x = 0; x < width; ++x) {
        row += static_cast<char>(blue);
        row += std::string(2, '\0');
    }
    row.resize((row.size() + 3) / 4 * 4, '\0');
    for (uint32_t y = 0; y < height; ++y) {
        bitmap += row;
    }
    return bitmap;
}

inline std::string onePixelBitmap() {
    return blueBitmap(1, 1, 0xff);
}

}  // namespace vantrel::test

// Fuzz target: any file as an aircraft silhouette bitmap, through the converter to PNG.
//
// Checked: a file of the accepted form (starting with "BM", 24 or 32 bits per pixel, both sides
// 1 to 16384 pixels, all rows present) converts, anything else does not; a PNG made decodes to
// the bitmap's size and to its pixels, turned the right way up, as RGBA (opaque for 24 bits).
#include "FuzzCheck.h"
#include "web/BmpToPng.h"

#include <lodepng.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint32_t le(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream file(std::string(reinterpret_cast<const char*>(data), size));
    std::string png;
    const bool converted = vantrel::bmpToPng(file, "fuzz.bmp", png);

    const bool header = size >= 54 && data[0] == 'B' && data[1] == 'M';
    const uint64_t offset = header ? le(data + 10, 4) : 0;
    const uint32_t width = header ? le(data + 18, 4) : 0;
    const uint32_t height = header ? le(data + 22, 4) : 0;
    const uint32_t bits = header ? le(data + 28, 2) : 0;
    const uint64_t stride = (uint64_t{width} * (bits / 8) + 3) / 4 * 4;
    const bool acceptable = header && (bits == 24 || bits == 32) && width >= 1 && height >= 1 &&
                            width <= vantrel::maxBmpSide && height <= vantrel::maxBmpSide &&
                            offset + stride * height <= size;
    FUZZ_CHECK(converted == acceptable);
    if (!converted) {
        FUZZ_CHECK(png.empty());
        return 0;
    }

    std::vector<unsigned char> pixels;
    unsigned decodedWidth = 0, decodedHeight = 0;
    FUZZ_CHECK(lodepng::decode(pixels, decodedWidth, decodedHeight,
                               reinterpret_cast<const unsigned char*>(png.data()), png.size()) == 0);
    FUZZ_CHECK(decodedWidth == width && decodedHeight == height);
    const size_t bytesPerPixel = bits / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = data + offset + (height - 1 - y) * stride;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* bgr = row + x * bytesPerPixel;
            const unsigned char* rgba = &pixels[(size_t{y} * width + x) * 4];
            FUZZ_CHECK(rgba[0] == bgr[2] && rgba[1] == bgr[1] && rgba[2] == bgr[0]);
            FUZZ_CHECK(rgba[3] == (bits == 32 ? bgr[3] : 255));
        }
    }
    return 0;
}

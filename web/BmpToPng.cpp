/*
 * Reads a whole bitmap into memory, checks its header, turns its rows into a top-down RGBA buffer
 * and encodes that with lodepng. Only 24- and 32-bit pixels with sides from 1 to maxBmpSide are
 * taken. Anything refused answers false and leaves png untouched.
 */
#include "web/BmpToPng.h"

#include "core/Logger.h"

#include <lodepng.h>

#include <vector>

namespace vantrel {

namespace {

constexpr size_t headerSize = 54;

uint32_t readLe32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

uint16_t readLe16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The whole file when it holds at most limit bytes.
bool readSmallFile(std::istream& in, uint64_t limit, std::string& bytes) {
    char piece[65536];
    // The loop runs while a full piece is read or a last partial piece came in. End of file sets
    // fail, which is expected, so only bad counts as a failure.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.append(piece, static_cast<size_t>(in.gcount()));
        if (bytes.size() > limit) {
            return false;
        }
    }
    return !in.bad();
}

}  // namespace

bool bmpToPng(std::istream& bitmap, const std::string& path, std::string& png) {
    std::string file;
    if (!readSmallFile(bitmap, maxBmpFileSize, file) || file.size() < headerSize || file[0] != 'B' ||
        file[1] != 'M') {
        return false;
    }
    // The fields are read at their byte positions in the header, little-endian.
    const uint64_t offset = readLe32(file, 10);
    const uint32_t width = readLe32(file, 18);
    const uint32_t height = readLe32(file, 22);
    const uint16_t bitCount = readLe16(file, 28);
    if ((bitCount != 24 && bitCount != 32) || width == 0 || height == 0 || width > maxBmpSide ||
        height > maxBmpSide) {
        return false;
    }
    const uint64_t bytesPerPixel = bitCount / 8;
    // Rows are padded to a multiple of 4 bytes: a width of 3 at 24 bits is 9 bytes, padded to 12.
    const uint64_t stride = (width * bytesPerPixel + 3) / 4 * 4;
    // Every pixel row must lie within the file.
    if (file.size() < offset + stride * height) {
        return false;
    }
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    unsigned char* out = rgba.data();
    for (uint64_t y = 0; y < height; ++y) {
        // Output row y comes from stored row height-1-y, because the rows are stored bottom row
        // first.
        const auto* row =
            reinterpret_cast<const unsigned char*>(file.data() + offset + (height - 1 - y) * stride);
        for (uint64_t x = 0; x < width; ++x, out += 4) {
            const unsigned char* pixel = row + x * bytesPerPixel;
            // The stored order is blue, green, red, then alpha at 32 bits, and 24-bit pixels get
            // full alpha.
            out[0] = pixel[2];
            out[1] = pixel[1];
            out[2] = pixel[0];
            out[3] = bitCount == 32 ? pixel[3] : 255;
        }
    }
    // Always 8-bit RGBA, even where a smaller colour type would hold the pixels.
    lodepng::State state;
    state.encoder.auto_convert = 0;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    std::vector<unsigned char> encoded;
    const unsigned error = lodepng::encode(encoded, rgba, width, height, state);
    if (error != 0) {
        logError("PNG encode file " + path + " error " + std::to_string(error) + ": " +
                 lodepng_error_text(error));
        return false;
    }
    png.append(encoded.begin(), encoded.end());
    return true;
}

}  // namespace vantrel

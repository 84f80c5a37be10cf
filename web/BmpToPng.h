// bmpToPng: the aircraft silhouettes are stored as uncompressed bitmaps; the browser gets them as
// PNG, converted when they are asked for. Reads 24-bit (BGR) and 32-bit (BGRA) bitmaps stored
// bottom-up and writes an 8-bit RGBA PNG. Free function without state; runs on the web thread
// as the web server's bitmap converter.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace vantrel {

// Bounds of what is converted; a larger bitmap is sent as it is.
constexpr uint32_t maxBmpSide = 16384;                 // pixels, width and height
constexpr uint64_t maxBmpFileSize = 16 * 1024 * 1024;  // bytes

// Appends the PNG of the bitmap read from bitmap (the file at path, named in the log line) to png.
// False, without a log line, when the file cannot be read, is larger than maxBmpFileSize, does not begin with
// "BM", has another bit count than 24 or 32, a side of 0 or above maxBmpSide, or ends before its last pixel
// row; false with the ERROR line "PNG encode file <path> error <code>: <text>" when the encoder fails.
bool bmpToPng(std::istream& bitmap, const std::string& path, std::string& png);

}  // namespace vantrel

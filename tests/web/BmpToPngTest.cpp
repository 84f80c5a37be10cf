// The bitmap converter: the PNG it writes is decoded again and its pixels compared; what it
// refuses (bit counts, short or hostile files) it leaves alone without a log line. Its cache
// converts each version of a bitmap once, and one too large for it never more than once; small
// conversions do not push out refusals and large ones.
#include "web/BmpToPng.h"

#include "web/BmpPngCache.h"

#include "tests/support/frames/LogCapture.h"

#include <lodepng.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

void putLe(std::string& bytes, size_t at, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// A bitmap: the 54-byte header and the rows as given (bottom row first, padded by the caller).
std::string bitmap(uint32_t width, uint32_t height, uint16_t bitCount, const std::string& rows) {
    std::string bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLe(bytes, 2, 54 + rows.size(), 4);
    putLe(bytes, 10, 54, 4);
    putLe(bytes, 14, 40, 4);
    putLe(bytes, 18, width, 4);
    putLe(bytes, 22, height, 4);
    putLe(bytes, 26, 1, 2);
    putLe(bytes, 28, bitCount, 2);
    return bytes + rows;
}

std::string bytesOf(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

class BmpToPngTest : public ::testing::Test {
  protected:
    static bool convert(const std::string& bytes, std::string& png) {
        std::istringstream file(bytes);
        return bmpToPng(file, "f.bmp", png);
    }
    test::LogCapture log;
};

TEST_F(BmpToPngTest, PixelsComeOutAsRgbaTopRowFirst) {
    const struct {
        const char* name;
        std::string file;
        unsigned width, height;
        std::vector<unsigned char> rgba;  // top row first
    } cases[] = {
        // 3 pixels of 24 bits: a stride of 12 (9 bytes and 3 of padding); the file's last row is
        // the image's first.
        {"24-bit",
         bitmap(3, 2, 24,
                bytesOf({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0, 0})),
         3,
         2,
         {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255}},
        {"32-bit with alpha",
         bitmap(1, 2, 32, bytesOf({1, 2, 3, 0, 10, 20, 30, 128})),
         1,
         2,
         {30, 20, 10, 128, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        std::string png = "kept";
        ASSERT_TRUE(convert(c.file, png)) << c.name;
        ASSERT_EQ(png.substr(0, 4), "kept") << "appended";
        std::vector<unsigned char> pixels;
        unsigned width = 0, height = 0;
        ASSERT_EQ(
            lodepng::decode(pixels, width, height, reinterpret_cast<const unsigned char*>(png.data() + 4),
                            png.size() - 4, LCT_RGBA, 8),
            0u)
            << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
        EXPECT_EQ(pixels, c.rgba) << c.name;
        // Colour type 6 (RGBA), bit depth 8, as written in the header chunk.
        EXPECT_EQ(static_cast<int>(png[4 + 24]), 8) << c.name;
        EXPECT_EQ(static_cast<int>(png[4 + 25]), 6) << c.name;
    }
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

TEST_F(BmpToPngTest, WhatItCannotConvertIsLeftAlone) {
    const std::string oneRow24 = bytesOf({1, 2, 3, 0});
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"16 bits", bitmap(1, 1, 16, bytesOf({1, 2, 0, 0}))},
        {"no signature", "XY" + bitmap(1, 1, 24, oneRow24).substr(2)},
        {"short header", bitmap(1, 1, 24, oneRow24).substr(0, 53)},
        {"truncated rows", bitmap(1, 2, 24, oneRow24)},
        {"hostile width", bitmap(0xFFFFFFFF, 1, 24, oneRow24)},
        // No pixel at all: the encoder would be handed no image.
        {"no columns", bitmap(0, 2, 24, oneRow24)},
        {"no rows", bitmap(1, 0, 32, oneRow24)},
        {"wider than the bound", bitmap(maxBmpSide + 1, 1, 32, std::string((maxBmpSide + 1) * 4, '\x7f'))},
        {"pixel offset past the end",
         [&] {
             std::string b = bitmap(1, 1, 24, oneRow24);
             putLe(b, 10, 0xFFFFFFF0, 4);
             return b;
         }()},
        {"larger than 16 MiB", bitmap(1, 1, 24, oneRow24) + std::string(maxBmpFileSize, '\0')},
    };
    for (const auto& c : cases) {
        std::string png;
        EXPECT_FALSE(convert(c.file, png)) << c.name;
        EXPECT_TRUE(png.empty()) << c.name;
    }
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
}

TEST(BmpPngCacheTest, EachVersionOfABitmapIsConvertedOnceWithinTheBounds) {
    const std::string pixel = bitmap(1, 1, 24, bytesOf({1, 2, 3, 0}));
    std::istringstream source(pixel);
    std::string expected;
    ASSERT_TRUE(bmpToPng(source, "a.bmp", expected));
    BmpPngCache cache({.entries = 3, .bytes = 3 * expected.size()});
    // The file's bytes are read only when the version is new; a refusal is remembered too.
    const auto convert = [&cache](const std::string& path, const std::string& etag, const std::string& bytes,
                                  std::string& png) {
        std::istringstream file(bytes);
        return cache.convert(path, etag, file, png);
    };
    std::string png;
    ASSERT_TRUE(convert("a.bmp", "1.58", pixel, png));
    EXPECT_EQ(png, expected);
    png.clear();
    ASSERT_TRUE(convert("a.bmp", "1.58", "", png)) << "from the cache, the file unread";
    EXPECT_EQ(png, expected);
    EXPECT_FALSE(convert("a.bmp", "2.58", "", png)) << "a new version is read again";
    EXPECT_FALSE(convert("a.bmp", "2.58", pixel, png)) << "and its refusal kept";
    EXPECT_EQ(cache.size(), 2u);
    // Beyond three conversions the one used longest ago goes; the refusal is kept apart.
    png.clear();
    ASSERT_TRUE(convert("b.bmp", "1.58", pixel, png));
    ASSERT_TRUE(convert("a.bmp", "1.58", "", png));  // used: now the newest
    ASSERT_TRUE(convert("c.bmp", "1.58", pixel, png));
    ASSERT_TRUE(convert("d.bmp", "1.58", pixel, png));
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_FALSE(convert("b.bmp", "1.58", "", png)) << "b went first: read again";
    EXPECT_FALSE(convert("a.bmp", "2.58", pixel, png)) << "the refusal stays";
    EXPECT_TRUE(convert("a.bmp", "1.58", "", png));
    EXPECT_LE(cache.bytes(), 3 * expected.size());
}

// However many small bitmaps are converted, a refusal and the conversion of a bitmap whose
// conversion is costly (by its size) stay: neither is read nor converted again. The parts that
// keep them have bounds of their own.
TEST(BmpPngCacheTest, RefusalsAndCostlyConversionsAreNotPushedOutBySmallOnes) {
    const std::string pixel = bitmap(1, 1, 24, bytesOf({1, 2, 3, 0}));
    const std::string large = bitmap(2, 2, 24, bytesOf({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    const std::string refused = bitmap(1, 1, 16, bytesOf({1, 2, 0, 0}));
    // Four small conversions; costly from the large bitmap's size on.
    const BmpPngCacheBounds bounds{.entries = 4, .costlyBitmapBytes = large.size()};
    const auto convert = [](BmpPngCache& cache, const std::string& path, const std::string& bytes,
                            std::string& png, bool& read) {
        std::istringstream file(bytes);
        const bool converted = cache.convert(path, "1.3a", file, png);
        read = file.tellg() != 0;
        return converted;
    };
    const struct {
        const char* what;
        std::string bytes;
        bool converted;
        size_t BmpPngCacheBounds::*bound;  // that of the part that keeps it
    } cases[] = {
        {"a large bitmap", large, true, &BmpPngCacheBounds::costlyEntries},
        {"a refused bitmap", refused, false, &BmpPngCacheBounds::refusals},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        BmpPngCache cache(bounds);
        std::string first;
        bool read = false;
        EXPECT_EQ(convert(cache, "/silhouettes/L.bmp", row.bytes, first, read), row.converted);
        EXPECT_TRUE(read);
        for (int small = 0; small < 4; ++small) {
            std::string png;
            EXPECT_TRUE(convert(cache, "/silhouettes/S" + std::to_string(small) + ".bmp", pixel, png, read));
        }
        std::string again;
        EXPECT_EQ(convert(cache, "/silhouettes/L.bmp", row.bytes, again, read), row.converted);
        EXPECT_FALSE(read) << "read and converted a second time";
        EXPECT_EQ(again, first);

        // Beyond its own bound (here two) the one used longest ago goes.
        BmpPngCacheBounds roomForTwo = bounds;
        roomForTwo.*row.bound = 2;
        BmpPngCache bounded(roomForTwo);
        for (const char* path : {"/silhouettes/L.bmp", "/silhouettes/M.bmp", "/silhouettes/N.bmp"}) {
            std::string png;
            EXPECT_EQ(convert(bounded, path, row.bytes, png, read), row.converted);
        }
        EXPECT_EQ(bounded.size(), 2u);
        EXPECT_EQ(convert(bounded, "/silhouettes/L.bmp", row.bytes, again, read), row.converted);
        EXPECT_TRUE(read) << "the oldest went: read again";
    }
}

TEST(BmpPngCacheTest, ABitmapTooLargeForTheCacheIsConvertedAtMostOnceAndSentAsItIs) {
    const std::string pixel = bitmap(1, 1, 24, bytesOf({1, 2, 3, 0}));
    std::istringstream source(pixel);
    std::string expected;
    ASSERT_TRUE(bmpToPng(source, "a.bmp", expected));
    struct Case {
        const char* what;
        BmpPngCache cache;
    } cases[] = {
        {"a bitmap file above the bound of one bitmap",
         BmpPngCache({.entries = 3, .bytes = 3 * expected.size(), .bitmapBytes = pixel.size() - 1})},
        {"a PNG above the bound of them all", BmpPngCache({.entries = 3, .bytes = expected.size() - 1})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        for (const bool again : {false, true}) {
            std::istringstream file(pixel);
            std::string png;
            EXPECT_FALSE(c.cache.convert("/silhouettes/a.bmp", "1.3a", file, png));
            EXPECT_TRUE(png.empty());
            if (again) {
                EXPECT_EQ(file.tellg(), 0) << "the refusal is kept: not read again";
            }
        }
        EXPECT_EQ(c.cache.size(), 1u);
        EXPECT_EQ(c.cache.bytes(), 0u);
        EXPECT_EQ(
            log.texts(LOG_WARNING),
            std::vector<std::string>{
                "Silhouette /silhouettes/a.bmp of 58 bytes too large to convert to PNG: sent as it is"});
    }
}

}  // namespace
}  // namespace vantrel

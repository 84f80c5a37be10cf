// The header values of file replies: the ETag, the extension of a path, the content type.
#include "http/FileReplyHeaders.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The ETag is the time in hex, a dot, then the size in decimal: 1609840800 becomes 5ff438a0, and
// zero gives "0.0".
TEST(FileReplyHeadersTest, EtagExtensionAndContentType) {
    EXPECT_EQ(makeEtag(1609840800, 55420), "5ff438a0.55420");
    EXPECT_EQ(makeEtag(0, 0), "0.0");
    // The extension is whatever follows the last dot; no dot, or a dot at the very end, gives an
    // empty string.
    EXPECT_EQ(fileExtension("js/app.js"), "js");
    EXPECT_EQ(fileExtension("index.html.orig"), "orig");
    EXPECT_EQ(fileExtension("README"), "");
    EXPECT_EQ(fileExtension("name."), "");
    const struct {
        const char* extension;
        const char* contentType;
    } types[] = {
        {"html", "text/html"},
        {"jpeg", "image/jpeg"},
        {"js", "application/x-javascript"},
        {"ico", "image/x-icon"},
        {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"HTML", "text/plain"},
        {"orig", "text/plain"},
        {"", "text/plain"},
    };
    // Lookup is case-sensitive ("HTML" is unknown), and every unknown or empty extension falls
    // back to text/plain.
    for (const auto& type : types) {
        EXPECT_STREQ(contentTypeOf(type.extension), type.contentType) << type.extension;
    }
}

}  // namespace
}  // namespace vantrel

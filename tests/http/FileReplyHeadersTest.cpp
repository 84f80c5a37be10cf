// The header values of file replies: the ETag, the extension of a path, the content type.
#include "http/FileReplyHeaders.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(FileReplyHeadersTest, EtagExtensionAndContentType) {
    EXPECT_EQ(makeEtag(1609840800, 55420), "5ff438a0.55420");
    EXPECT_EQ(makeEtag(0, 0), "0.0");
    EXPECT_EQ(fileExtension("js/app.js"), "js");
    EXPECT_EQ(fileExtension("index.html.orig"), "orig");
    EXPECT_EQ(fileExtension("README"), "");
    EXPECT_EQ(fileExtension("name."), "");
    EXPECT_STREQ(contentTypeOf("html"), "text/html");
    EXPECT_STREQ(contentTypeOf("jpeg"), "image/jpeg");
    EXPECT_STREQ(contentTypeOf("js"), "application/x-javascript");
    EXPECT_STREQ(contentTypeOf("HTML"), "text/plain");
    EXPECT_STREQ(contentTypeOf(""), "text/plain");
}

}  // namespace
}  // namespace vantrel

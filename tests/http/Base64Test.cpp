// decode64 of Basic authentication texts and the padding table of the encoders.
#include "http/Base64.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Base64Test, DecodesWithAndWithoutPadding) {
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"", ""},
        {"=", ""},
        {"==", ""},
        {"YQ", "a"},
        {"YQ=", "a"},
        {"YQ==", "a"},
        {"YWI", "ab"},
        {"YWI=", "ab"},
        {"YWJj", "abc"},
        {"YWRtaW46cHc=", "admin:pw"},
        {"YWRtaW46cHc", "admin:pw"},
        {"dXNlcjpwYXNz", "user:pass"},
        {"/+8=", "\xff\xef"},
        {"AA", std::string(1, '\0')},
        {"Y", ""},                          // 6 bits give no byte
        {"YQ=A", std::string("a\0\0", 3)},  // an "=" inside counts as 0
        {"YWJj===", "abc"},                 // two "=" come off the end, the third gives 6 bits
    };
    for (const auto& row : cases) {
        EXPECT_EQ(decode64(row.text), row.bytes) << row.text;
    }
}

TEST(Base64Test, ACharacterOutsideTheAlphabetThrows) {
    for (const char* text : {" YQ==", "YQ ==", "Y\nQ", "YQ*=", "YQ\xc3\xa9", "YQ-_"}) {
        EXPECT_THROW(decode64(text), Base64Error) << text;
    }
}

TEST(Base64Test, PaddingByLength) {
    EXPECT_EQ(base64Padding[4 % 3], "==");  // "user"
    EXPECT_EQ(base64Padding[5 % 3], "=");
    EXPECT_EQ(base64Padding[6 % 3], "");
}

}  // namespace
}  // namespace vantrel

// gzip and gunzip: round trips, the member's fixed header, damaged input and the output cap.
#include "http/Gzip.h"

#include <gtest/gtest.h>

#include <random>

namespace vantrel {
namespace {

std::string randomBytes(size_t size) {
    std::mt19937 random(20);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

TEST(GzipTest, RoundTrips) {
    for (const std::string& bytes :
         {std::string(), std::string("x"), std::string(1000, 'a'), randomBytes(1 << 20)}) {
        EXPECT_EQ(gunzip(gzip(bytes)), bytes) << bytes.size();
    }
}

TEST(GzipTest, OneMemberWithoutNameAndWithTimeZero) {
    const std::string member = gzip("{\"status\":\"OK\"}\n");
    ASSERT_GE(member.size(), 18u);
    EXPECT_EQ(member.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4));  // deflate, no flags
    EXPECT_EQ(member.substr(4, 4), std::string(4, '\0'));                // modification time 0
}

TEST(GzipTest, DamagedOrTruncatedDataThrows) {
    const std::string member = gzip(randomBytes(5000));
    std::string damaged = member;
    damaged[20] = static_cast<char>(damaged[20] ^ 0x55);
    damaged[30] = static_cast<char>(damaged[30] ^ 0x55);
    for (const std::string& bytes :
         {std::string(), std::string("not gzip at all"), member.substr(0, member.size() / 2),
          member.substr(0, member.size() - 1), damaged}) {
        EXPECT_THROW(gunzip(bytes), GzipError) << bytes.size();
    }
}

TEST(GzipTest, OutputBeyondTheCapIsRefused) {
    const std::string bomb = gzip(std::string(gunzipLimit + 1, '\0'));  // about 17 KB
    EXPECT_LT(bomb.size(), 64u * 1024);
    EXPECT_THROW(gunzip(bomb), GzipError);
    EXPECT_EQ(gunzip(gzip(std::string(1000, 'z')), 1000).size(), 1000u);
    EXPECT_THROW(gunzip(gzip(std::string(1001, 'z')), 1000), GzipError);
}

}  // namespace
}  // namespace vantrel

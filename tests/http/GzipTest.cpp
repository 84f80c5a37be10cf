// gzip and gunzip: round trips, a member spliced from parts compressed one by one, the member's
// fixed header, the same bytes from the reused deflate state as from a fresh one, damaged input
// and the output cap.
#include "http/Gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <thread>
#include <vector>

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

// The member a deflate state made for it alone writes, with the same settings as gzip.
std::string freshMember(const std::string& bytes, int zlibLevel) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, zlibLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

TEST(GzipTest, AMemberSplicedFromPartsReadsAsTheWhole) {
    struct Case {
        std::string first, middle, last;
    };
    const std::string text(300000, 'j');
    for (const Case& parts : {Case{"{\"a\":[1", ",2", "]}"}, Case{"{", "", "}"}, Case{"", "", ""},
                              Case{randomBytes(100000), text, randomBytes(70000)}}) {
        DeflatedPart first = deflatePart(parts.first, false);
        DeflatedPart middle = deflatePart(parts.middle, false);
        DeflatedPart last = deflatePart(parts.last, true);
        const std::string member =
            gzipHeader() + first.bytes + middle.bytes + last.bytes + gzipTrailer({&first, &middle, &last});
        EXPECT_EQ(gunzip(member), parts.first + parts.middle + parts.last) << parts.first.size();
    }
}

TEST(GzipTest, TheReusedStateWritesWhatAFreshOneWrites) {
    // Members one after the other on one thread, a large one between small ones, at both levels
    // in turn, and the same again on a second thread with states of its own.
    const std::vector<std::string> inputs{"{\"status\":\"OK\"}\n", randomBytes(300000),
                                          std::string(70000, 'a'), std::string(), "{\"status\":\"OK\"}\n"};
    const auto check = [&inputs] {
        for (const std::string& bytes : inputs) {
            EXPECT_EQ(gzip(bytes), freshMember(bytes, Z_DEFAULT_COMPRESSION)) << bytes.size();
            EXPECT_EQ(gzip(bytes, GzipLevel::Fast), freshMember(bytes, Z_BEST_SPEED)) << bytes.size();
        }
    };
    check();
    std::thread other(check);
    other.join();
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

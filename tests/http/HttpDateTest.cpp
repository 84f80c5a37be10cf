// HTTP dates: the usual form written, the accepted forms read, anything else read as 0.
#include "http/FileReplyHeaders.h"
#include "http/HttpDate.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

constexpr int64_t jan5 = 1609840800;  // Tue, 05 Jan 2021 10:00:00 GMT

TEST(HttpDateTest, FormatsTheUsualForm) {
    EXPECT_EQ(formatHttpDate(jan5), "Tue, 05 Jan 2021 10:00:00 GMT");
    EXPECT_EQ(formatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(formatHttpDate(951782400 + 86399), "Tue, 29 Feb 2000 23:59:59 GMT");
}

TEST(HttpDateTest, ParsesTheAcceptedForms) {
    const struct {
        const char* text;
        int64_t seconds;
    } cases[] = {
        {"Tue, 05 Jan 2021 10:00:00 GMT", jan5},
        {"Tue, 05 Jan 2021 10:00:00", jan5},
        {"Tue,  5 Jan 2021 10:00:00 GMT", jan5},
        {"05/Jan/2021 10:00:00", jan5},
        {"05 Jan 2021 10:00:00", jan5},
        {"05-Jan-2021 10:00:00 +0000", jan5},
        {"Tue, 05 jan 2021 10:00:00 GMT", 0},  // month in exact case
        {"Tue, 05 Jan 1970 10:00:00 GMT", 0},  // a year after 1970
        {"Tue, 05 Xyz 2021 10:00:00 GMT", 0},
        {"Tuesday, 05-Jan-21 10:00:00 GMT", 0},
        {"Tue, 05 Jan 2021 10:00", 0},
        {"05 / Jan/2021 10:00:00", 0},
        {"99999999999 Jan 2021 10:00:00", 0},
        {"", 0},
        {"garbage", 0},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(parseHttpDate(row.text), row.seconds) << row.text;
    }
}

TEST(HttpDateTest, FileHeaders) {
    EXPECT_EQ(makeEtag(jan5, 55420), "5ff438a0.55420");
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

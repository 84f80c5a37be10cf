// HTTP dates: the usual form written, the accepted forms read, anything else read as 0.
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

}  // namespace
}  // namespace vantrel

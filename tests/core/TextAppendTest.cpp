/*
 * Checks the number-to-text appenders: fixed-point and general notation against snprintf in the C
 * locale, hex, decimal and truncation against fixed strings. Each appender adds to the end of an
 * existing string, so most outputs start from "x" to show nothing before it is overwritten.
 */
#include "core/TextAppend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

namespace vantrel {
namespace {

// The fixed-point text is byte for byte what "%.Nf" prints in the C locale.
TEST(TextAppendTest, FixedMatchesPrintf) {
    // Includes negative zero, halfway values such as 0.15, 0.25 and 2.5 whose rounding must match
    // printf, and the largest double, whose %.6f text runs past 300 characters, hence the 400-byte
    // buffer.
    const double values[] = {0.0,
                             -0.0,
                             0.05,
                             0.15,
                             0.25,
                             451.25,
                             -74.0445015,
                             52.2572,
                             1e-7,
                             359.95,
                             -1.5,
                             2.5,
                             123456789.123456789,
                             1e300,
                             -1e-300,
                             std::numeric_limits<double>::max()};
    for (const double value : values) {
        for (int decimals : {0, 1, 4, 5, 6}) {
            char expected[400];
            std::snprintf(expected, sizeof expected, "%.*f", decimals, value);
            std::string out = "x";
            appendFixed(out, value, decimals);
            EXPECT_EQ(out, std::string("x") + expected) << value << " " << decimals;
        }
    }
}

// The general notation is byte for byte what "%.Ng" prints in the C locale.
TEST(TextAppendTest, GeneralMatchesPrintf) {
    // The float literals are widened to double, so their exact binary values show in the 17-digit
    // output.
    const double values[] = {0.0,
                             -0.0,
                             35000.0,
                             51.4775f,
                             -10000.0,
                             0.1f,
                             1e-7,
                             123456789.0,
                             1234567890.0,
                             2.5e-300,
                             -1.5,
                             359.95f,
                             std::numeric_limits<double>::max()};
    for (const double value : values) {
        for (int digits : {9, 17}) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.*g", digits, value);
            std::string out = "x";
            appendGeneral(out, value, digits);
            EXPECT_EQ(out, std::string("x") + expected) << value << " " << digits;
        }
    }
}

TEST(TextAppendTest, HexDecimalAndTruncation) {
    struct Case {
        uint32_t value;
        int digits;
        const char* text;
    };
    // digits is a minimum width: shorter values are zero-padded with uppercase letters, and a
    // value needing more digits, 0x1234567 at 6, prints all seven.
    for (const Case c :
         {Case{0, 1, "0"}, Case{0, 4, "0000"}, Case{0x123, 1, "123"}, Case{0xABCD, 6, "00ABCD"},
          Case{0xFFFFFF, 6, "FFFFFF"}, Case{0x1234567, 6, "1234567"}}) {
        std::string out;
        appendHex(out, c.value, c.digits);
        EXPECT_EQ(out, c.text);
    }
    std::string out;
    appendDecimal(out, -832);
    out += ' ';
    // INT64_MIN, whose magnitude no positive int64 can hold, must still print in full.
    appendDecimal(out, INT64_MIN);
    out += ' ';
    // appendTruncated drops the fraction toward zero: 451.99 gives 451, -0.5 gives 0 without a
    // minus sign, and 1e30 prints the double's exact integer value.
    appendTruncated(out, 451.99);
    out += ' ';
    appendTruncated(out, -0.5);
    out += ' ';
    appendTruncated(out, 1e30);
    EXPECT_EQ(out, "-832 -9223372036854775808 451 0 1000000000000000019884624838656");
}

}  // namespace
}  // namespace vantrel

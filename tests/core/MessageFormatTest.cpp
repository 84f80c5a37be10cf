/*
 * Checks the MessageFormat table: names by enum value, output types looked up from option text and
 * back from format and mlat flag, the flags each row carries, and the type list in each output
 * option's help text.
 */
#include "core/MessageFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(MessageFormatTest, NamesByNumber) {
    // Names in enum order, 0 to 9; a value past the table, such as 255, is named unknown.
    const char* names[] = {"none",    "beast", "sbs10001", "sbs30006", "avr",
                           "avrmlat", "msg",   "bin",      "fatsv",    "unknown"};
    for (int value = 0; value <= 9; ++value) {
        EXPECT_EQ(std::string(formatName(static_cast<MessageFormat>(value))), names[value]) << value;
    }
    EXPECT_EQ(std::string(formatName(static_cast<MessageFormat>(255))), "unknown");
}

// The output types as the options write them, in any letter case, with what each is.
TEST(MessageFormatTest, OutputTypesByTheirOptionText) {
    const struct {
        const char* text;
        MessageFormat format;
        bool mlatOnly;
        OutputEncoding encoding;
    } rows[] = {
        {"beast", MessageFormat::beast, false, OutputEncoding::beast},
        {"BeastMlat", MessageFormat::beast, true, OutputEncoding::beast},
        {"AVR", MessageFormat::avr, false, OutputEncoding::avr},
        {"avrmlat", MessageFormat::avrmlat, false, OutputEncoding::avrMlat},
        {"msg", MessageFormat::msg, false, OutputEncoding::msgLine},
        {"MSGMLAT", MessageFormat::msg, true, OutputEncoding::msgLine},
        {"sbs30006", MessageFormat::sbs30006, false, OutputEncoding::sbs},
        {"sbs10001", MessageFormat::sbs10001, false, OutputEncoding::sbs},
        {"fatsv", MessageFormat::fatsv, false, OutputEncoding::fatsvLine},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Lookup ignores letter case; an mlat suffix on beast or msg gives the same format with
        // mlatOnly set, while avrmlat is a format of its own.
        const FormatInfo* type = findOutputType(row.text);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->format, row.format);
        EXPECT_EQ(type->mlatOnly, row.mlatOnly);
        EXPECT_EQ(type->encoding, row.encoding);
        EXPECT_EQ(encodingOf(row.format), row.encoding);
        // The reverse lookup by format and mlat flag must return the very same table entry.
        EXPECT_EQ(findOutputType(row.format, row.mlatOnly), type);
    }
    // Refused: empty text, formats that are no output type, a trailing space, a doubled suffix and
    // a bare prefix.
    for (const char* refused : {"", "bin", "none", "beastmlat ", "avrmlatmlat", "sbs"}) {
        EXPECT_EQ(findOutputType(refused), nullptr) << refused;
    }
    // avr has no mlat-only entry, so this pair finds none.
    EXPECT_EQ(findOutputType(MessageFormat::avr, true), nullptr);
    // Only fatsv is refused on the connecting outputs; only sbs10001 plays a receiver.
    for (const FormatInfo& row : formatTable()) {
        EXPECT_EQ(row.serverOnly, row.format == MessageFormat::fatsv) << row.name;
        EXPECT_EQ(row.playsReceiver, row.format == MessageFormat::sbs10001) << row.name;
        EXPECT_EQ(row.gathered, row.optionText != nullptr && row.format != MessageFormat::fatsv) << row.name;
    }
}

// The type lists of the options' help texts: every type each option takes (the connectors all
// but fatsv).
TEST(MessageFormatTest, EachOptionListsItsTypes) {
    // The server lists all nine types, fatsv before the mlat ones; the connect options keep that
    // order without fatsv.
    EXPECT_EQ(outputTypeList(outServerOption),
              "beast, avr, avrmlat, msg, sbs30006, sbs10001, fatsv, beastmlat, msgmlat");
    for (const OutputOption connector : {outConnectOption, outConnectUdpOption}) {
        EXPECT_EQ(outputTypeList(connector),
                  "beast, avr, avrmlat, msg, sbs30006, sbs10001, beastmlat, msgmlat");
    }
}

}  // namespace
}  // namespace vantrel

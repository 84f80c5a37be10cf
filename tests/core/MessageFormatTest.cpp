#include "core/MessageFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(MessageFormatTest, NamesByNumber) {
    const char* names[] = {"none",    "beast", "sbs10001", "sbs30006", "avr",
                           "avrmlat", "msg",   "bin",      "fatsv",    "unknown"};
    for (int value = 0; value <= 9; ++value) {
        EXPECT_EQ(std::string(formatName(static_cast<MessageFormat>(value))), names[value]) << value;
    }
    EXPECT_EQ(std::string(formatName(static_cast<MessageFormat>(255))), "unknown");
}

}  // namespace
}  // namespace vantrel

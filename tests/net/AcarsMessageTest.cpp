#include "net/AcarsMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(AcarsMessageTest, LinesToMembers) {
    const struct {
        std::string line;
        // field2, field3, field4, field6, field7, field8, field9, text
        std::string expected[8];
    } cases[] = {
        {"f0,f1,f2,f3,f4,f5,f6,f7,f8,f9,f10,f11", {"f2", "f3", "f4", "f6", "f7", "f8", "f9", "f10,f11"}},
        {"a,b,c", {"c", "", "", "", "", "", "", ""}},
        {"a,b", {"", "", "", "", "", "", "", ""}},
        {"", {"", "", "", "", "", "", "", ""}},
        {"no commas at all", {"", "", "", "", "", "", "", ""}},
        // Consecutive commas are empty fields.
        {",,two,,four,,six,,,nine,ten", {"two", "", "four", "six", "", "", "nine", "ten"}},
        // Exactly ten fields: no text.
        {"0,1,2,3,4,5,6,7,8,9", {"2", "3", "4", "6", "7", "8", "9", ""}},
        // An empty eleventh field, and a text that keeps its own empty fields and spaces.
        {"0,1,2,3,4,5,6,7,8,9,", {"2", "3", "4", "6", "7", "8", "9", ""}},
        {"0,1,2,3,4,5,6,7,8,9,FLIGHT 12,,ETA 1400,",
         {"2", "3", "4", "6", "7", "8", "9", "FLIGHT 12,,ETA 1400,"}},
        // Bytes are kept as they come.
        {std::string("0,1,\x01\xff,3\r\n", 10),
         {std::string("\x01\xff", 2), "3\r\n", "", "", "", "", "", ""}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        AcarsMessage message(row.line);
        message.parse();
        EXPECT_EQ(message.raw, row.line);
        const std::string actual[8] = {message.field2, message.field3, message.field4, message.field6,
                                       message.field7, message.field8, message.field9, message.text};
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(actual[i], row.expected[i]) << "member " << i;
        }
    }
}

}  // namespace
}  // namespace vantrel

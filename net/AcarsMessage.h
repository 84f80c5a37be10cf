// AcarsMessage: one comma-separated line of an ACARS text server, split into the fields the
// system keeps: positions 2, 3, 4 and 6 to 9 (counting from 0), and every field from position 10
// on joined again with "," as the message text. Fields 0, 1 and 5 are not kept; a field the line
// does not have leaves its member empty. A plain value made per received line by the ACARS
// session; any thread.
#pragma once

#include <string>

namespace vantrel {

struct AcarsMessage {
    explicit AcarsMessage(std::string line) : raw(std::move(line)) {}

    // Splits raw at every "," (consecutive commas give empty fields) into the members.
    void parse();

    std::string raw;
    std::string field2;
    std::string field3;
    std::string field4;
    std::string field6;
    std::string field7;
    std::string field8;
    std::string field9;
    std::string text;
};

}  // namespace vantrel

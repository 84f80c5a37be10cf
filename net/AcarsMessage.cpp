#include "net/AcarsMessage.h"

#include <array>
#include <string_view>

namespace vantrel {

namespace {

constexpr size_t textPosition = 10;

}  // namespace

void AcarsMessage::parse() {
    std::array<std::string*, textPosition> members{nullptr, nullptr, &field2, &field3, &field4,
                                                   nullptr, &field6, &field7, &field8, &field9};
    const std::string_view line(raw);
    size_t position = 0;
    size_t begin = 0;
    for (; position < textPosition; ++position) {
        const size_t comma = line.find(',', begin);
        const std::string_view field =
            line.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
        if (members[position] != nullptr) {
            members[position]->assign(field);
        }
        if (comma == std::string_view::npos) {
            return;  // the line ends before the text
        }
        begin = comma + 1;
    }
    // Everything after the tenth comma: the remaining fields joined by "," as they came.
    text.assign(line.substr(begin));
}

}  // namespace vantrel

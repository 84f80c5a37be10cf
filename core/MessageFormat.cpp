/*
 * Holds the single table of formats and answers every lookup from it: by format number through an
 * index built at compile time, by option text with a scan that ignores letter case, and by format
 * plus multilateration flag. Rows with a null option text (none, bin) take part only in the
 * lookups by number, so they never appear as output types or in help lists. The table's order is
 * the order in which the help texts list the types.
 */
#include "core/MessageFormat.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vantrel {

namespace {

using F = MessageFormat;
using E = OutputEncoding;

// clang-format off
constexpr std::array<FormatInfo, 11> table{{
    // format       name        option text  encoding     mlat   gathered server receiver
    {F::beast,    "beast",    "beast",     E::beast,     false, true,  false, false},
    {F::avr,      "avr",      "avr",       E::avr,       false, true,  false, false},
    {F::avrmlat,  "avrmlat",  "avrmlat",   E::avrMlat,   false, true,  false, false},
    {F::msg,      "msg",      "msg",       E::msgLine,   false, true,  false, false},
    {F::sbs30006, "sbs30006", "sbs30006",  E::sbs,       false, true,  false, false},
    {F::sbs10001, "sbs10001", "sbs10001",  E::sbs,       false, true,  false, true},
    {F::fatsv,    "fatsv",    "fatsv",     E::fatsvLine, false, false, true,  false},
    {F::beast,    "beast",    "beastmlat", E::beast,     true,  true,  false, false},
    {F::msg,      "msg",      "msgmlat",   E::msgLine,   true,  true,  false, false},
    {F::none,     "none",     nullptr,     E::none,      false, false, false, false},
    {F::bin,      "bin",      nullptr,     E::none,      false, false, false, false},
}};
// clang-format on

// The row of each format by number: the first one of the format in the table.
constexpr std::array<const FormatInfo*, messageFormatCount> rowsByFormat = [] {
    std::array<const FormatInfo*, messageFormatCount> rows{};
    for (const FormatInfo& row : table) {
        const auto index = static_cast<size_t>(row.format);
        // Only the first row of a format is kept, so beast and msg map to their all-frames rows
        // and never to beastmlat or msgmlat, which come later in the table.
        if (rows[index] == nullptr) {
            rows[index] = &row;
        }
    }
    return rows;
}();
// Fails the build if any format value has no row, which lets findFormat return a row for every
// value in range.
static_assert(std::find(rowsByFormat.begin(), rowsByFormat.end(), nullptr) == rowsByFormat.end(),
              "every format has a row");

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // std::equal with both ranges also compares lengths, so "beast" does not match "beastmlat";
    // the unsigned char casts keep bytes above 127 valid for std::tolower.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::span<const FormatInfo> formatTable() {
    return table;
}

const FormatInfo* findFormat(MessageFormat format) {
    const auto index = static_cast<size_t>(format);
    // A cast value past fatsv, such as 9, gives null instead of reading past the index.
    return index < rowsByFormat.size() ? rowsByFormat[index] : nullptr;
}

const FormatInfo* findOutputType(std::string_view optionText) {
    for (const FormatInfo& row : table) {
        if (row.optionText != nullptr && equalIgnoringCase(optionText, row.optionText)) {
            return &row;
        }
    }
    return nullptr;
}

const FormatInfo* findOutputType(MessageFormat format, bool mlatOnly) {
    for (const FormatInfo& row : table) {
        // For beast with mlatOnly true this finds the beastmlat row; for fatsv with mlatOnly true
        // it finds no row and returns null.
        if (row.optionText != nullptr && row.format == format && row.mlatOnly == mlatOnly) {
            return &row;
        }
    }
    return nullptr;
}

std::string outputTypeList(OutputOption option) {
    std::string list;
    for (const FormatInfo& row : table) {
        // The connectors take every type but the server-only ones.
        if (row.optionText != nullptr && (option == outServerOption || !row.serverOnly)) {
            if (!list.empty()) {
                list += ", ";
            }
            list += row.optionText;
        }
    }
    return list;
}

const char* formatName(MessageFormat format) {
    const FormatInfo* row = findFormat(format);
    return row != nullptr ? row->name : "unknown";
}

OutputEncoding encodingOf(MessageFormat format) {
    const FormatInfo* row = findFormat(format);
    return row != nullptr ? row->encoding : OutputEncoding::none;
}

}  // namespace vantrel

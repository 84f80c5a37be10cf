/*
 * Maps an aircraft-database field number to its JSON key by indexing one constant table.
 */
#include "tracking/AircraftInfoField.h"

#include <array>

namespace vantrel {

namespace {

// One key per enum value, in enum order, so a field's number is its index here.
constexpr std::array<std::string_view, aircraftInfoFieldCount> keys = {
    "MC", "CY", "RG", "MF", "ITC", "TY", "SN", "PN", "GN",  "AC",   "E",
    "OS", "RO", "MW", "YB", "UN",  "UT", "IU", "OF", "SEE", "AURL", "SURL",
};

}  // namespace

std::string_view aircraftInfoKey(int field) {
    return field >= 0 && field < aircraftInfoFieldCount ? keys[static_cast<size_t>(field)]
                                                        : std::string_view{};
}

}  // namespace vantrel

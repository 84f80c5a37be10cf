// Aircraft-database fields of the live aircraft record: the field ids with their JSON keys, and
// AircraftInfoMap, which carries one look-up's results from the database worker to the aircraft
// table (ownership passes with it). The key table is constant and may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantrel {

// 0 to 18 are the columns of the Aircraft table in the order the look-up reads them; 19 to 21 are
// added by the look-up.
enum class AircraftInfoField : uint8_t {
    ModeSCountry = 0,    // "MC", country of the address block
    Country,             // "CY", country of registration
    Registration,        // "RG"
    Manufacturer,        // "MF"
    ICAOTypeCode,        // "ITC"
    Type,                // "TY"
    SerialNo,            // "SN"
    PopularName,         // "PN"
    GenericName,         // "GN"
    AircraftClass,       // "AC"
    Engines,             // "E"
    OwnershipStatus,     // "OS"
    RegisteredOwners,    // "RO"
    MTOW,                // "MW"
    YearBuilt,           // "YB"
    UserNotes,           // "UN"
    UserTag,             // "UT"
    InfoUrl,             // "IU"
    OperatorFlagCode,    // "OF"
    SeenCount,           // "SEE"
    AircraftPictureUrl,  // "AURL", path of the photograph under /img/aircrafts
    SilhouetteUrl,       // "SURL", path of the type silhouette under /img/silhouettes
};

inline constexpr int aircraftInfoFieldCount = 22;

// The JSON key of a field; "" for any number outside the table.
std::string_view aircraftInfoKey(int field);
inline std::string_view aircraftInfoKey(AircraftInfoField field) {
    return aircraftInfoKey(static_cast<int>(field));
}

// Field (as an int) to text: one database look-up's results.
using AircraftInfoMap = std::unordered_map<int32_t, std::string>;

}  // namespace vantrel

/*
 * Builds the constant table that ties each decoded field's JSON key, value type, presence flag and
 * fill rule to the ModesData member it comes from. From it, the source table of flag masks and
 * per-bit entries that the record's update walks is derived at compile time. A value handed to a
 * DecodedField in a type other than its own is converted here and then stored through set.
 */
#include "tracking/DecodedField.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantrel {

namespace {

using Rule = DecodedSourceRule;

// Each helper sets the union member that matches the type it writes, so setFromSource reads the
// member its type names.
constexpr DecodedFieldSpec intField(std::string_view key, ModesFlag source, int32_t ModesData::*member,
                                    Rule rule = Rule::Copied) {
    return {key, DecodedType::Int, source, rule, {.intSource = member}};
}

constexpr DecodedFieldSpec floatField(std::string_view key, ModesFlag source, double ModesData::*member,
                                      Rule rule = Rule::Copied) {
    return {key, DecodedType::Float, source, rule, {.floatSource = member}};
}

constexpr DecodedFieldSpec boolField(std::string_view key, ModesFlag source, bool ModesData::*member) {
    return {key, DecodedType::Bool, source, Rule::Copied, {.boolSource = member}};
}

using F = ModesFlag;
using D = ModesData;

// Rows must follow DecodedFieldId order: a row's position is its id, both for decodedFieldSpec and
// for the source table. Keys need not match flag names, as IIS comes from IISI and PRS from
// PRESSURE.
constexpr std::array<DecodedFieldSpec, decodedFieldCount> specs = {{
    intField("CAT", F::CAT, &D::cat),
    intField("CAT2", F::CAT2, &D::cat2),
    intField("FS", F::FS, &D::fs),
    intField("CA", F::CA, &D::ca),
    intField("CF", F::CF, &D::cf),
    intField("DR", F::DR, &D::dr),
    intField("UM", F::UM, &D::um),
    intField("NIC", F::NIC, &D::nic),
    intField("NUCR", F::NUCR, &D::nucr),
    intField("MBIT", F::MBIT, &D::mbit),
    intField("QBIT", F::QBIT, &D::qbit),
    intField("GNSS", F::GNSS, &D::gnss),
    intField("VSRC", F::VSRC, &D::vsrc),
    intField("AST", F::AST, &D::ast),
    intField("IAS", F::IAS, &D::ias),
    intField("TAS", F::TAS, &D::tas, Rule::Filtered),
    boolField("PA", F::PA, &D::pa),
    boolField("ACAS", F::ACAS, &D::acas),
    boolField("ALRT", F::ALRT, &D::alrt),
    boolField("SPI", F::SPI, &D::spi),
    intField("IC", F::IC, &D::ic),
    boolField("SSC", F::SSC, &D::ssc),
    intField("IFR", F::IFR, &D::ifr),
    boolField("TS", F::TS, &D::ts),
    intField("RI", F::RI, &D::ri),
    boolField("CC", F::CC, &D::cc),
    intField("SL", F::SL, &D::sl),
    intField("IIS", F::IISI, &D::iisi),
    intField("PS", F::PS, &D::ps),
    intField("WD", F::WDIR, &D::wdir),
    intField("WS", F::WSPD, &D::wspd),
    floatField("TEMP", F::TEMP, &D::temp),
    intField("PRS", F::PRESSURE, &D::pressure),
    intField("MCP", F::MCP, &D::mcp),
    intField("MCPS", F::MCPS, &D::mcps),
    intField("FMS", F::FMS, &D::fms),
    intField("QNH", F::QNH, &D::qnh),
    intField("FCU", F::FCU, &D::fcu),
    floatField("RA", F::RA, &D::ra),
    floatField("TR", F::TR, &D::tr),
    intField("HAE", F::HAE, &D::hae),
    boolField("HAB", F::HAB, &D::hab),
    intField("MACH", F::MACH, &D::mach),
    floatField("HDG", F::HDG, &D::hdg, Rule::Derived),
    boolField("HRD", F::HRD, &D::hrd),
    intField("THDG", F::THDG, &D::thdg),
    intField("TTRK", F::TTRK, &D::ttrk),
    boolField("AP", F::AP, &D::ap),
    boolField("VNAV", F::VNAV, &D::vnav),
    boolField("AHOLD", F::AHOLD, &D::ahold),
    boolField("APPR", F::APPR, &D::appr),
    intField("TCAS", F::TCAS, &D::tcas),
    boolField("TCASR", F::TCASRUN, &D::tcasrun),
    intField("TAT", F::TAT, &D::tat),
    intField("VMI", F::VMI, &D::vmi),
    intField("HDA", F::HDA, &D::hda),
    intField("HMI", F::HMI, &D::hmi),
}};

constexpr DecodedSourceTable makeSourceTable() {
    DecodedSourceTable table;
    for (const DecodedFieldSpec& spec : specs) {
        // Derived fields (the heading) are computed by the record, so their flag fills nothing
        // here.
        if (spec.rule == Rule::Derived) {
            continue;
        }
        // Flag 70, say, sets bit 6 of masks[1] and fills byBit[70]; a flag shared by two rows
        // would keep the later row's entry.
        const auto bit = static_cast<unsigned>(spec.source);
        table.masks[bit / 64] |= uint64_t{1} << (bit % 64);
        // The id is the row's position in specs, e.g. 15 for TAS.
        table.byBit[bit] = DecodedSource::of(static_cast<DecodedFieldId>(&spec - specs.data()), spec);
    }
    return table;
}

// Float to int for a float value set on an int field: truncated toward zero, held within the
// int range, a NaN giving 0.
int32_t truncatedToInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // Clamped in double, since float cannot hold the int32 maximum exactly; 3.9 gives 3, -3.9
    // gives -3, 1e10 gives the int32 maximum.
    const double limited =
        std::clamp<double>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(limited);
}

}  // namespace

// constinit makes the table filled at compile time, ready before any dynamic initialization that
// might read it.
constinit const DecodedSourceTable decodedSourceTable = makeSourceTable();

const std::array<DecodedFieldSpec, decodedFieldCount>& decodedFieldSpecs() {
    return specs;
}

const DecodedFieldSpec& decodedFieldSpec(DecodedFieldId id) {
    return specs[static_cast<size_t>(id)];
}

std::string_view decodedFieldKey(int id) {
    return id >= 0 && id < decodedFieldCount ? specs[static_cast<size_t>(id)].key : std::string_view{};
}

// Called only when the field is not Int: a Float field takes the int as a float, and a Bool field
// takes true for any nonzero value, e.g. 5 gives true. The inner set now matches the type and
// stores directly.
bool DecodedField::convertAndSet(int32_t value, ChangeSerial serial, uint32_t setTime) {
    return type_ == DecodedType::Float ? set(static_cast<float>(value), serial, setTime)
                                       : set(value != 0, serial, setTime);
}

// Float into an Int field truncates; into a Bool field, any nonzero value, NaN included, gives
// true.
bool DecodedField::convertAndSet(float value, ChangeSerial serial, uint32_t setTime) {
    return type_ == DecodedType::Int ? set(truncatedToInt(value), serial, setTime)
                                     : set(value != 0.0f, serial, setTime);
}

// true stores 1 or 1.0f, false stores 0.
bool DecodedField::convertAndSet(bool value, ChangeSerial serial, uint32_t setTime) {
    return type_ == DecodedType::Int ? set(static_cast<int32_t>(value), serial, setTime)
                                     : set(value ? 1.0f : 0.0f, serial, setTime);
}

}  // namespace vantrel

// Decoded Mode S fields of the live aircraft record: the field ids with their JSON keys, value
// types and the decoded-record fields they come from, and DecodedField, the versioned value whose
// type (int, float or bool) the id fixes. Plain values under the aircraft table's mutex; the key
// table is constant and may be read from any thread.
#pragma once

#include "pipeline/ModesData.h"
#include "tracking/Versioned.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace vantrel {

enum class DecodedFieldId : uint8_t {
    CAT = 0,
    CAT2,
    FS,
    CA,
    CF,
    DR,
    UM,
    NIC,
    NUCR,
    MBIT,
    QBIT,
    GNSS,
    VSRC,
    AST,
    IAS,
    TAS,
    PA,
    ACAS,
    ALRT,
    SPI,
    IC,
    SSC,
    IFR,
    TS,
    RI,
    CC,
    SL,
    IIS,
    PS,
    WD,
    WS,
    TEMP,
    PRS,
    MCP,
    MCPS,
    FMS,
    QNH,
    FCU,
    RA,
    TR,
    HAE,
    HAB,
    MACH,
    HDG,
    HRD,
    THDG,
    TTRK,
    AP,
    VNAV,
    AHOLD,
    APPR,
    TCAS,
    TCASR,
    TAT,
    VMI,
    HDA,
    HMI,
};

inline constexpr int decodedFieldCount = 57;

enum class DecodedType : uint8_t { Int = 0, Float = 1, Bool = 2 };

// How the record's update fills a field from a decoded record whose source flag is set.
enum class DecodedSourceRule : uint8_t {
    Copied,    // the source value as it is (doubles narrowed to float)
    Filtered,  // through the record's smoothing filter first (true airspeed)
    Derived,   // computed by the record, never copied (the declination-corrected heading)
};

// The decoded-record member holding a field's value: the one that matches the field's type
// (int32_t for Int, double for Float, bool for Bool).
union DecodedSourceMember {
    int32_t ModesData::*intSource = nullptr;
    double ModesData::*floatSource;
    bool ModesData::*boolSource;
};

struct DecodedFieldSpec {
    std::string_view key;
    DecodedType type;
    ModesFlag source;  // presence flag of the decoded-record field
    DecodedSourceRule rule;
    DecodedSourceMember member;
};

// Rows in id order.
const std::array<DecodedFieldSpec, decodedFieldCount>& decodedFieldSpecs();
const DecodedFieldSpec& decodedFieldSpec(DecodedFieldId id);

// What the record's update needs of a field it fills from a decoded record, in one small entry.
struct DecodedSource {
    DecodedFieldId id{};
    DecodedType type{};
    bool filtered = false;  // the rule Filtered
    DecodedSourceMember member;

    static constexpr DecodedSource of(DecodedFieldId id, const DecodedFieldSpec& spec) {
        return {id, spec.type, spec.rule == DecodedSourceRule::Filtered, spec.member};
    }
};

// The fields a decoded record fills (the rules Copied and Filtered), found by the record's
// presence bits: the record's update walks the bits set in both masks. A constant table, made at
// compile time.
struct DecodedSourceTable {
    std::array<uint64_t, 2> masks{};  // per flag word, the bits that fill a field
    std::array<DecodedSource, 128> byBit{};
};
extern const DecodedSourceTable decodedSourceTable;

// The JSON key of a field id; "" for any number outside the table.
std::string_view decodedFieldKey(int id);
inline std::string_view decodedFieldKey(DecodedFieldId id) {
    return decodedFieldKey(static_cast<int>(id));
}

// A versioned value whose type is fixed when it is made. Ints and bools compare exactly; floats
// count as unchanged when |new - old| <= max(|new|, |old|) x the single-precision epsilon, so two
// zeros are equal.
class DecodedField : public VersionStamp {
  public:
    explicit DecodedField(DecodedType type) : type_(type) {}
    explicit DecodedField(DecodedFieldId id) : DecodedField(decodedFieldSpec(id).type) {}

    DecodedType type() const { return type_; }
    int32_t intValue() const { return std::bit_cast<int32_t>(bits_); }
    float floatValue() const { return std::bit_cast<float>(bits_); }
    bool boolValue() const { return bits_ != 0; }

    // Each stores the value converted to the field's type; true when the version moved. The
    // update passes the type the key table gives, so no conversion happens in practice. Inline:
    // the record's update sets a dozen fields per message.
    bool set(int32_t value, ChangeSerial serial, uint32_t setTime) {
        return type_ == DecodedType::Int ? storeInt(value, serial, setTime)
                                         : convertAndSet(value, serial, setTime);
    }
    bool set(float value, ChangeSerial serial, uint32_t setTime) {
        return type_ == DecodedType::Float ? storeFloat(value, serial, setTime)
                                           : convertAndSet(value, serial, setTime);
    }
    bool set(bool value, ChangeSerial serial, uint32_t setTime) {
        return type_ == DecodedType::Bool ? storeBool(value, serial, setTime)
                                          : convertAndSet(value, serial, setTime);
    }

    // Sets the field from its source member in data (the caller has seen the source flag set and
    // applies the filter of a filtered field first). source.type is the field's own, so the value
    // needs no conversion.
    bool setFromSource(const DecodedSource& source, const ModesData& data, ChangeSerial serial,
                       uint32_t setTime) {
        // Most fields are ints: tested first.
        if (source.type == DecodedType::Int) [[likely]] {
            return storeInt(data.*source.member.intSource, serial, setTime);
        }
        if (source.type == DecodedType::Float) {
            return storeFloat(static_cast<float>(data.*source.member.floatSource), serial, setTime);
        }
        return storeBool(data.*source.member.boolSource, serial, setTime);
    }

  private:
    static bool floatUnchanged(float previous, float value) {
        const float epsilon = std::numeric_limits<float>::epsilon();
        return std::fabs(value - previous) <= std::max(std::fabs(value), std::fabs(previous)) * epsilon;
    }
    // A value of another type than the field's, converted.
    bool convertAndSet(int32_t value, ChangeSerial serial, uint32_t setTime);
    bool convertAndSet(float value, ChangeSerial serial, uint32_t setTime);
    bool convertAndSet(bool value, ChangeSerial serial, uint32_t setTime);
    // A value of the field's own type.
    bool storeInt(int32_t value, ChangeSerial serial, uint32_t setTime) {
        return store(std::bit_cast<uint32_t>(value), value != intValue(), serial, setTime);
    }
    bool storeFloat(float value, ChangeSerial serial, uint32_t setTime) {
        return store(std::bit_cast<uint32_t>(value), !floatUnchanged(floatValue(), value), serial, setTime);
    }
    bool storeBool(bool value, ChangeSerial serial, uint32_t setTime) {
        return store(value ? 1u : 0u, value != boolValue(), serial, setTime);
    }
    bool store(uint32_t bits, bool differs, ChangeSerial serial, uint32_t setTime) {
        if (!versionMustMove(differs, setTime)) {
            return false;
        }
        bits_ = bits;
        moveVersion(serial);
        return true;
    }

    DecodedType type_;
    uint32_t bits_ = 0;  // the int, the float or the bool (0 or 1), as 4 bytes
};

}  // namespace vantrel

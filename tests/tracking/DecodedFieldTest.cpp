/*
 * Checks DecodedField, a typed value slot whose set(value, version, time) answers whether the
 * value moved. A first set, a change or a set after invalidation takes the new version. An equal
 * value keeps the old version and value but still takes the new time. The key, type and
 * source-rule tables of the decoded fields and of the aircraft-info fields are compared with lists
 * written out in id order. The last test checks that setFromSource reads each field's own
 * ModesData member under that field's own flag.
 */
#include "tracking/AircraftInfoField.h"
#include "tracking/DecodedField.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(DecodedFieldTest, FloatsWithinSinglePrecisionEpsilonKeepTheirVersion) {
    struct Case {
        float from;
        float to;
        bool moved;
    };
    const Case cases[] = {
        {100.0f, 100.00001f, false},                           // within one epsilon of 100
        {100.0f, 100.001f, true},    {0.0f, 0.000001f, true},  // relative to the larger magnitude: nothing is
                                                               // close to zero
        {0.0f, 0.0f, false},                                   // two zeros are equal
        {0.0f, -0.0f, false},        {-5.5f, -5.5f, false},   {-5.5f, 5.5f, true},
    };
    // Each case sets from at version 1, time 10, then sets to at version 2, time 20. moved is the
    // answer the second set must give.
    for (const Case& c : cases) {
        DecodedField field(DecodedType::Float);
        EXPECT_TRUE(field.set(c.from, 1, 10));
        EXPECT_EQ(field.set(c.to, 2, 20), c.moved) << c.from << " -> " << c.to;
        // An unchanged field must keep version 1, not take 2.
        EXPECT_EQ(field.version, c.moved ? 2u : 1u);
        // Exact float comparison: an unchanged field must hold the first value bit for bit, not
        // just one within epsilon of it.
        EXPECT_EQ(field.floatValue(), c.moved ? c.to : c.from);
        // The time follows every set, whether or not the value moved.
        EXPECT_EQ(field.time, 20u);
    }
}

TEST(DecodedFieldTest, SetFollowsTheVersionRuleForEveryType) {
    // A field built from an id takes its type from the spec table. Version 0 marks it as never
    // set.
    DecodedField number(DecodedFieldId::MCP);
    EXPECT_EQ(number.type(), DecodedType::Int);
    EXPECT_EQ(number.version, 0u);
    EXPECT_TRUE(number.set(int32_t{0}, 4, 0));  // never set: new version for the default value
    EXPECT_FALSE(number.set(int32_t{0}, 5, 0));
    EXPECT_TRUE(number.set(int32_t{-300}, 6, 0));
    EXPECT_EQ(number.intValue(), -300);
    // Marking the field invalidated at version 7 makes the next set count as a change even for the
    // equal value -300. That set clears invalidatedAt back to 0.
    number.invalidatedAt = 7;
    EXPECT_TRUE(number.set(int32_t{-300}, 8, 0));  // stale: a new version for the same value
    EXPECT_EQ(number.invalidatedAt, 0u);
    EXPECT_FALSE(number.isInvalidatedSince(0));

    DecodedField flag(DecodedFieldId::ALRT);
    EXPECT_EQ(flag.type(), DecodedType::Bool);
    // A fresh Bool field likewise treats its first false as a change. The second false does not
    // count; true does.
    EXPECT_TRUE(flag.set(false, 1, 0));
    EXPECT_FALSE(flag.set(false, 2, 0));
    EXPECT_TRUE(flag.set(true, 3, 0));
    EXPECT_TRUE(flag.boolValue());
}

// A value of another type is converted to the field's type.
TEST(DecodedFieldTest, ValuesOfAnotherTypeAreConverted) {
    // Float to Int drops the fraction, so 271.9 gives 271. -1e20 saturates at INT32_MIN rather
    // than overflowing. true gives 1. The set results are ignored here; only the conversion is
    // checked.
    DecodedField number(DecodedType::Int);
    number.set(271.9f, 1, 0);
    EXPECT_EQ(number.intValue(), 271);
    number.set(-1e20f, 2, 0);
    EXPECT_EQ(number.intValue(), INT32_MIN);
    number.set(true, 3, 0);
    EXPECT_EQ(number.intValue(), 1);

    // Int and Bool convert to the exact float: -45 gives -45.0, true gives 1.0.
    DecodedField real(DecodedType::Float);
    real.set(int32_t{-45}, 1, 0);
    EXPECT_EQ(real.floatValue(), -45.0f);
    real.set(true, 2, 0);
    EXPECT_EQ(real.floatValue(), 1.0f);

    // Bool takes any nonzero as true, so 2 gives true and 0.0 gives false.
    DecodedField flag(DecodedType::Bool);
    flag.set(int32_t{2}, 1, 0);
    EXPECT_TRUE(flag.boolValue());
    flag.set(0.0f, 2, 0);
    EXPECT_FALSE(flag.boolValue());
}

// Each id from 0 to decodedFieldCount - 1 must map to its key in the listed order. Ids outside
// that range give an empty key. Every spec is then checked for type and source rule. Four keys are
// Float, fourteen are Bool and the rest Int. TAS is Filtered, HDG Derived and every other key
// Copied.
TEST(DecodedFieldTest, KeyTableInIdOrder) {
    const std::vector<std::string> keys = {
        "CAT",  "CAT2",  "FS",   "CA",   "CF",    "DR",   "UM",   "NIC",  "NUCR", "MBIT", "QBIT", "GNSS",
        "VSRC", "AST",   "IAS",  "TAS",  "PA",    "ACAS", "ALRT", "SPI",  "IC",   "SSC",  "IFR",  "TS",
        "RI",   "CC",    "SL",   "IIS",  "PS",    "WD",   "WS",   "TEMP", "PRS",  "MCP",  "MCPS", "FMS",
        "QNH",  "FCU",   "RA",   "TR",   "HAE",   "HAB",  "MACH", "HDG",  "HRD",  "THDG", "TTRK", "AP",
        "VNAV", "AHOLD", "APPR", "TCAS", "TCASR", "TAT",  "VMI",  "HDA",  "HMI"};
    // ASSERT stops the test when the counts differ, so the indexing below cannot run past the
    // list.
    ASSERT_EQ(keys.size(), static_cast<size_t>(decodedFieldCount));
    for (int id = 0; id < decodedFieldCount; ++id) {
        EXPECT_EQ(decodedFieldKey(id), keys[static_cast<size_t>(id)]) << id;
    }
    EXPECT_EQ(decodedFieldKey(DecodedFieldId::HMI), "HMI");
    // 57 is one past the last id, so it falls outside the table, as -1 does.
    EXPECT_EQ(decodedFieldKey(57), "");
    EXPECT_EQ(decodedFieldKey(-1), "");

    const std::set<std::string> floats = {"TEMP", "RA", "TR", "HDG"};
    const std::set<std::string> bools = {"PA",  "ACAS", "ALRT", "SPI",  "SSC",   "TS",   "CC",
                                         "HAB", "HRD",  "AP",   "VNAV", "AHOLD", "APPR", "TCASR"};
    for (const DecodedFieldSpec& spec : decodedFieldSpecs()) {
        const std::string key(spec.key);
        const DecodedType expected = floats.count(key)  ? DecodedType::Float
                                     : bools.count(key) ? DecodedType::Bool
                                                        : DecodedType::Int;
        EXPECT_EQ(spec.type, expected) << key;
        const DecodedSourceRule rule = key == "TAS"   ? DecodedSourceRule::Filtered
                                       : key == "HDG" ? DecodedSourceRule::Derived
                                                      : DecodedSourceRule::Copied;
        EXPECT_EQ(spec.rule, rule) << key;
    }
}

// Same check for the aircraft-info table: each of its 22 indexes maps to its key, and 22 and -1
// give an empty key.
TEST(DecodedFieldTest, AircraftInfoKeysInFieldOrder) {
    const std::vector<std::string> keys = {"MC", "CY", "RG", "MF",  "ITC",  "TY",  "SN", "PN",
                                           "GN", "AC", "E",  "OS",  "RO",   "MW",  "YB", "UN",
                                           "UT", "IU", "OF", "SEE", "AURL", "SURL"};
    ASSERT_EQ(keys.size(), static_cast<size_t>(aircraftInfoFieldCount));
    for (int field = 0; field < aircraftInfoFieldCount; ++field) {
        EXPECT_EQ(aircraftInfoKey(field), keys[static_cast<size_t>(field)]) << field;
    }
    // The enum value must convert to the same index as "OF" has in the list.
    EXPECT_EQ(aircraftInfoKey(AircraftInfoField::OperatorFlagCode), "OF");
    EXPECT_EQ(aircraftInfoKey(22), "");
    EXPECT_EQ(aircraftInfoKey(-1), "");
}

// Every field reads its own decoded-record member under its own flag: each member gets a value no
// other member has, and the field must come out with exactly that value.
TEST(DecodedFieldTest, EveryFieldCopiesItsOwnSource) {
    struct Source {
        const char* key;
        ModesFlag flag;
        double value;  // as the field holds it: an int, a float or 0/1
    };
    ModesData data;
    int next = 1;
    // next starts at 1 and grows by one on each put. The first int is 1001 for cat and the next
    // 1002 for cat2. Doubles get 0.25 + n and bools the parity of n, so every int and double
    // member holds a value no other member has.
    auto putInt = [&](int32_t& member) { return member = 1000 + next++; };
    auto putDouble = [&](double& member) { return member = 0.25 + next++; };
    auto putBool = [&](bool& member) { return member = (next++ % 2) == 0; };
    // The vector is in id order, so its index is the field id. Some keys, such as IIS, WD, WS, PRS
    // and TCASR, read members and flags whose names differ from the key.
    const std::vector<Source> sources = {
        {"CAT", ModesFlag::CAT, double(putInt(data.cat))},
        {"CAT2", ModesFlag::CAT2, double(putInt(data.cat2))},
        {"FS", ModesFlag::FS, double(putInt(data.fs))},
        {"CA", ModesFlag::CA, double(putInt(data.ca))},
        {"CF", ModesFlag::CF, double(putInt(data.cf))},
        {"DR", ModesFlag::DR, double(putInt(data.dr))},
        {"UM", ModesFlag::UM, double(putInt(data.um))},
        {"NIC", ModesFlag::NIC, double(putInt(data.nic))},
        {"NUCR", ModesFlag::NUCR, double(putInt(data.nucr))},
        {"MBIT", ModesFlag::MBIT, double(putInt(data.mbit))},
        {"QBIT", ModesFlag::QBIT, double(putInt(data.qbit))},
        {"GNSS", ModesFlag::GNSS, double(putInt(data.gnss))},
        {"VSRC", ModesFlag::VSRC, double(putInt(data.vsrc))},
        {"AST", ModesFlag::AST, double(putInt(data.ast))},
        {"IAS", ModesFlag::IAS, double(putInt(data.ias))},
        {"TAS", ModesFlag::TAS, double(putInt(data.tas))},
        {"PA", ModesFlag::PA, double(putBool(data.pa))},
        {"ACAS", ModesFlag::ACAS, double(putBool(data.acas))},
        {"ALRT", ModesFlag::ALRT, double(putBool(data.alrt))},
        {"SPI", ModesFlag::SPI, double(putBool(data.spi))},
        {"IC", ModesFlag::IC, double(putInt(data.ic))},
        {"SSC", ModesFlag::SSC, double(putBool(data.ssc))},
        {"IFR", ModesFlag::IFR, double(putInt(data.ifr))},
        {"TS", ModesFlag::TS, double(putBool(data.ts))},
        {"RI", ModesFlag::RI, double(putInt(data.ri))},
        {"CC", ModesFlag::CC, double(putBool(data.cc))},
        {"SL", ModesFlag::SL, double(putInt(data.sl))},
        {"IIS", ModesFlag::IISI, double(putInt(data.iisi))},
        {"PS", ModesFlag::PS, double(putInt(data.ps))},
        {"WD", ModesFlag::WDIR, double(putInt(data.wdir))},
        {"WS", ModesFlag::WSPD, double(putInt(data.wspd))},
        {"TEMP", ModesFlag::TEMP, putDouble(data.temp)},
        {"PRS", ModesFlag::PRESSURE, double(putInt(data.pressure))},
        {"MCP", ModesFlag::MCP, double(putInt(data.mcp))},
        {"MCPS", ModesFlag::MCPS, double(putInt(data.mcps))},
        {"FMS", ModesFlag::FMS, double(putInt(data.fms))},
        {"QNH", ModesFlag::QNH, double(putInt(data.qnh))},
        {"FCU", ModesFlag::FCU, double(putInt(data.fcu))},
        {"RA", ModesFlag::RA, putDouble(data.ra)},
        {"TR", ModesFlag::TR, putDouble(data.tr)},
        {"HAE", ModesFlag::HAE, double(putInt(data.hae))},
        {"HAB", ModesFlag::HAB, double(putBool(data.hab))},
        {"MACH", ModesFlag::MACH, double(putInt(data.mach))},
        {"HDG", ModesFlag::HDG, putDouble(data.hdg)},
        {"HRD", ModesFlag::HRD, double(putBool(data.hrd))},
        {"THDG", ModesFlag::THDG, double(putInt(data.thdg))},
        {"TTRK", ModesFlag::TTRK, double(putInt(data.ttrk))},
        {"AP", ModesFlag::AP, double(putBool(data.ap))},
        {"VNAV", ModesFlag::VNAV, double(putBool(data.vnav))},
        {"AHOLD", ModesFlag::AHOLD, double(putBool(data.ahold))},
        {"APPR", ModesFlag::APPR, double(putBool(data.appr))},
        {"TCAS", ModesFlag::TCAS, double(putInt(data.tcas))},
        {"TCASR", ModesFlag::TCASRUN, double(putBool(data.tcasrun))},
        {"TAT", ModesFlag::TAT, double(putInt(data.tat))},
        {"VMI", ModesFlag::VMI, double(putInt(data.vmi))},
        {"HDA", ModesFlag::HDA, double(putInt(data.hda))},
        {"HMI", ModesFlag::HMI, double(putInt(data.hmi))},
    };
    // One source per field, or the loop below would index past the vector.
    ASSERT_EQ(sources.size(), static_cast<size_t>(decodedFieldCount));
    for (int id = 0; id < decodedFieldCount; ++id) {
        const Source& source = sources[static_cast<size_t>(id)];
        const DecodedFieldSpec& spec = decodedFieldSpec(static_cast<DecodedFieldId>(id));
        SCOPED_TRACE(source.key);
        EXPECT_EQ(spec.key, source.key);
        EXPECT_EQ(spec.source, source.flag);
        DecodedField field(static_cast<DecodedFieldId>(id));
        // A fresh field set at version 9, time 100 must count as a change and take version 9.
        EXPECT_TRUE(
            field.setFromSource(DecodedSource::of(static_cast<DecodedFieldId>(id), spec), data, 9, 100));
        EXPECT_EQ(field.version, 9u);
        // source.value is cast back to the field's type the way it was built. TEMP, for example,
        // stores 0.25 + n and is compared as a float.
        switch (field.type()) {
            case DecodedType::Int:
                EXPECT_EQ(field.intValue(), static_cast<int32_t>(source.value));
                break;
            case DecodedType::Float:
                EXPECT_EQ(field.floatValue(), static_cast<float>(source.value));
                break;
            case DecodedType::Bool:
                EXPECT_EQ(field.boolValue(), source.value != 0);
                break;
        }
    }
}

}  // namespace
}  // namespace vantrel

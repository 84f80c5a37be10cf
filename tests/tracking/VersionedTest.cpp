/*
 * Checks Versioned<T> and UntimedVersioned<T>, fields that stamp a change serial when set. Each
 * test puts a field into a chosen state by writing its public members (version, invalidatedAt,
 * time, value) directly, calls set or a query, and compares the result with a table row. The rule
 * throughout: set moves the version to the given serial only when the field was never set, was
 * marked stale, or gets a value that differs by operator==. The timed field also refreshes its
 * time on every set and answers age and staleness queries.
 */
#include "tracking/Versioned.h"

#include "tests/tracking/AllocationCount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vantrel {
namespace {

// One set on a field in a given state, and what it must leave.
TEST(VersionedTest, SetMovesTheVersionOnlyForANewOrStaleOrChangedValue) {
    // The state before the set (version, stale mark, value), the set itself (newValue, serial),
    // and what must follow (moved, versionAfter).
    struct Case {
        const char* what;
        ChangeSerial version;
        ChangeSerial invalidatedAt;
        uint32_t value;
        uint32_t newValue;
        ChangeSerial serial;
        bool moved;
        ChangeSerial versionAfter;
    };
    // A stale field, like row five, has a mark above 0 (here 4), so even the same value 5 takes
    // serial 7.
    const Case cases[] = {
        {"never set, zero", 0, VersionStamp::neverSet, 0, 0, 7, true, 7},
        {"never set, other value", 0, VersionStamp::neverSet, 0, 5, 7, true, 7},
        {"fresh, same value", 3, 0, 5, 5, 7, false, 3},
        {"fresh, other value", 3, 0, 5, 6, 7, true, 7},
        {"stale, same value", 3, 4, 5, 5, 7, true, 7},
        {"serial 0, other value: still never set", 3, 0, 5, 6, 0, true, 0},
        {"64-bit serial", 3, 0, 5, 6, ChangeSerial{1} << 40, true, ChangeSerial{1} << 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Versioned<uint32_t> field(c.value);
        // Written directly rather than through set, so that states such as stale or never set can
        // be built without a history of calls.
        field.version = c.version;
        field.invalidatedAt = c.invalidatedAt;
        // Time starts at 100 so that the 200 passed to set shows the refresh.
        field.time = 100;
        EXPECT_EQ(field.set(c.newValue, c.serial, 200), c.moved);
        EXPECT_EQ(field.value, c.newValue);
        EXPECT_EQ(field.version, c.versionAfter);
        EXPECT_EQ(field.time, 200u);  // refreshed in every case
        // A set that moves the version clears the stale mark to 0; with serial 0 the version stays
        // 0, so the field reads as never set and takes the neverSet mark again.
        const ChangeSerial invalidatedAfter = c.versionAfter == 0 ? VersionStamp::neverSet : 0;
        // A set that keeps the version leaves the stale mark untouched.
        EXPECT_EQ(field.invalidatedAt, c.moved ? invalidatedAfter : c.invalidatedAt);
    }
}

// The values that never age follow the same rule without a time or a stale mark.
TEST(VersionedTest, UntimedSetMovesTheVersionOnlyForANewOrChangedValue) {
    struct Case {
        const char* what;
        ChangeSerial version;
        float value;
        float newValue;
        ChangeSerial serial;
        bool moved;
        ChangeSerial versionAfter;
    };
    // NaN compares unequal to everything, itself included, so a NaN set always counts as a change.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"never set, zero", 0, 0, 0, 7, true, 7},
        {"never set, other value", 0, 0, 5, 7, true, 7},
        {"set, same value", 3, 5, 5, 7, false, 3},
        {"set, other value", 3, 5, 6, 7, true, 7},
        {"NaN never equals", 3, nan, nan, 7, true, 7},
        {"serial 0, other value: still never set", 3, 5, 6, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UntimedVersioned<float> field;
        field.value = c.value;
        field.version = c.version;
        EXPECT_EQ(field.set(c.newValue, c.serial), c.moved);
        EXPECT_EQ(field.version, c.versionAfter);
        // The change shows after the serial just below the new version, except for version 0,
        // which never counts as changed.
        EXPECT_EQ(field.changedAfter(c.versionAfter - 1), c.versionAfter != 0);
        EXPECT_FALSE(field.changedAfter(c.versionAfter));
    }
}

// Each set gives serial, then time, so set(100.0f, 2, 0) is a same-value set at serial 2 that
// returns false.
TEST(VersionedTest, FloatsCompareExactlyAndNaNNeverEquals) {
    Versioned<float> field;
    EXPECT_TRUE(field.set(100.0f, 1, 0));
    EXPECT_FALSE(field.set(100.0f, 2, 0));
    EXPECT_TRUE(field.set(100.00001f, 3, 0));  // no tolerance on record members
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both NaN sets move the version, so it ends at 5, the last serial.
    EXPECT_TRUE(field.set(nan, 4, 0));
    EXPECT_TRUE(field.set(nan, 5, 0));
    EXPECT_EQ(field.version, 5u);
    Versioned<bool> flag;
    EXPECT_TRUE(flag.set(false, 1, 0));  // never set: a new version even for the default
    EXPECT_FALSE(flag.set(false, 2, 0));
    EXPECT_TRUE(flag.set(true, 3, 0));
}

// Each row gives version, time, since and now; the age is now minus time and is checked only when
// now is not 0.
TEST(VersionedTest, IsValidNeedsAVersionAboveSinceAndAnAgeBelow31Seconds) {
    struct Case {
        ChangeSerial version;
        uint32_t time;
        ChangeSerial since;
        uint32_t now;
        bool valid;
    };
    const Case cases[] = {
        {0, 1000, 0, 0, false},     // never set
        {5, 1000, 5, 0, false},     // not changed after since
        {6, 1000, 5, 0, true},      // now 0: no age test
        {6, 0, 5, 0, true},         // whatever the time
        {6, 970, 5, 1000, true},    // age 30
        {6, 969, 5, 1000, false},   // age 31
        {6, 1001, 5, 1000, false},  // set after now counts as old
        {ChangeSerial{1} << 33, 1000, (ChangeSerial{1} << 33) - 1, 1000, true},
    };
    for (const Case& c : cases) {
        Versioned<uint32_t> field;
        field.version = c.version;
        field.time = c.time;
        EXPECT_EQ(field.isValid(c.since, c.now), c.valid)
            << c.version << " " << c.time << " " << c.since << " " << c.now;
    }
}

// A stale field counts as invalidated for every serial up to and including its invalidatedAt (8
// here) and not above it.
TEST(VersionedTest, IsInvalidatedSinceHoldsFromTheStampingSerialDown) {
    Versioned<float> field;
    EXPECT_FALSE(field.isInvalidatedSince(0));  // never set
    EXPECT_TRUE(field.set(0.0f, 5, 0));
    EXPECT_FALSE(field.isInvalidatedSince(0));  // not stale
    field.invalidatedAt = 8;
    EXPECT_TRUE(field.isInvalidatedSince(0));
    EXPECT_TRUE(field.isInvalidatedSince(8));
    EXPECT_FALSE(field.isInvalidatedSince(9));
    // The stale mark is dropped by the set that moves the version, even to the same value 0.0f.
    EXPECT_TRUE(field.set(0.0f, 10, 0));  // a stale field takes a new version and is fresh again
    EXPECT_FALSE(field.isInvalidatedSince(0));
}

TEST(VersionedTest, TextsCompareByContentAndAnUnchangedTextIsNotCopied) {
    Versioned<std::string> field;
    // A 100-character string is held in heap storage by common standard libraries, so an
    // allocation or a new buffer would show if the text were copied.
    const std::string longText(100, 'x');  // beyond the inline capacity of a string
    EXPECT_TRUE(field.set(longText, 1, 0));
    const char* storage = field.value.data();
    const std::string sameContent(longText);
    {
        // Counts allocations only within this block, around the single same-content set.
        test::AllocationScope allocations;
        EXPECT_FALSE(field.set(sameContent, 2, 5));
        EXPECT_EQ(allocations.made(), 0u);
    }
    EXPECT_EQ(field.value.data(), storage);
    EXPECT_EQ(field.version, 1u);
    // The unchanged value still refreshes the time to 5 while the version stays 1.
    EXPECT_EQ(field.time, 5u);
    EXPECT_TRUE(field.set("KLM1023", 3, 0));
    EXPECT_EQ(field.value, "KLM1023");
    // The empty string differs from "KLM1023", so it is a change like any other.
    EXPECT_TRUE(field.set("", 4, 0));
    EXPECT_EQ(field.value, "");
}

}  // namespace
}  // namespace vantrel

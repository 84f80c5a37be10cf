/*
 * Tests DuplicateFilter::check, which passes or drops a frame whose address differs from a heard
 * aircraft's only in the lowest bit. The drop turns on how many frames each address has sent and
 * whether a field present in both frames is equal. Also covers the threshold switch, ageing via
 * flush and the cap on records.
 */
#include "pipeline/DuplicateFilter.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Twin addresses differ only in bit 0: 0x4840D6 ^ 1 gives 0x4840D7.
constexpr uint32_t aircraft = 0x4840D6;
constexpr uint32_t twin = aircraft ^ 1;

// A null callsign or a negative squawk leaves that field out of the frame.
struct Fields {
    const char* callsign = nullptr;
    int squawk = -1;
};

ModesData frame(uint32_t df, uint32_t icao, uint32_t time, Fields fields = {}) {
    ModesData d;
    d.df = df;
    d.icao = icao;
    d.receiveTime = time;
    if (fields.callsign) {
        d.setCallsign(fields.callsign);
    }
    // Only a non-negative squawk sets the SQUAWK flag, so the default -1 gives a frame with no
    // squawk at all.
    if (fields.squawk >= 0) {
        d.squawk = static_cast<uint32_t>(fields.squawk);
        d.set(ModesFlag::SQUAWK);
    }
    return d;
}

TEST(DuplicateFilterTest, TwinWithFewerOrEqualFramesAndACommonFieldIsDropped) {
    DuplicateFilter filter;
    filter.setThreshold(5);
    const Fields squawk1200{nullptr, 0x1200};
    EXPECT_TRUE(filter.check(frame(5, aircraft, 100, squawk1200)));
    EXPECT_TRUE(filter.check(frame(5, aircraft, 100, squawk1200)));
    // The twin: 1 frame against 2.
    EXPECT_FALSE(filter.check(frame(5, twin, 101, squawk1200)));
    EXPECT_TRUE(filter.check(frame(5, aircraft, 101, squawk1200)));
    EXPECT_FALSE(filter.check(frame(21, twin, 101)));  // 2 against 3: still the lesser
    EXPECT_FALSE(filter.check(frame(21, twin, 102)));  // 3 against 3: an equal count drops the frame checked
    EXPECT_TRUE(filter.check(frame(21, twin, 102)));   // 4 against 3
}

TEST(DuplicateFilterTest, TwinsAreKeptUnlessACommonFieldIsEqual) {
    struct Case {
        const char* what;
        Fields first;
        Fields second;
        bool twinAccepted;
    };
    // Only a field present in both frames and equal makes the twin a duplicate; a field absent on
    // either side never counts.
    const Case cases[] = {
        {"all common fields differ", {"KLM1023", 0x1200}, {"KLM1024", 0x1201}, true},
        {"no common field", {"KLM1023", -1}, {nullptr, 0x1200}, true},
        {"same callsign, other squawk", {"KLM1023", 0x1200}, {"KLM1023", 0x7000}, false},
        {"same squawk, no callsign on the twin", {"KLM1023", 0x1200}, {nullptr, 0x1200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DuplicateFilter filter;
        filter.setThreshold(1);
        ASSERT_TRUE(filter.check(frame(20, aircraft, 100, c.first)));
        // Two frames from the aircraft give it the larger count, so the twin's frame is judged by
        // its fields alone.
        ASSERT_TRUE(filter.check(frame(20, aircraft, 100, c.first)));
        EXPECT_EQ(filter.check(frame(20, twin, 100, c.second)), c.twinAccepted);
    }
}

TEST(DuplicateFilterTest, ExtendedSquittersAndASwitchedOffFilterAlwaysPass) {
    DuplicateFilter filter;
    // With no threshold set, every frame passes and no record is kept.
    EXPECT_TRUE(filter.check(frame(5, aircraft, 100, {nullptr, 0x1200})));
    EXPECT_TRUE(filter.check(frame(5, twin, 100, {nullptr, 0x1200})));
    EXPECT_EQ(filter.recordCount(), 0u);

    filter.setThreshold(1);
    filter.check(frame(5, aircraft, 100, {nullptr, 0x1200}));
    filter.check(frame(5, aircraft, 100, {nullptr, 0x1200}));
    // The DF 17 frame from the twin passes despite the shared record, and adds no record, so the
    // count stays 1.
    EXPECT_TRUE(filter.check(frame(17, twin, 100, {"KLM1023", -1})));
    EXPECT_EQ(filter.recordCount(), 1u);
}

TEST(DuplicateFilterTest, RecordIdlePastTheMaximumAgeIsFlushedWhateverItsCount) {
    DuplicateFilter filter;
    filter.setThreshold(3);
    for (int i = 0; i < 10; ++i) {  // well past the threshold
        filter.check(frame(5, aircraft, 1000, {nullptr, 0x1200}));
    }
    filter.check(frame(5, 0x3C6444, 1000));
    // The second aircraft is heard every 10 s, so its last frame is no older than maxAge at the
    // flush.
    for (uint32_t t = 1010; t <= 1000 + DuplicateFilter::maxAge; t += 10) {  // heard all along
        filter.check(frame(4, 0x3C6444, t));
    }
    EXPECT_EQ(filter.recordCount(), 2u);
    filter.flush(1000 + DuplicateFilter::maxAge + 1);
    EXPECT_EQ(filter.recordCount(), 1u) << "the idle record goes, the one heard all along stays";

    // The stale record no longer makes the live twin look like a duplicate.
    EXPECT_TRUE(filter.check(frame(5, twin, 1062, {nullptr, 0x1200})));
}

TEST(DuplicateFilterTest, RecordsAreBounded) {
    DuplicateFilter filter;
    filter.setThreshold(1);
    // Addresses step by 2, so each is even and its odd twin is never sent; every frame passes, and
    // the table stops at maxRecords.
    for (uint32_t a = 0; a < DuplicateFilter::maxRecords + 100; ++a) {
        EXPECT_TRUE(filter.check(frame(4, 0x100000 + 2 * a, 1000)));
    }
    EXPECT_EQ(filter.recordCount(), DuplicateFilter::maxRecords);
}

}  // namespace
}  // namespace vantrel

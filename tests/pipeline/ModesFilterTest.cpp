#include "pipeline/ModesFilter.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantrel {
namespace {

constexpr uint32_t dutch = 0x4840D6;    // inside a country block
constexpr uint32_t nowhere = 0x000001;  // outside every country block

// The record that the dispatcher's gate hands to the filter.
ModesData frame(uint32_t df, uint32_t icao, uint32_t time, uint32_t parity = 0) {
    ModesData d;
    d.df = df;
    d.icao = icao;
    d.receiveTime = time;
    if (df == 11 || df == 17 || df == 18 || df == 19) {
        d.parity = parity;
        d.set(ModesFlag::ANNOUNCED);
    }
    return d;
}

struct Step {
    uint32_t df;
    uint32_t icao;
    uint32_t time;
    bool accepted;
    uint32_t parity = 0;
};

struct Timeline {
    const char* name;
    ModesFilterSettings settings;
    std::vector<Step> steps;
};

ModesFilterSettings with(std::function<void(ModesFilterSettings&)> change) {
    ModesFilterSettings s;
    change(s);
    return s;
}

class ModesFilterTimeline : public testing::TestWithParam<Timeline> {};

TEST_P(ModesFilterTimeline, AcceptsAndRefusesInOrder) {
    boost::asio::io_context io;
    ModesFilter filter(io);
    filter.configure(GetParam().settings);
    int index = 0;
    for (const Step& step : GetParam().steps) {
        EXPECT_EQ(filter.filter(frame(step.df, step.icao, step.time, step.parity)), step.accepted)
            << "step " << index << ": DF" << step.df << " at " << step.time;
        ++index;
    }
}

const auto adsb2of10 = with([](auto& s) { s.adsbCount = 2, s.adsbWindow = 10; });

INSTANTIATE_TEST_SUITE_P(
    Timelines, ModesFilterTimeline,
    testing::Values(
        Timeline{"validAdsb2of10",
                 adsb2of10,
                 {{17, dutch, 1000, false},
                  {17, dutch, 1009, true},
                  {17, dutch, 1010, true},
                  {11, dutch, 1011, true}}},
        Timeline{"validAdsbWindowPassesBetweenFrames",
                 adsb2of10,
                 {{17, dutch, 1000, false}, {17, dutch, 1011, false}, {17, dutch, 1015, true}}},
        Timeline{"validAdsbCountOfOneAcceptsTheFirstFrame",
                 with([](auto& s) { s.adsbCount = 1; }),
                 {{17, dutch, 1000, true}}},
        Timeline{"dirtyParityIsRefusedAndNotCounted",
                 adsb2of10,
                 {{17, dutch, 1000, false, 0x123}, {17, dutch, 1001, false}, {17, dutch, 1002, true}}},
        Timeline{"frameOlderThanOneCountedIsRefused",
                 with([](auto& s) { s.adsbCount = 3, s.adsbWindow = 10; }),
                 {{17, dutch, 1005, false},
                  {17, dutch, 1004, false},
                  {17, dutch, 1006, false},
                  {17, dutch, 1007, true}}},
        Timeline{"validModes0TakesAddressParityFramesOfTrackedAircraftOnly",
                 with([](auto& s) { s.adsbCount = 2, s.adsbWindow = 10, s.expire = 20; }),
                 {{4, dutch, 1000, false},
                  {17, dutch, 1000, false},
                  {17, dutch, 1001, true},
                  {4, dutch, 1010, true},
                  {20, dutch, 1029, true},
                  {21, dutch, 1049, false},
                  {5, dutch ^ 0x10, 1030, false}}},
        Timeline{"validModesCountsAddressParityFrames",
                 with([](auto& s) { s.modesCount = 3, s.modesWindow = 5; }),
                 {{4, dutch, 1000, false},
                  {20, dutch, 1001, false},
                  {5, dutch, 1002, true},
                  {0, dutch, 1003, true}}},
        Timeline{"dirtyDf11CountsForAnAnnouncedAddress",
                 adsb2of10,
                 {{11, dutch, 1000, false, 0x15}, {11, dutch, 1001, true, 0x15}}},
        Timeline{"noCountryAddressIsRefusedByDefault",
                 with([](auto& s) { s.adsbCount = 1; }),
                 {{17, nowhere, 1000, false}, {17, nowhere, 1001, false}, {17, dutch, 1002, true}}},
        Timeline{"noCountryAddressIsCountedWithFilterNocountry",
                 with([](auto& s) { s.adsbCount = 2, s.rejectNoCountry = false; }),
                 {{17, nowhere, 1000, false}, {17, nowhere, 1001, true}}},
        Timeline{"otherDownlinkFormatsAreRefused",
                 with([](auto& s) { s.adsbCount = 1; }),
                 {{17, dutch, 1000, true}, {1, dutch, 1000, false}, {25, dutch, 1000, false}}}),
    [](const testing::TestParamInfo<Timeline>& info) { return std::string(info.param.name); });

class ModesFilterPurgeTest : public testing::Test {
  protected:
    void runTicks() {
        io.restart();
        io.run_for(std::chrono::milliseconds(30));
    }

    boost::asio::io_context io;
    uint32_t now = 1000;
    ModesFilter filter{io, [this] { return now; }, std::chrono::milliseconds(1)};
};

TEST_F(ModesFilterPurgeTest, TimerDropsEntriesAtTheirExpiryOnTheSystemClock) {
    filter.configure(with([](auto& s) { s.adsbCount = 2, s.adsbWindow = 10, s.expire = 20; }));
    filter.start();
    ASSERT_TRUE(!filter.filter(frame(17, dutch, 1000)) && filter.filter(frame(17, dutch, 1001)));
    ASSERT_FALSE(filter.filter(frame(17, dutch + 2, 1001)));
    EXPECT_EQ(filter.trackedCount(), 1u);
    EXPECT_EQ(filter.candidateCount(), 1u);

    now = 1011;  // the candidate is 10 s old: kept until window + 1
    runTicks();
    EXPECT_EQ(filter.candidateCount(), 1u);
    now = 1012;
    runTicks();
    EXPECT_EQ(filter.candidateCount(), 0u);
    EXPECT_EQ(filter.trackedCount(), 1u);

    // The clock jumps far ahead: the purge follows it at the next tick instead of creeping up.
    now = 500000;
    runTicks();
    EXPECT_EQ(filter.trackedCount(), 0u);
    filter.stop();
}

TEST_F(ModesFilterPurgeTest, StopEndsTheTicks) {
    filter.configure(with([](auto& s) { s.adsbCount = 1; }));
    filter.start();
    ASSERT_TRUE(filter.filter(frame(17, dutch, 1000)));
    filter.stop();
    now = 500000;
    runTicks();
    EXPECT_EQ(filter.trackedCount(), 1u);
    EXPECT_TRUE(io.stopped()) << "no timer left on the loop";
}

TEST_F(ModesFilterPurgeTest, MadeUpAddressesCannotGrowTheTablesWithoutBound) {
    filter.configure(with([](auto& s) { s.adsbCount = 2, s.rejectNoCountry = false; }));
    const uint32_t total = ModesFilter::maxEntriesPerTable + 1000;
    for (uint32_t a = 0; a < total; ++a) {
        filter.filter(frame(17, 0x100000 + a, 1000));
    }
    EXPECT_EQ(filter.candidateCount(), ModesFilter::maxEntriesPerTable);
    // A known candidate still counts; a new one is refused until the purge makes room.
    EXPECT_TRUE(filter.filter(frame(17, 0x100000, 1001)));
    EXPECT_FALSE(filter.filter(frame(17, 0x100000 + total, 1001)));
    filter.purge(1000 + 61 + 1);
    EXPECT_EQ(filter.candidateCount(), 0u);
}

}  // namespace
}  // namespace vantrel

#include "pipeline/ModesFilter.h"

#include "core/CountryTable.h"
#include "tests/support/frames/LogCapture.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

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

// The tick is already due when the stop comes: its completion was queued before the stop, so
// the cancel cannot take it back and it arrives without an error. It must not arm the next tick.
TEST_F(ModesFilterPurgeTest, AStopWhileTheTickIsDueEndsTheTicks) {
    ModesFilter due{io, [this] { return now; }, std::chrono::milliseconds(0)};
    due.start();
    boost::asio::post(io, [&due] { due.stop(); });
    io.restart();
    io.run_for(std::chrono::seconds(1));
    EXPECT_TRUE(io.stopped()) << "no timer left on the loop";
}

// A flood of made-up addresses can neither grow the tables nor keep real aircraft out: a full
// table drops the candidate heard least recently for each new address. 100,000 random addresses
// (clean squitters, each in a country block, about 1,100 a second) flood in; 30 real aircraft
// start once the table is full, and the flood goes on beside them. Every real aircraft is
// tracked from its sixth frame; the pressure is logged once.
TEST_F(ModesFilterPurgeTest, AFloodOfMadeUpAddressesCannotKeepRealAircraftOut) {
    test::LogCapture log;
    filter.configure(ModesFilterSettings{});  // 6 frames within 60 s
    std::mt19937 random(28);
    const auto madeUpAddress = [&] {
        while (true) {
            const uint32_t address = random() & 0xFFFFFF;
            if (findCountryBlock(address) != nullptr) {
                return address;
            }
        }
    };
    const uint32_t floodSize = 100000;
    const uint32_t realStart = 70000;  // the table is full by then
    std::vector<uint32_t> real;
    for (uint32_t i = 0; i < 30; ++i) {
        real.push_back(madeUpAddress());
    }
    std::map<uint32_t, int> framesSent;
    std::map<uint32_t, int> firstAccepted;
    size_t nextReal = 0;
    for (uint32_t i = 0; i < floodSize; ++i) {
        const uint32_t time = 1000 + i / 1100;
        filter.filter(frame(17, madeUpAddress(), time));
        ASSERT_LE(filter.candidateCount(), ModesFilter::maxEntriesPerTable);
        if (i >= realStart && i % 100 == 0) {  // each aircraft every 3,000 flood frames
            const uint32_t address = real[nextReal++ % real.size()];
            const int sent = ++framesSent[address];
            if (filter.filter(frame(17, address, time)) && firstAccepted.count(address) == 0) {
                firstAccepted[address] = sent;
            }
        }
    }
    ASSERT_EQ(firstAccepted.size(), real.size());
    for (const auto& [address, sent] : firstAccepted) {
        EXPECT_EQ(sent, 6) << std::hex << address;
        EXPECT_GE(framesSent[address], 10);
    }
    const std::string pressure =
        "ModesFilter: address table full (65536 entries): the entry heard least "
        "recently makes room for each new address";
    EXPECT_EQ(log.count(pressure), 1u);

    filter.purge(1000 + floodSize / 1100 + 61 + 1);
    EXPECT_EQ(filter.candidateCount(), 0u);
}

}  // namespace
}  // namespace vantrel

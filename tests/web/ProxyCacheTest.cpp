// ProxyCache: lazy expiry at most every 30 seconds, fixed and sliding times to live, a clock
// that steps back, and the bounds with the oldest entry dropped first.
#include "web/ProxyCache.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

class ProxyCacheTest : public ::testing::Test {
  protected:
    uint32_t now = 1000000;
    ProxyCache cache{[this] { return now; }};
};

TEST_F(ProxyCacheTest, AnEntryGoesAtThePurgeOnceItsTimeHasPassed) {
    cache.put("AIRPORTEGLL", "metar", 600, false);
    now += 599;
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "metar");  // purged here, kept
    now += 20;
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "metar");  // past its time, but no purge within 30 s
    now += 10;
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "");
    EXPECT_EQ(cache.size(), 0u);

    ProxyCache exact([this] { return now; });
    exact.put("k", "v", 600, false);
    now += 600;
    EXPECT_EQ(exact.get("k"), "");
}

TEST_F(ProxyCacheTest, ReadsRenewOnlySlidingEntriesWithABody) {
    cache.put("EGLL", "{\"airport\":1}", 21600, true);
    cache.put("AIRPORTEGLL", "metar", 600, false);
    cache.put("EMPTY", "", 21600, true);
    for (int read = 0; read < 10; ++read) {
        now += 21599;
        EXPECT_EQ(cache.get("EGLL"), "{\"airport\":1}") << read;
        cache.get("EMPTY");
    }
    EXPECT_EQ(cache.get("AIRPORTEGLL"), "");
    EXPECT_EQ(cache.size(), 1u);  // the empty one was not renewed by its reads
}

TEST_F(ProxyCacheTest, APutReplacesTheEntryAndRestartsItsTime) {
    cache.put("q", "first", 21600, true);
    now += 500;
    cache.put("q", "second", 600, false);
    now += 599;
    EXPECT_EQ(cache.get("q"), "second");
    now += 30;
    EXPECT_EQ(cache.get("q"), "");  // no longer sliding: the reads did not keep it
}

TEST_F(ProxyCacheTest, AClockSteppingBackPurgesAtOnce) {
    cache.put("old", "a", 600, false);
    now += 100;
    cache.put("new", "b", 600, false);
    now -= 50;  // behind the last purge and behind "new"
    EXPECT_EQ(cache.get("old"), "a");
    EXPECT_EQ(cache.get("new"), "");
}

TEST_F(ProxyCacheTest, KeepsTenThousandEntriesDroppingTheOldestFirst) {
    for (int i = 0; i <= 10000; ++i) {
        cache.put("key" + std::to_string(i), "x", 600, false);
    }
    EXPECT_EQ(cache.size(), 10000u);
    EXPECT_EQ(cache.get("key0"), "");
    EXPECT_EQ(cache.get("key1"), "x");
    EXPECT_EQ(cache.get("key10000"), "x");
}

TEST_F(ProxyCacheTest, KeepsItsBytesWithinTheBoundAndASlidingReadCountsAsNew) {
    ProxyCache small([this] { return now; }, ProxyCache::defaultMaxEntries, 30);
    small.put("a", std::string(9, 'a'), 21600, true);
    small.put("b", std::string(9, 'b'), 21600, true);
    small.put("c", std::string(9, 'c'), 600, false);
    EXPECT_EQ(small.bytes(), 30u);
    EXPECT_FALSE(small.get("a").empty());  // a is now the newest
    small.put("d", "d", 600, false);
    EXPECT_EQ(small.get("b"), "");
    EXPECT_EQ(small.get("a"), std::string(9, 'a'));
    EXPECT_EQ(small.bytes(), 22u);
    small.put("a", std::string(40, 'a'), 21600, true);  // alone larger than the bound
    EXPECT_EQ(small.size(), 0u);
    EXPECT_EQ(small.bytes(), 0u);

    EXPECT_EQ(ProxyCache::defaultMaxEntries, 10000u);
    EXPECT_EQ(ProxyCache::defaultMaxBytes, 64u * 1024 * 1024);
}

}  // namespace
}  // namespace vantrel

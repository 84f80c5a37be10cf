#include "tracking/ValueFilter.h"

#include <boost/accumulators/accumulators.hpp>
#include <boost/accumulators/statistics/rolling_mean.hpp>
#include <boost/accumulators/statistics/stats.hpp>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vantrel {
namespace {

// Feeds values; answers which were accepted.
template <typename T>
std::vector<bool> feed(ValueFilter<T>& filter, const std::vector<T>& values) {
    std::vector<bool> accepted;
    for (const T v : values) {
        accepted.push_back(filter.accept(v));
    }
    return accepted;
}

TEST(ValueFilterTest, WarmUpAcceptsTheFirstTenWhateverTheyAre) {
    ValueFilter<int> filter(40);
    const std::vector<int> wild = {0, 500, -300, 7, 1000, 3, 9, -50, 250, 100};
    EXPECT_EQ(feed(filter, wild), std::vector<bool>(10, true));
    EXPECT_EQ(filter.lastAccepted(), 100);
}

TEST(ValueFilterTest, AfterWarmUpValuesFarFromTheMeanAreRejectedButMoveIt) {
    struct Case {
        const char* what;
        int threshold;
        std::vector<int> values;  // ten warm-up values of mean 100, then the tested ones
        std::vector<bool> accepted;
        int lastAccepted;
    };
    const std::vector<int> warm(10, 100);
    auto with = [&](std::vector<int> tail) {
        std::vector<int> all = warm;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };
    const Case cases[] = {
        {"41 away: rejected", 40, with({141}), {false}, 100},
        {"exactly the threshold: accepted", 40, with({140}), {true}, 140},
        {"41 below: rejected", 40, with({59}), {false}, 100},
        {"40 below: accepted", 40, with({60}), {true}, 60},
        // Rejected values still enter the window: the mean climbs until 200 gets in
        // (means before each: 100, 110, 120, 130, 140, 150, 160).
        {"a lasting change gets in",
         40,
         with({200, 200, 200, 200, 200, 200, 200}),
         {false, false, false, false, false, false, true},
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueFilter<int> filter(c.threshold);
        std::vector<bool> accepted = feed(filter, c.values);
        accepted.erase(accepted.begin(), accepted.begin() + 10);
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(filter.lastAccepted(), c.lastAccepted);
    }
}

TEST(ValueFilterTest, IntFilterCutsTheMeanTowardZero) {
    // Ten values of mean 10.9 (or -10.9): an int filter compares with 10 (or -10), a double
    // filter with the mean itself. Each case starts from a fresh filter with threshold 10.
    struct Case {
        int sign;
        int value;
        bool intAccepted;
        bool doubleAccepted;
    };
    const Case cases[] = {
        {1, 20, true, true},    // 10 and 9.1 away
        {1, 21, false, false},  // 11 and 10.1 away
        {1, 0, true, false},    // 10 and 10.9 away
        {-1, 0, true, false},   // toward zero: -10, not -11
        {-1, -20, true, true},  // 10 and 9.1 away
        {-1, -21, false, false},
    };
    for (const Case& c : cases) {
        std::vector<int> warm(10, 11 * c.sign);
        warm[0] = 10 * c.sign;
        ValueFilter<int> ints(10);
        feed(ints, warm);
        EXPECT_EQ(ints.accept(c.value), c.intAccepted) << c.sign << " " << c.value;
        ValueFilter<double> doubles(10.0);
        feed(doubles, std::vector<double>(warm.begin(), warm.end()));
        EXPECT_EQ(doubles.accept(c.value), c.doubleAccepted) << c.sign << " " << c.value;
    }
}

TEST(ValueFilterTest, AnglesAreNotWrapped) {
    ValueFilter<double> filter(10.0);
    feed(filter, std::vector<double>{1.0, 2.0, 3.0, 2.0, 1.5, 2.5, 2.0, 1.0, 3.0, 2.0});
    EXPECT_FALSE(filter.accept(358.0));  // 356 from the mean of about 2
    EXPECT_DOUBLE_EQ(filter.lastAccepted(), 2.0);
}

TEST(ValueFilterTest, InitStartsOverWithAStartValueAndThreshold) {
    ValueFilter<double> filter;
    EXPECT_DOUBLE_EQ(filter.threshold(), 10.0);
    feed(filter, std::vector<double>(12, 50.0));
    filter.init(7.0, 20.0);
    EXPECT_DOUBLE_EQ(filter.lastAccepted(), 7.0);
    EXPECT_DOUBLE_EQ(filter.threshold(), 20.0);
    EXPECT_DOUBLE_EQ(filter.mean(), 0.0);
    // A new warm-up: ten values pass whatever they are, and the mean is theirs alone.
    EXPECT_EQ(feed(filter, std::vector<double>(10, 300.0)), std::vector<bool>(10, true));
    EXPECT_DOUBLE_EQ(filter.mean(), 300.0);
    EXPECT_FALSE(filter.accept(321.0));
}

// The window is the immediate rolling mean of Boost.Accumulators over 10 values: the same sums in
// the same order, so the means agree exactly, as doubles and as ints.
template <typename T>
void expectSameMeanAsAccumulators(const std::vector<T>& values) {
    namespace acc = boost::accumulators;
    acc::accumulator_set<T, acc::stats<acc::tag::immediate_rolling_mean>> reference(
        acc::tag::rolling_window::window_size = 10);
    ValueFilter<T> filter(T{5});
    for (const T v : values) {
        filter.accept(v);
        reference(v);
        ASSERT_EQ(filter.mean(), acc::rolling_mean(reference)) << v;
    }
}

TEST(ValueFilterTest, RollingMeanMatchesBoostAccumulators) {
    std::mt19937 random(17);
    std::uniform_real_distribution<double> heading(0.0, 360.0);
    std::uniform_int_distribution<int> speed(-50, 600);
    std::vector<double> doubles;
    std::vector<int> ints;
    for (int i = 0; i < 500; ++i) {
        doubles.push_back(heading(random));
        ints.push_back(speed(random));
    }
    expectSameMeanAsAccumulators(doubles);
    expectSameMeanAsAccumulators(ints);
}

}  // namespace
}  // namespace vantrel

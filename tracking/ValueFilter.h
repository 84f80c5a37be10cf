// ValueFilter: the outlier filter that smooths noisy decoded values (heading, true airspeed,
// track). The first values pass unchecked; after the warm-up a value farther from the rolling
// mean of the last 10 values than the threshold is rejected, and users read the last accepted
// value. Angles are filtered as plain numbers (no wrap at 0/360). Used with int and double; each
// filter belongs to one record and is used under the lock that guards that record.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vantrel {

template <typename T>
class ValueFilter {
    static_assert(std::is_same_v<T, int> || std::is_same_v<T, double>, "ValueFilter is for int and double");

  public:
    static constexpr int window = 10;
    static constexpr int warmUp = 10;  // first values accepted without a test

    explicit ValueFilter(T threshold = T{10}) : threshold_(threshold) {}

    // Starts over: an empty window, no value taken, start as the last accepted value.
    void init(T start, T threshold) { *this = ValueFilter(start, threshold); }

    // True when value was accepted (it is then lastAccepted()). A rejected value still enters the
    // window, so a lasting change moves the mean until it is accepted.
    bool accept(T value) {
        if (count_ < warmUp) {
            ++count_;
            push(value);
            lastAccepted_ = value;
            return true;
        }
        // The mean before this value, cut toward zero for an int filter.
        const double mean = std::is_same_v<T, int> ? std::trunc(mean_) : mean_;
        push(value);
        if (std::fabs(static_cast<double>(value) - mean) > static_cast<double>(threshold_)) {
            return false;
        }
        lastAccepted_ = value;
        return true;
    }

    T lastAccepted() const { return lastAccepted_; }
    T threshold() const { return threshold_; }
    // The rolling mean of the values in the window (0 while it is empty).
    double mean() const { return mean_; }

  private:
    ValueFilter(T start, T threshold) : lastAccepted_(start), threshold_(threshold) {}

    // The immediate rolling mean: while the window fills, mean += (v - mean) / n; once full,
    // mean += (v - oldest) / window, the difference of int values taken as an int.
    void push(T value) {
        if (size_ < window) {
            ++size_;
            mean_ += (static_cast<double>(value) - mean_) / size_;
        } else {
            const T oldest = values_[next_];
            if constexpr (std::is_same_v<T, int>) {
                mean_ += static_cast<double>(static_cast<int64_t>(value) - oldest) / window;
            } else {
                mean_ += (value - oldest) / window;
            }
        }
        values_[next_] = value;
        next_ = (next_ + 1) % window;
    }

    std::array<T, window> values_{};
    int size_ = 0;  // values in the window
    int next_ = 0;  // slot of the next value, which holds the oldest once the window is full
    double mean_ = 0;
    T lastAccepted_{};
    T threshold_;
    int count_ = 0;  // values taken during the warm-up
};

}  // namespace vantrel

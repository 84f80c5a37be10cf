/*
 * Keeps the span counts in step as records change, arrive and leave, and sums them from the newest
 * back into bounds for a poll; spanOf finds a serial's span for each move and removal.
 */
#include "tracking/ChangeCounts.h"

#include <algorithm>

namespace vantrel {

ChangeCounts::Span& ChangeCounts::spanOf(ChangeSerial serial) {
    // Mostly the second before: records that talk change every second.
    Span& before = spans_[spans_.size() - 2];
    if (serial >= before.start) {
        return serial >= spans_.back().start ? spans_.back() : before;
    }
    // The first span starts at 0, so upper_bound never returns begin and prev stays valid.
    const auto after =
        std::upper_bound(spans_.begin(), spans_.end(), serial,
                         [](ChangeSerial value, const Span& span) { return value < span.start; });
    return *std::prev(after);
}

void ChangeCounts::moveToNewest(ChangeSerial from) {
    if (from != 0) {
        --spanOf(from).count;
    } else {
        ++records_;
    }
    ++spans_.back().count;
}

// An empty newest span just moves its start forward instead of adding a span; raising newestStart_
// makes changed skip records already counted in this second.
void ChangeCounts::newSecond(ChangeSerial serial) {
    if (spans_.back().count == 0) {
        spans_.back().start = serial;
    } else {
        spans_.push_back({serial, 0});
        if (spans_.size() > maxSpans) {
            join();
        }
    }
    newestStart_ = serial;
}

void ChangeCounts::removed(ChangeSerial at) {
    --spanOf(at).count;
    --records_;
}

void ChangeCounts::clear() {
    spans_ = {{0, 0}, {newestStart_, 0}};
    records_ = 0;
}

void ChangeCounts::join() {
    // With 6400 records few is 100; a merged span keeps the earlier start, so it covers its
    // neighbours' serials.
    const size_t few = std::max(minSpan, records_ / spansPerTable);
    const Span newest = spans_.back();
    // The first span stays as it is.
    size_t kept = 1;
    for (size_t next = 2; next + 1 < spans_.size(); ++next) {
        if (spans_[kept].count + spans_[next].count <= few) {
            spans_[kept].count += spans_[next].count;
        } else {
            spans_[++kept] = spans_[next];
        }
    }
    spans_.resize(kept + 1);
    spans_.push_back(newest);
}

// With spans starting at 0, 10, 20 and 30 holding 0, 3, 5 and 2, since 25 gives {2, 7} and since
// 20 gives {7, 7}; once atLeast exceeds enough, atMost is set equal to it.
ChangeCounts::Bounds ChangeCounts::changedSince(ChangeSerial since, size_t enough) const {
    Bounds bounds;
    for (auto span = spans_.rbegin(); span != spans_.rend() && bounds.atLeast <= enough; ++span) {
        if (span->start < since) {
            bounds.atMost = bounds.atLeast + span->count;
            return bounds;
        }
        bounds.atLeast += span->count;
        if (span->start == since) {
            break;  // since begins this span: the count is exact
        }
    }
    bounds.atMost = bounds.atLeast;
    return bounds;
}

}  // namespace vantrel

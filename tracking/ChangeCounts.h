// ChangeCounts: how many of the aircraft table's records last changed at or after a serial,
// bounded without walking them. The serials are cut into spans at each new second of the table,
// each span with the number of records whose last change falls in it; a change moves its
// record's count from the span of its last change into the newest span (nothing to do while the
// record changed in this second already, which is what most messages find), so a record costs
// the message path a move at most once a second. When the spans grow many, neighbours that hold
// few records together (a 64th of the table, at least minSpan) are joined, so that there are
// never more than a few hundred and a count adds these up from the newest back: exact for a
// serial that begins a span, otherwise between the spans after it and those and the span that
// holds it (whose records changed partly before the serial, partly after). Lives in the
// AircraftTable beside its change order and is used under the table's mutex only.
#pragma once

#include "tracking/Versioned.h"

#include <cstddef>
#include <vector>

namespace vantrel {

class ChangeCounts {
  public:
    static constexpr size_t spansPerTable = 64;
    static constexpr size_t minSpan = 32;
    // Beyond this many spans, neighbours are joined.
    static constexpr size_t maxSpans = 4 * spansPerTable;

    // The records whose last change is at a serial or later: at least atLeast, at most atMost.
    struct Bounds {
        size_t atLeast = 0;
        size_t atMost = 0;
    };

    // A record changed at the table's current serial; from: its last change before, 0 for a
    // record new to the table.
    void changed(ChangeSerial from) {
        if (from < newestStart_) [[unlikely]] {
            moveToNewest(from);
        }
    }
    // The table's new second begins with serial.
    void newSecond(ChangeSerial serial);
    // A record left the table; at: its last change.
    void removed(ChangeSerial at);
    // The table was emptied.
    void clear();

    // The bounds for since; the count stops once atLeast exceeds enough.
    Bounds changedSince(ChangeSerial since, size_t enough) const;

  private:
    struct Span {
        ChangeSerial start = 0;  // the first serial it holds; it ends where the next one starts
        size_t count = 0;
    };

    void moveToNewest(ChangeSerial from);
    Span& spanOf(ChangeSerial serial);
    // Joins neighbours that together hold few records; the newest span stays as it is.
    void join();

    // Oldest first. The first span, from serial 0, holds no record (none changes at serial 0): a
    // new record's from is always older than the newest span.
    std::vector<Span> spans_{{0, 0}, {1, 0}};
    ChangeSerial newestStart_ = 1;
    size_t records_ = 0;
};

}  // namespace vantrel

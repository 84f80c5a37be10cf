/*
 * Keeps one queue of expected items per feeder under one mutex. add appends to a feeder's queue,
 * and take compares a received item only with the front of each non-empty queue, using that
 * feeder's match function or exact equality. A match at exactly one front removes that item; no
 * match or several matches leave every queue unchanged and fill why.
 */
#include "tests/support/soak/ExpectedItems.h"

#include <cstdio>

namespace vantrel::test {

ExpectedItems::ExpectedItems(size_t feederCount) : feeders(feederCount) {}

void ExpectedItems::setMatch(size_t feeder, Match match) {
    std::lock_guard lock(mutex);
    // at() throws std::out_of_range for a feeder index at or past the count given to the
    // constructor.
    feeders.at(feeder).match = std::move(match);
}

void ExpectedItems::add(size_t feeder, std::string item) {
    std::lock_guard lock(mutex);
    feeders.at(feeder).items.push_back(std::move(item));
    ++addedCount;
}

bool ExpectedItems::take(std::string_view item, std::string& why) {
    std::lock_guard lock(mutex);
    Feeder* from = nullptr;
    size_t candidates = 0;
    for (Feeder& feeder : feeders) {
        if (feeder.items.empty()) {
            continue;
        }
        const std::string& next = feeder.items.front();
        // Example: feeder 0 expects "A" then "B", and feeder 1 expects "B"; receiving "B" matches
        // only feeder 1's front and is taken from it.
        if (feeder.match ? feeder.match(next, item) : next == item) {
            from = &feeder;
            ++candidates;
        }
    }
    if (candidates == 1) {
        from->items.pop_front();
        ++takenCount;
        return true;
    }
    why = (candidates == 0 ? "received an item expected next from no feeder: "
                           : "received an item expected next from several feeders: ") +
          printable(item) + " after " + std::to_string(takenCount) + " items";
    for (size_t f = 0; f < feeders.size(); ++f) {
        why += "\n  feeder " + std::to_string(f) + " expects " +
               (feeders[f].items.empty() ? std::string("nothing")
                                         : printable(feeders[f].items.front()) + " (" +
                                               std::to_string(feeders[f].items.size()) + " pending)");
    }
    return false;
}

size_t ExpectedItems::added() const {
    std::lock_guard lock(mutex);
    return addedCount;
}

size_t ExpectedItems::pendingFrom(size_t feeder) const {
    std::lock_guard lock(mutex);
    return feeders.at(feeder).items.size();
}

size_t ExpectedItems::taken() const {
    std::lock_guard lock(mutex);
    return takenCount;
}

std::string printable(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // Backslash is escaped too, so every \x in the result stands for one byte; for example, a
        // line feed becomes \x0A.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[5];
            // Five chars fit the four of \xNN plus the terminator.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    return out;
}

}  // namespace vantrel::test

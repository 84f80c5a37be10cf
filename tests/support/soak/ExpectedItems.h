// ExpectedItems: the frames or lines that one consumer must receive, kept per feeder in that
// feeder's order. Each feeder thread adds what its oracle recorded before it sends the bytes, so
// an item is always expected before it can arrive. The consumer's thread hands over every item
// it receives; the item must be the next one expected from exactly one feeder, which is then
// taken off. The program may interleave the feeders any way it likes, but it must keep each
// feeder's order and lose, add or change nothing. Memory follows how far the consumer lags.
// Any thread: one mutex.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

class ExpectedItems {
  public:
    // Whether a received item is the expected one; exact equality unless a feeder says otherwise.
    using Match = std::function<bool(std::string_view expected, std::string_view received)>;

    explicit ExpectedItems(size_t feeders);

    void setMatch(size_t feeder, Match match);
    void add(size_t feeder, std::string item);

    // Takes the received item off the feeder it is next from. False, with a description of the
    // received item and of each feeder's next expected item in `why`, when it is next from none
    // or from more than one.
    bool take(std::string_view item, std::string& why);

    size_t added() const;
    size_t taken() const;
    size_t pending() const { return added() - taken(); }
    // Of these, the feeder's.
    size_t pendingFrom(size_t feeder) const;

  private:
    struct Feeder {
        std::deque<std::string> items;
        Match match;
    };

    mutable std::mutex mutex;
    std::vector<Feeder> feeders;
    size_t addedCount = 0;
    size_t takenCount = 0;
};

// The bytes made readable for a failure message: printable characters as they are, the others
// as \xNN.
std::string printable(std::string_view bytes);

}  // namespace vantrel::test

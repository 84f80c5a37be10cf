// Which connections give their replies up so that a new reply fits the bound on the bytes that
// clients have not taken: stalled clients first, then of those taking bytes the one taken from
// least lately, a shared text given up by the group that holds it, never the connection queuing.
#include "http/RoomForReply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using Holder = RoomForReply::Holder;

const std::string textA(10, 'a');

Holder stalledWith(const std::string& text) {
    return {0, {&text}, true, false};
}

// Its client takes its share of the text at that many bytes a second.
Holder takingWith(const std::string& text, uint64_t takenLately) {
    return {0, {&text}, false, false, takenLately};
}

TEST(RoomForReplyTest, StalledClientsGoFirstAndASharedTextGoesWithAllItsHolders) {
    const Holder reader{9, {}, false, false};
    const Holder queuing{0, {}, false, true};
    // Three pairs of slow readers sharing a text each, and a reader of 200 kB of its own.
    const std::string twelve(12000000, 'b'), otherTwelve(12000000, 'c'), nine(9000000, 'd');
    const auto pairsAndALoneReader = [&](uint64_t pairs, uint64_t lastPair, uint64_t lone) {
        return std::vector<Holder>{takingWith(twelve, pairs),        takingWith(twelve, pairs),
                                   takingWith(otherTwelve, pairs),   takingWith(otherTwelve, pairs),
                                   takingWith(nine, lastPair),       takingWith(nine, lastPair),
                                   {200000, {}, false, false, lone}, queuing};
    };
    constexpr size_t bound = 32 * 1024 * 1024;
    const struct {
        const char* what;
        std::vector<Holder> holders;
        size_t adding;
        size_t bound;
        std::vector<size_t> closed;
    } cases[] = {
        {"eight stalled holders of one text give it up together, not a reader of its own reply",
         {stalledWith(textA), stalledWith(textA), stalledWith(textA), stalledWith(textA), stalledWith(textA),
          stalledWith(textA), stalledWith(textA), stalledWith(textA), reader, queuing},
         10,
         25,
         {0, 1, 2, 3, 4, 5, 6, 7}},
        {"a stalled client that frees enough before a reader that frees more",
         {{5, {}, true, false}, {20, {}, false, false}, queuing},
         10,
         30,
         {0}},
        {"of the stalled, the fewest that free enough",
         {{3, {}, true, false}, {8, {}, true, false}, stalledWith(textA), stalledWith(textA), queuing},
         6,
         21,
         {1}},
        {"a text the queuing connection holds is not freed by its other holders: the reader goes",
         {stalledWith(textA), stalledWith(textA), {0, {&textA}, false, true}, reader},
         10,
         25,
         {3}},
        {"a text a reader holds too goes with the reader and the stalled holders together",
         {stalledWith(textA),
          stalledWith(textA),
          {0, {&textA}, false, false},
          {5, {}, false, false},
          queuing},
         8,
         15,
         {0, 1, 2}},
        {"nothing frees a byte: nothing is closed",
         {stalledWith(textA), {0, {&textA}, false, true}},
         100,
         50,
         {}},
        {"within the bound: nothing is closed", {stalledWith(textA), reader, queuing}, 10, 29, {}},
        {"of those taking bytes alike, a pair holding more goes before a lone reader that frees enough",
         pairsAndALoneReader(20000, 20000, 20000),
         404000,
         bound,
         {0, 1}},
        {"a pair taking less than the lone reader goes, whatever it holds",
         pairsAndALoneReader(20000, 5000, 20000),
         404000,
         bound,
         {4, 5}},
        {"a lone reader taking less than every pair goes",
         pairsAndALoneReader(20000, 20000, 5000),
         404000,
         bound,
         {6}},
    };
    for (const auto& c : cases) {
        RoomForReply room(c.holders);
        std::vector<size_t> closed = room.toClose(c.adding, c.bound);
        std::sort(closed.begin(), closed.end());
        EXPECT_EQ(closed, c.closed) << c.what;
    }
}

}  // namespace
}  // namespace vantrel

/*
 * Picks which connections to close so that a reply fits a byte bound. The constructor lists each
 * distinct shared text once, with the holders that hold it, and sums every holder's own bytes plus
 * each text's size into total. toClose then repeatedly takes the option that choose ranks best,
 * first among stalled holders and then among any, marks its members closed and takes off what it
 * frees. freedBy counts a text only when this option frees it last, so no byte is taken off twice.
 */
#include "http/RoomForReply.h"

#include <algorithm>
#include <utility>

namespace vantrel {

// closed starts false for every holder, and choose, freedBy and closable consult it as toClose
// marks holders.
RoomForReply::RoomForReply(std::vector<Holder> holdersOfReplies)
    : holders(std::move(holdersOfReplies)), closed(holders.size(), false) {
    for (size_t index = 0; index < holders.size(); ++index) {
        total += holders[index].ownBytes;
        for (const std::string* text : holders[index].shared) {
            auto found =
                std::find_if(texts.begin(), texts.end(), [text](const Text& t) { return t.text == text; });
            if (found == texts.end()) {
                texts.push_back({text, {}});
                found = std::prev(texts.end());
                // A text adds its size only when first seen: two holders of one 1000-byte text add
                // 1000, not 2000.
                total += text->size();
            }
            // Holders are visited in rising index order, so checking the last entry keeps each
            // index once, even if a holder lists one text twice.
            if (found->holders.empty() || found->holders.back() != index) {
                found->holders.push_back(index);
            }
        }
    }
}

// Texts are matched by pointer, so equal contents at two addresses count as two texts.
bool RoomForReply::holds(const std::string* text) const {
    return std::any_of(texts.begin(), texts.end(), [text](const Text& t) { return t.text == text; });
}

std::vector<size_t> RoomForReply::toClose(size_t adding, size_t bound) {
    std::vector<size_t> closing;
    while (total + adding > bound) {
        // Example: total 5000, adding 2000 and bound 6000 give an excess of 1000.
        const size_t excess = total + adding - bound;
        Option option = choose(true, excess);
        if (option.members.empty()) {
            option = choose(false, excess);
        }
        if (option.members.empty()) {
            break;  // nothing frees a byte: the reply goes beyond the bound
        }
        total -= option.frees;
        for (const size_t member : option.members) {
            closed[member] = true;
            closing.push_back(member);
        }
    }
    return closing;
}

bool RoomForReply::closable(size_t holder, bool stalledOnly) const {
    return !closed[holder] && !holders[holder].queuing && (holders[holder].stalled || !stalledOnly);
}

size_t RoomForReply::freedBy(const std::vector<size_t>& members) const {
    size_t frees = 0;
    for (const size_t member : members) {
        frees += holders[member].ownBytes;
    }
    for (const Text& text : texts) {
        // A text is freed when every holder is either closed already or in this option.
        const bool freed = std::all_of(text.holders.begin(), text.holders.end(), [&](size_t holder) {
            return closed[holder] || std::find(members.begin(), members.end(), holder) != members.end();
        });
        // If all its holders were closed before, its size was taken off then and is not counted
        // again.
        const bool stillHeld = std::any_of(text.holders.begin(), text.holders.end(),
                                           [&](size_t holder) { return !closed[holder]; });
        if (freed && stillHeld) {
            frees += text.text->size();
        }
    }
    return frees;
}

RoomForReply::Option RoomForReply::choose(bool stalledOnly, size_t excess) const {
    std::vector<Option> options;
    for (size_t index = 0; index < holders.size(); ++index) {
        if (closable(index, stalledOnly)) {
            options.push_back({{index}, 0});
        }
    }
    for (const Text& text : texts) {
        std::vector<size_t> open;
        bool allClosable = true;
        for (const size_t holder : text.holders) {
            if (!closed[holder]) {
                open.push_back(holder);
                allClosable = allClosable && closable(holder, stalledOnly);
            }
        }
        // A text with one open holder is already covered by that holder's single option; a queuing
        // holder makes allClosable false.
        if (open.size() > 1 && allClosable) {
            options.push_back({std::move(open), 0});
        }
    }
    const auto moreBytes = [](const Option& a, const Option& b) {
        if (a.frees != b.frees) {
            return a.frees > b.frees;
        }
        return a.members.size() < b.members.size();
    };
    // Of the stalled, enough freed by the fewest connections (the most bytes of those), else the
    // most bytes. Of those taking bytes, the one taken from least lately, however many its
    // connections; of equally fast ones the most bytes.
    const auto better = [excess, stalledOnly, &moreBytes](const Option& a, const Option& b) {
        if (!stalledOnly) {
            return a.takenLately != b.takenLately ? a.takenLately < b.takenLately : moreBytes(a, b);
        }
        // Example with excess 1000: A frees 1200 with two members and B frees 3000 with one, so B
        // wins. If B freed only 800, A would win as the only one freeing enough.
        const bool aEnough = a.frees >= excess, bEnough = b.frees >= excess;
        if (aEnough != bEnough) {
            return aEnough;
        }
        if (aEnough && a.members.size() != b.members.size()) {
            return a.members.size() < b.members.size();
        }
        return moreBytes(a, b);
    };
    Option best;
    for (Option& option : options) {
        option.frees = freedBy(option.members);
        for (const size_t member : option.members) {
            // A group is as fast as its fastest member.
            option.takenLately = std::max(option.takenLately, holders[member].takenLately);
        }
        // An option freeing nothing is never picked, so an empty best tells toClose that nothing
        // helps.
        if (option.frees != 0 && (best.members.empty() || better(option, best))) {
            best = std::move(option);
        }
    }
    return best;
}

}  // namespace vantrel

// ConnectionRoom: the rule by which a listener with a bounded number of connections takes a new
// one, shared by the web-server kit and the feed port. At most maxOpen connections at once, and at
// most maxPerPeer from one peer address (0: no such bound). A newcomer beyond either takes the
// place of the open connection that may give up its place and has waited longest (the lowest
// rank), of its own peer when its peer's share is full; a connection without a rank never gives
// up its place, and when none may, the newcomer is refused. The listener closes the connection
// chosen and logs what it did. Header only; used on the listener's thread.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>

namespace vantrel {

struct ConnectionLimits {
    size_t maxOpen = 0;
    size_t maxPerPeer = 0;
};

template <typename Connection>
struct ConnectionRoom {
    bool taken = true;               // the newcomer is taken, once `replaced` is closed (when set)
    Connection* replaced = nullptr;  // the open connection whose place it takes
    size_t fromPeer = 0;             // open connections of the newcomer's peer
    bool peerShareFull = false;      // the peer's share, not the whole bound, is what was reached
};

// open: the open connections, as (smart) pointers; peerOf(connection): its peer address, compared
// with peer; rankOf(connection): an optional, ordered rank, none for a connection that never gives
// up its place.
template <typename Connections, typename Peer, typename PeerOf, typename RankOf>
auto roomForNewcomer(const Connections& open, const Peer& peer, ConnectionLimits limits, PeerOf&& peerOf,
                     RankOf&& rankOf) {
    using Connection = std::remove_reference_t<decltype(**std::begin(open))>;
    using Rank = typename decltype(rankOf(**std::begin(open)))::value_type;
    ConnectionRoom<Connection> room;
    std::optional<Rank> longest, longestOfPeer;
    Connection* longestWaiting = nullptr;
    Connection* longestWaitingOfPeer = nullptr;
    for (const auto& connection : open) {
        const bool samePeer = peerOf(*connection) == peer;
        room.fromPeer += samePeer;
        const auto rank = rankOf(*connection);
        if (!rank) {
            continue;
        }
        if (!longest || *rank < *longest) {
            longest = rank;
            longestWaiting = &*connection;
        }
        if (samePeer && (!longestOfPeer || *rank < *longestOfPeer)) {
            longestOfPeer = rank;
            longestWaitingOfPeer = &*connection;
        }
    }
    if (limits.maxPerPeer != 0 && room.fromPeer >= limits.maxPerPeer) {
        room.peerShareFull = true;
        room.replaced = longestWaitingOfPeer;
    } else if (limits.maxOpen != 0 && static_cast<size_t>(std::size(open)) >= limits.maxOpen) {
        room.replaced = longestWaiting;
    } else {
        return room;
    }
    room.taken = room.replaced != nullptr;
    return room;
}

}  // namespace vantrel

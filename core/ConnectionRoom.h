// ConnectionRoom: the rule by which a listener with a bounded number of connections takes a new
// one, shared by the web-server kit and the feed port. At most maxOpen connections at once, and at
// most maxPerPeer from one peer address (0: no such bound). A full table is shared out among the
// addresses that hold it and the newcomer's (FairShare), so that the listener can let an address
// below its share in at the cost of one beyond its own. A newcomer beyond either bound (or when the
// listener is out of file handles) takes the place of the open connection that may give up its
// place and has the lowest rank (what may and the ranks are the listener's), of its own peer when
// its peer's share is full; a connection without a rank never gives up its place, and when none
// may, the newcomer is refused. The listener closes the connection chosen and logs what it did.
// Header only; used on the listener's thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <type_traits>

namespace vantrel {

struct ConnectionLimits {
    size_t maxOpen = 0;
    size_t maxPerPeer = 0;
};

// How the open connections stand against a newcomer from `peer`: counted afresh for each
// newcomer. The share is the bound divided among the addresses present and the newcomer's, at
// least one.
template <typename Peer>
class FairShare {
  public:
    // open: the open connections, as (smart) pointers; peerOf(connection): its peer address.
    template <typename Connections, typename PeerOf>
    FairShare(const Connections& open, const Peer& peer, ConnectionLimits limits, PeerOf&& peerOf)
        : limits_(limits) {
        for (const auto& connection : open) {
            ++perPeer[peerOf(*connection)];
        }
        fromPeer_ = countOf(peer);
        const size_t addresses = perPeer.size() + (fromPeer_ == 0 ? 1 : 0);
        share_ = std::max<size_t>(1, limits.maxOpen / addresses);
        peerFull_ = limits.maxPerPeer != 0 && fromPeer_ >= limits.maxPerPeer;
        overShare_ = !peerFull_ && addresses > 1 && fromPeer_ >= share_;
    }

    ConnectionLimits limits() const { return limits_; }
    size_t countOf(const Peer& peer) const {
        const auto found = perPeer.find(peer);
        return found == perPeer.end() ? size_t{0} : found->second;
    }
    // The newcomer's address: its open connections, and whether they reach maxPerPeer.
    size_t fromPeer() const { return fromPeer_; }
    bool peerFull() const { return peerFull_; }
    size_t share() const { return share_; }
    // The newcomer's address holds its share or more of a table that others share too (and not
    // its full maxPerPeer); below its share when neither this nor peerFull.
    bool overShare() const { return overShare_; }
    bool belowShare() const { return !peerFull_ && !overShare_; }
    // An address that holds more than its share.
    bool beyondShare(const Peer& peer) const { return countOf(peer) > share_; }

  private:
    ConnectionLimits limits_;
    std::map<Peer, size_t> perPeer;
    size_t fromPeer_ = 0;
    size_t share_ = 1;
    bool peerFull_ = false;
    bool overShare_ = false;
};

template <typename Connection>
struct ConnectionRoom {
    bool taken = true;               // the newcomer is taken, once `replaced` is closed (when set)
    Connection* replaced = nullptr;  // the open connection whose place it takes
    bool peerShareFull = false;      // the peer's share, not the whole bound, is what was reached
};

// open, peerOf: as for FairShare, which share counted for the newcomer from peer; rankOf
// (connection): an optional, ordered rank, none for a connection that never gives up its place.
// outOfHandles: the listener cannot take the newcomer before a connection has closed, whatever
// the bound (a table as good as full).
template <typename Connections, typename Peer, typename SharePeer, typename PeerOf, typename RankOf>
auto roomForNewcomer(const Connections& open, const Peer& peer, const FairShare<SharePeer>& share,
                     PeerOf&& peerOf, RankOf&& rankOf, bool outOfHandles = false) {
    using Connection = std::remove_reference_t<decltype(**std::begin(open))>;
    using Rank = typename decltype(rankOf(**std::begin(open)))::value_type;
    ConnectionRoom<Connection> room;
    std::optional<Rank> longest, longestOfPeer;
    Connection* longestWaiting = nullptr;
    Connection* longestWaitingOfPeer = nullptr;
    for (const auto& connection : open) {
        const auto rank = rankOf(*connection);
        if (!rank) {
            continue;
        }
        if (!longest || *rank < *longest) {
            longest = rank;
            longestWaiting = &*connection;
        }
        if (peerOf(*connection) == peer && (!longestOfPeer || *rank < *longestOfPeer)) {
            longestOfPeer = rank;
            longestWaitingOfPeer = &*connection;
        }
    }
    const size_t maxOpen = share.limits().maxOpen;
    if (share.peerFull()) {
        room.peerShareFull = true;
        room.replaced = longestWaitingOfPeer;
    } else if (outOfHandles || (maxOpen != 0 && static_cast<size_t>(std::size(open)) >= maxOpen)) {
        room.replaced = longestWaiting;
    } else {
        return room;
    }
    room.taken = room.replaced != nullptr;
    return room;
}

}  // namespace vantrel

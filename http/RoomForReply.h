// RoomForReply: which connections the web-server kit closes so that a reply about to be queued
// fits within its bound on the reply bytes that clients have not taken yet. Each connection
// holds bytes of its own and shared texts; a shared text counts once however many hold it, so it
// is freed only with the last of its holders. Connections whose clients have stopped taking
// their replies go first, then those still taking bytes; of either, only what frees bytes: one
// connection, or the group that alone holds a shared text, closed together. Of the stalled it
// takes the fewest connections that free enough, or else the most bytes; of those still taking
// bytes, the one whose client has taken least lately (a group as fast as its fastest member),
// of equally fast ones the one that frees the most; and goes on until the reply fits. The
// connection queuing the reply is never closed, nor a text it holds freed.
// Made by HttpKitServer for one look at its connections, on the kit's poll thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

class RoomForReply {
  public:
    struct Holder {
        size_t ownBytes = 0;
        std::vector<const std::string*> shared;  // the shared texts it holds
        bool stalled = false;                    // its client has stopped taking its reply
        bool queuing = false;                    // it queues the reply
        uint64_t takenLately = 0;                // bytes a second its client has taken lately
    };

    explicit RoomForReply(std::vector<Holder> holders);

    // The bytes held in all, each shared text once.
    size_t unsentBytes() const { return total; }
    // Whether a holder holds that text already (queuing it again adds nothing).
    bool holds(const std::string* text) const;
    // The holders to close, by index, in order, so that what is held and `adding` come within
    // `bound`; as many as free anything when that cannot be reached.
    std::vector<size_t> toClose(size_t adding, size_t bound);

  private:
    struct Option {
        std::vector<size_t> members;
        size_t frees = 0;
        uint64_t takenLately = 0;  // the most of its members'
    };
    // The best option among holders that are open, not queuing and (with stalledOnly) stalled;
    // none frees nothing.
    Option choose(bool stalledOnly, size_t excess) const;
    size_t freedBy(const std::vector<size_t>& members) const;
    bool closable(size_t holder, bool stalledOnly) const;

    // A shared text and the holders that hold it.
    struct Text {
        const std::string* text;
        std::vector<size_t> holders;
    };

    std::vector<Holder> holders;
    std::vector<bool> closed;
    std::vector<Text> texts;
    size_t total = 0;  // held by the holders not closed
};

}  // namespace vantrel

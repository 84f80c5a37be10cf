// ReplyBytes: the reply bytes of one connection that its socket has not taken yet, in order: runs
// of the connection's own bytes (status lines, headers, chunk frames, bodies made for it) and
// shared texts that other connections may be sending too. A shared text is held, never copied.
// Owned by its HttpKitConnection, used on the kit's poll thread only.
#pragma once

#include "http/SharedText.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class ReplyBytes {
  public:
    void append(std::string_view own);
    void append(SharedText shared);

    bool empty() const { return pieces_.empty(); }
    // The bytes left.
    size_t size() const { return size_; }
    // The connection's own bytes left (the shared texts are counted by the kit, once each).
    size_t ownBytes() const { return ownBytes_; }
    // Calls visit(const std::string*) for each shared text held.
    template <typename Visit>
    void forEachShared(Visit&& visit) const {
        for (const Piece& piece : pieces_) {
            if (piece.shared) {
                visit(piece.shared.get());
            }
        }
    }

    // The bytes left as buffers for one gathering write, at most maxBuffers of them.
    std::vector<boost::asio::const_buffer> buffers(size_t maxBuffers = 16) const;
    // Drops the first bytes, written.
    void consume(size_t bytes);

  private:
    struct Piece {
        std::string own;
        SharedText shared;
        std::string_view bytes() const { return shared ? std::string_view(*shared) : std::string_view(own); }
    };

    std::deque<Piece> pieces_;
    size_t frontOffset_ = 0;  // bytes of the first piece already written
    size_t size_ = 0;
    size_t ownBytes_ = 0;
};

}  // namespace vantrel

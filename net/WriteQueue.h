// WriteQueue: the pending output of one stream session. A FIFO of shared, immutable buffers with
// at most one write in flight; each write gathers every buffer queued so far into one buffer
// sequence, so the bytes go out whole, in order and with few system calls. The queue is bounded
// in bytes and in buffers (the bytes of the write in flight count too): a consumer that stops
// reading makes push answer `overflow` once, after which everything is refused until clear().
// Owned by one session (or a serial input); main thread only. It starts no I/O itself: the owner
// writes the batch that takeBatch() returns and calls finishBatch() when the write completes.
#pragma once

#include "pipeline/ByteBuffer.h"

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <vector>

namespace vantrel {

class WriteQueue {
  public:
    static constexpr size_t defaultMaxBytes = 4u << 20;    // 4 MiB
    static constexpr size_t defaultMaxBuffers = 1u << 17;  // 131072 buffers of tiny frames

    // A view of the batch in flight as an Asio constant buffer sequence. It stays valid until
    // finishBatch(), so an asynchronous write may keep it without copying it.
    class Batch {
      public:
        using value_type = boost::asio::const_buffer;
        using const_iterator = const boost::asio::const_buffer*;
        Batch(const_iterator first, const_iterator last) : first(first), last(last) {}
        const_iterator begin() const { return first; }
        const_iterator end() const { return last; }

      private:
        const_iterator first;
        const_iterator last;
    };

    enum class Push {
        startWrite,  // queued; no write is in flight: take the batch and write it now
        queued,      // queued behind the write in flight
        overflow,    // refused: the bound is reached (answered once; then `refused`)
        refused,     // refused: the queue overflowed before and is not cleared yet
    };

    explicit WriteQueue(size_t maxBytes = defaultMaxBytes, size_t maxBuffers = defaultMaxBuffers);

    Push push(const SharedBuffer& buffer);

    // Moves every queued buffer into the write in flight. Call only when none is in flight and
    // something is queued (after `startWrite`, or after finishBatch() answered true).
    Batch takeBatch();

    // The write in flight has completed: its buffers are released. True when more buffers are
    // queued; the owner then takes and writes the next batch.
    bool finishBatch();

    // Releases the queued buffers that are not in flight and forgets an overflow. The batch in
    // flight stays until finishBatch(): the write still reads its bytes and its buffer sequence.
    void dropQueued();

    bool writing() const { return !inFlight.empty(); }
    size_t pendingBytes() const { return queuedBytes + inFlightBytes; }
    size_t pendingBuffers() const { return queued.size() + inFlight.size(); }

  private:
    size_t maxBytes;
    size_t maxBuffers;
    std::vector<SharedBuffer> queued;
    std::vector<SharedBuffer> inFlight;
    std::vector<boost::asio::const_buffer> sequence;  // the batch in flight, one entry per buffer
    size_t queuedBytes = 0;
    size_t inFlightBytes = 0;
    bool overflowed = false;
};

}  // namespace vantrel

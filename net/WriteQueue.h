// WriteQueue: the pending output of one stream session. A FIFO of shared, immutable buffers with
// at most one write in flight. Each write gathers the buffers queued so far into one buffer
// sequence: small buffers (single frames and lines) are copied into the queue's own staging
// block, so that a burst of them leaves as one piece; larger buffers (the dispatcher's blocks of
// many frames) are written as they are, without a copy, up to maxSegments pieces and
// maxBatchBytes per write (a single larger buffer goes alone). The bytes thus go out whole and in
// order with few system calls.
// The queue is bounded in bytes and in buffers (the bytes and buffers of the write in flight
// count too): a consumer that stops reading makes push answer `overflow` once, after which
// everything is refused until dropQueued().
// Owned by one session (or a serial input); main thread only. It starts no I/O itself: the owner
// writes the batch that takeBatch() returns and calls finishBatch() when the write completes.
#pragma once

#include "core/ByteBuffer.h"

#include <boost/asio/buffer.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vantrel {

class WriteQueue {
  public:
    static constexpr size_t defaultMaxBytes = 4u << 20;    // 4 MiB
    static constexpr size_t defaultMaxBuffers = 1u << 17;  // 131072 buffers of tiny frames
    // Buffers up to this size are copied into the staging block; larger ones are written as they are.
    static constexpr size_t maxCopiedBytes = 1024;
    // The staging block's size: the bytes copied into one write at most.
    static constexpr size_t maxStagedBytes = 64u << 10;
    // Pieces of one write at most (as many as Asio hands to one system call), and its bytes.
    static constexpr size_t maxSegments = 16;
    static constexpr size_t maxBatchBytes = 256u << 10;

    // The batch in flight: a sequence of pieces (an Asio constant buffer sequence). It stays
    // valid until finishBatch(), so an asynchronous write may keep it without copying it.
    using Batch = std::span<const boost::asio::const_buffer>;

    enum class Push {
        startWrite,  // queued into an idle, empty queue: take the batch and write it (now or soon)
        queued,      // queued behind the write in flight or the buffers already waiting for it
        overflow,    // refused: the bound is reached (answered once; then `refused`)
        refused,     // refused: the queue overflowed before and is not cleared yet
    };

    explicit WriteQueue(size_t maxBytes = defaultMaxBytes, size_t maxBuffers = defaultMaxBuffers);

    Push push(const SharedBuffer& buffer);

    // Moves the leading queued buffers into the write in flight (the small ones copied, the others
    // kept), within the bounds above; at least one buffer. Call only when none is in flight and
    // something is queued (after `startWrite`, or after finishBatch() answered true).
    Batch takeBatch();

    // The write in flight has completed: its bytes are released. True when more buffers are
    // queued; the owner then takes and writes the next batch.
    bool finishBatch();

    // Releases the queued buffers that are not in flight and forgets an overflow. The batch in
    // flight stays until finishBatch(): the write still reads its bytes.
    void dropQueued();

    bool writing() const { return inFlightBuffers != 0; }
    size_t pendingBytes() const { return queuedBytes + inFlightBytes; }
    size_t pendingBuffers() const { return (queued.size() - head) + inFlightBuffers; }

  private:
    // Empties the list of waiting buffers (all taken or all dropped) and trims its room.
    void dropQueuedBuffers();

    size_t maxBytes;
    size_t maxBuffers;
    std::vector<SharedBuffer> queued;  // waiting buffers from index `head` on
    size_t head = 0;
    size_t queuedBytes = 0;
    // The write in flight: its pieces, the copied small buffers, and the larger buffers it
    // writes as they are (held until finishBatch()).
    std::array<boost::asio::const_buffer, maxSegments> segments;
    size_t segmentCount = 0;
    std::vector<uint8_t> staging;
    std::vector<SharedBuffer> written;
    size_t inFlightBytes = 0;
    size_t inFlightBuffers = 0;
    bool overflowed = false;
};

}  // namespace vantrel

#include "net/WriteQueue.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace vantrel {

namespace {

// After a burst the queue keeps this much room for the next one and frees the rest.
constexpr size_t keptBuffers = 4096;

}  // namespace

WriteQueue::WriteQueue(size_t maxBytes, size_t maxBuffers) : maxBytes(maxBytes), maxBuffers(maxBuffers) {}

WriteQueue::Push WriteQueue::push(const SharedBuffer& buffer) {
    if (overflowed) {
        return Push::refused;
    }
    const size_t size = buffer->size();
    if (pendingBytes() + size > maxBytes || pendingBuffers() + 1 > maxBuffers) {
        overflowed = true;
        return Push::overflow;
    }
    const bool idle = !writing() && head == queued.size();
    queued.push_back(buffer);
    queuedBytes += size;
    return idle ? Push::startWrite : Push::queued;
}

WriteQueue::Batch WriteQueue::takeBatch() {
    // Where each piece starts in the staging block, or `notStaged`: the staging block may move
    // while it fills, so the pieces point into it only once it is complete.
    constexpr size_t notStaged = SIZE_MAX;
    std::array<size_t, maxSegments> stagedAt;
    staging.clear();
    segmentCount = 0;
    bool lastStaged = false;
    while (head < queued.size()) {
        const size_t size = queued[head]->size();
        if (inFlightBytes != 0 && inFlightBytes + size > maxBatchBytes) {
            break;
        }
        if (size <= maxCopiedBytes) {
            if (staging.size() + size > maxStagedBytes) {
                break;
            }
            if (!lastStaged) {
                if (segmentCount == maxSegments) {
                    break;
                }
                stagedAt[segmentCount] = staging.size();
                segments[segmentCount++] = boost::asio::const_buffer();
            }
            const ByteBuffer& buffer = *queued[head];
            staging.insert(staging.end(), buffer.begin(), buffer.end());
            segments[segmentCount - 1] =
                boost::asio::const_buffer(nullptr, segments[segmentCount - 1].size() + size);
            queued[head].reset();
            lastStaged = true;
        } else {
            if (segmentCount == maxSegments) {
                break;
            }
            stagedAt[segmentCount] = notStaged;
            segments[segmentCount++] = boost::asio::const_buffer(queued[head]->data(), size);
            written.push_back(std::move(queued[head]));
            lastStaged = false;
        }
        ++head;
        ++inFlightBuffers;
        inFlightBytes += size;
    }
    for (size_t i = 0; i < segmentCount; ++i) {
        if (stagedAt[i] != notStaged) {
            segments[i] = boost::asio::const_buffer(staging.data() + stagedAt[i], segments[i].size());
        }
    }
    queuedBytes -= inFlightBytes;
    if (head == queued.size()) {
        dropQueuedBuffers();
    } else if (head > queued.size() / 2) {
        // Under steady load the list never runs empty: drop the taken entries now and then.
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    return Batch(segments.data(), segmentCount);
}

bool WriteQueue::finishBatch() {
    written.clear();
    inFlightBytes = 0;
    inFlightBuffers = 0;
    return head != queued.size();
}

void WriteQueue::dropQueued() {
    dropQueuedBuffers();
    queuedBytes = 0;
    overflowed = false;
}

void WriteQueue::dropQueuedBuffers() {
    if (queued.capacity() > keptBuffers) {
        std::vector<SharedBuffer>().swap(queued);
    } else {
        queued.clear();
    }
    head = 0;
}

}  // namespace vantrel

#include "net/WriteQueue.h"

#include <algorithm>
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
    const SharedBuffer& first = queued[head];
    if (first->size() > maxBatchBytes) {
        large = first;
        inFlightBytes = large->size();
        inFlightBuffers = 1;
        ++head;
    } else {
        staging.clear();
        // Room for the whole batch at once: the block never grows past maxBatchBytes, so it is
        // kept from one write to the next.
        staging.reserve(std::min(queuedBytes, maxBatchBytes));
        while (head < queued.size() && queued[head]->size() <= maxBatchBytes - staging.size()) {
            const ByteBuffer& buffer = *queued[head];
            staging.insert(staging.end(), buffer.begin(), buffer.end());
            queued[head++].reset();
            ++inFlightBuffers;
        }
        inFlightBytes = staging.size();
    }
    queuedBytes -= inFlightBytes;
    if (head == queued.size()) {
        dropQueuedBuffers();
    } else if (head > queued.size() / 2) {
        // Under steady load the list never runs empty: drop the taken entries now and then.
        queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
    return large ? Batch(large->data(), large->size()) : Batch(staging.data(), staging.size());
}

bool WriteQueue::finishBatch() {
    large.reset();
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

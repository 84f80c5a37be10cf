#include "net/WriteQueue.h"

#include <utility>

namespace vantrel {

namespace {

// After a burst the vectors keep their capacity for the next one, up to this many entries.
constexpr size_t keptCapacity = 4096;

template <typename T>
void clearAndTrim(std::vector<T>& v) {
    if (v.capacity() > keptCapacity) {
        std::vector<T>().swap(v);
    } else {
        v.clear();
    }
}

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
    queued.push_back(buffer);
    queuedBytes += size;
    return writing() ? Push::queued : Push::startWrite;
}

WriteQueue::Batch WriteQueue::takeBatch() {
    inFlight.swap(queued);
    inFlightBytes = queuedBytes;
    queuedBytes = 0;
    sequence.clear();
    sequence.reserve(inFlight.size());
    for (const SharedBuffer& buffer : inFlight) {
        sequence.emplace_back(buffer->data(), buffer->size());
    }
    return Batch(sequence.data(), sequence.data() + sequence.size());
}

bool WriteQueue::finishBatch() {
    clearAndTrim(inFlight);
    clearAndTrim(sequence);
    inFlightBytes = 0;
    return !queued.empty();
}

void WriteQueue::dropQueued() {
    clearAndTrim(queued);
    queuedBytes = 0;
    overflowed = false;
}

}  // namespace vantrel

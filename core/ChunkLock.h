// ChunkLock: how a service on the message path holds its lock across the frames of one received
// chunk. The lock is taken at the chunk's first frame and kept from one frame to the next, for at
// most framesPerHold frames, so that a reader on another thread waits at most that many frames;
// the chunk's end lets it go. Outside a chunk every frame takes it and lets it go. Lock is what
// the service holds: a std::unique_lock, or a view that owns one. Held by the service (the
// statistics, the weather store); main thread only, within one handler: a chunk never outlives the
// handler that reads it, so no other handler of the thread runs while the lock is kept.
#pragma once

#include <cstdint>
#include <optional>

namespace vantrel {

template <typename Lock>
class ChunkLock {
  public:
    static constexpr uint32_t framesPerHold = 32;

    // Runs work(lock) for one frame under the lock, which take() makes when it is not held. A
    // frame that throws lets the lock go.
    template <typename Take, typename Work>
    void forFrame(Take&& take, Work&& work) {
        if (!held_) {
            held_.emplace(take());
            frames_ = 0;
        }
        try {
            work(*held_);
        } catch (...) {
            held_.reset();
            throw;
        }
        if (!inChunk_ || ++frames_ >= framesPerHold) {
            held_.reset();
        }
    }

    void beginChunk() { inChunk_ = true; }
    void endChunk() {
        inChunk_ = false;
        held_.reset();
    }

  private:
    std::optional<Lock> held_;
    uint32_t frames_ = 0;
    bool inChunk_ = false;
};

}  // namespace vantrel

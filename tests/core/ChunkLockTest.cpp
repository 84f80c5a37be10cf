// The message path's hold on a service's lock: once per frame outside a chunk; within a chunk
// kept from one frame to the next, let go after framesPerHold frames (so that a reader gets in)
// and at the chunk's end; a frame that throws lets it go.
#include "core/ChunkLock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

namespace vantrel {
namespace {

struct LockCounts {
    int taken = 0;
    int held = 0;
};

// Counts how often it is taken and whether it is held.
class CountingLock {
  public:
    explicit CountingLock(LockCounts& counts) : counts(&counts) {
        ++counts.taken;
        ++counts.held;
    }
    CountingLock(CountingLock&& other) noexcept : counts(std::exchange(other.counts, nullptr)) {}
    CountingLock(const CountingLock&) = delete;
    CountingLock& operator=(const CountingLock&) = delete;
    ~CountingLock() {
        if (counts != nullptr) {
            --counts->held;
        }
    }

  private:
    LockCounts* counts;
};

class ChunkLockTest : public testing::Test {
  protected:
    void frame() {
        chunkLock.forFrame([this] { return CountingLock(counts); },
                           [this](CountingLock&) { EXPECT_EQ(counts.held, 1) << "under the lock"; });
    }

    LockCounts counts;
    ChunkLock<CountingLock> chunkLock;
};

constexpr int perHold = static_cast<int>(ChunkLock<CountingLock>::framesPerHold);

TEST_F(ChunkLockTest, OutsideAChunkEveryFrameTakesTheLockAndLetsItGo) {
    for (int i = 1; i <= 3; ++i) {
        frame();
        EXPECT_EQ(counts.taken, i);
        EXPECT_EQ(counts.held, 0);
    }
}

TEST_F(ChunkLockTest, AChunkKeepsTheLockForAtMostFramesPerHoldFramesAndLetsItGoAtItsEnd) {
    chunkLock.beginChunk();
    for (int i = 1; i < perHold; ++i) {
        frame();
    }
    EXPECT_EQ(counts.taken, 1);
    EXPECT_EQ(counts.held, 1) << "kept between the frames";
    frame();
    EXPECT_EQ(counts.held, 0) << "let go after framesPerHold frames: a reader gets in";
    frame();
    frame();
    EXPECT_EQ(counts.taken, 2);
    EXPECT_EQ(counts.held, 1);
    chunkLock.endChunk();
    EXPECT_EQ(counts.held, 0);
    frame();
    EXPECT_EQ(counts.held, 0) << "after the chunk, frame by frame again";
    chunkLock.endChunk();  // a chunk without frames
    EXPECT_EQ(counts.taken, 3);
}

TEST_F(ChunkLockTest, AFrameThatThrowsLetsTheLockGo) {
    chunkLock.beginChunk();
    frame();
    EXPECT_THROW(chunkLock.forFrame([this] { return CountingLock(counts); },
                                    [](CountingLock&) { throw std::runtime_error("frame dropped"); }),
                 std::runtime_error);
    EXPECT_EQ(counts.held, 0);
    frame();
    EXPECT_EQ(counts.taken, 2);
    EXPECT_EQ(counts.held, 1);
    chunkLock.endChunk();
    EXPECT_EQ(counts.held, 0);
}

}  // namespace
}  // namespace vantrel

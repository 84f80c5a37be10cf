#include "net/WriteQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string batchText(const WriteQueue::Batch& batch) {
    std::string out;
    for (const auto& b : batch) {
        out.append(static_cast<const char*>(b.data()), b.size());
    }
    return out;
}

TEST(WriteQueueTest, OneWriteInFlightGathersEverythingQueuedMeanwhile) {
    WriteQueue queue;
    EXPECT_EQ(queue.push(toBuffer("a")), WriteQueue::Push::startWrite);
    EXPECT_EQ(batchText(queue.takeBatch()), "a");
    EXPECT_EQ(queue.push(toBuffer("bb")), WriteQueue::Push::queued);
    EXPECT_EQ(queue.push(toBuffer("ccc")), WriteQueue::Push::queued);
    EXPECT_EQ(queue.pendingBytes(), 6u);

    ASSERT_TRUE(queue.finishBatch());
    const auto batch = queue.takeBatch();
    EXPECT_EQ(std::distance(batch.begin(), batch.end()), 2);
    EXPECT_EQ(batchText(batch), "bbccc");
    EXPECT_FALSE(queue.finishBatch());
    EXPECT_FALSE(queue.writing());
    EXPECT_EQ(queue.push(toBuffer("d")), WriteQueue::Push::startWrite);
}

TEST(WriteQueueTest, BoundCountsTheWriteInFlightAndOverflowsOnce) {
    struct Case {
        const char* what;
        size_t maxBytes;
        size_t maxBuffers;
    };
    for (const Case& c : {Case{"bytes", 10, 100}, Case{"buffers", 1000, 5}}) {
        SCOPED_TRACE(c.what);
        WriteQueue queue(c.maxBytes, c.maxBuffers);
        ASSERT_EQ(queue.push(toBuffer("12")), WriteQueue::Push::startWrite);
        queue.takeBatch();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(queue.push(toBuffer("12")), WriteQueue::Push::queued);
        }
        // 4 buffers, 8 bytes pending: one more fits, the next crosses either bound.
        EXPECT_EQ(queue.push(toBuffer("12")), WriteQueue::Push::queued);
        EXPECT_EQ(queue.push(toBuffer("12")), WriteQueue::Push::overflow);
        EXPECT_EQ(queue.push(toBuffer("1")), WriteQueue::Push::refused);

        // Dropping what is queued keeps the batch in flight, whose write still reads it.
        queue.dropQueued();
        EXPECT_TRUE(queue.writing());
        EXPECT_EQ(queue.pendingBytes(), 2u);
        EXPECT_EQ(queue.push(toBuffer("3")), WriteQueue::Push::queued);
    }
}

}  // namespace
}  // namespace vantrel

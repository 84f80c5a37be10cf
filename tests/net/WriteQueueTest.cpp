#include "net/WriteQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

std::string batchText(const WriteQueue::Batch& batch) {
    return std::string(static_cast<const char*>(batch.data()), batch.size());
}

TEST(WriteQueueTest, OneWriteInFlightGathersEverythingQueuedMeanwhile) {
    WriteQueue queue;
    EXPECT_EQ(queue.push(toBuffer("a")), WriteQueue::Push::startWrite);
    EXPECT_EQ(batchText(queue.takeBatch()), "a");
    EXPECT_EQ(queue.push(toBuffer("bb")), WriteQueue::Push::queued);
    EXPECT_EQ(queue.push(toBuffer("ccc")), WriteQueue::Push::queued);
    EXPECT_EQ(queue.pendingBytes(), 6u);

    ASSERT_TRUE(queue.finishBatch());
    EXPECT_EQ(batchText(queue.takeBatch()), "bbccc");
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

// Buffers queued before the write starts all answer `queued`: only the first starts it.
TEST(WriteQueueTest, OnlyThePushIntoAnIdleEmptyQueueStartsAWrite) {
    WriteQueue queue;
    EXPECT_EQ(queue.push(toBuffer("a")), WriteQueue::Push::startWrite);
    EXPECT_EQ(queue.push(toBuffer("b")), WriteQueue::Push::queued);
    EXPECT_EQ(batchText(queue.takeBatch()), "ab");
    EXPECT_FALSE(queue.finishBatch());
    EXPECT_EQ(queue.push(toBuffer("c")), WriteQueue::Push::startWrite);
}

// Small buffers are copied into one block of at most maxBatchBytes; a large buffer goes out as
// it is, alone; the order never changes, also when every write leaves some buffers behind.
TEST(WriteQueueTest, BatchesCoalesceSmallBuffersAndKeepLargeOnesWhole) {
    WriteQueue queue(64u << 20, 1u << 20);
    std::string expected;
    const SharedBuffer large = toBuffer(std::string(WriteQueue::maxBatchBytes + 1, 'L'));
    for (int i = 0; i < 20000; ++i) {
        std::string line = "#";
        line += std::to_string(i);
        line += '\n';
        queue.push(toBuffer(line));
        expected += line;
        if (i == 10000) {
            queue.push(large);
            expected.append(large->begin(), large->end());
        }
    }
    std::string written;
    bool sawLarge = false;
    do {
        const WriteQueue::Batch batch = queue.takeBatch();
        if (batch.data() == large->data()) {
            sawLarge = true;
            EXPECT_EQ(batch.size(), large->size());
        } else {
            EXPECT_LE(batch.size(), WriteQueue::maxBatchBytes);
        }
        written += batchText(batch);
        // Under load more arrives while each write is in flight.
        std::string more = "+";
        more += std::to_string(written.size());
        more += '\n';
        queue.push(toBuffer(more));
        expected += more;
    } while (queue.finishBatch() && written.size() < expected.size() - 20);
    while (queue.pendingBuffers() != 0) {
        written += batchText(queue.takeBatch());
        queue.finishBatch();
    }
    EXPECT_TRUE(sawLarge);
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(queue.pendingBytes(), 0u);
}

}  // namespace
}  // namespace vantrel

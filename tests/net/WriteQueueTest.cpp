#include "net/WriteQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

std::string batchText(const WriteQueue::Batch& batch) {
    std::string text;
    for (const boost::asio::const_buffer& piece : batch) {
        text.append(static_cast<const char*>(piece.data()), piece.size());
    }
    return text;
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

// Small buffers are copied, a run of them into one piece; larger ones (the dispatcher's blocks) are
// written as they are; a write holds at most maxSegments pieces and maxBatchBytes, unless it is a
// single larger buffer; the order never changes, also when every write leaves buffers behind.
TEST(WriteQueueTest, BatchesGatherBlocksAsTheyAreAndCopySmallBuffers) {
    WriteQueue queue(64u << 20, 1u << 20);
    std::string expected;
    std::vector<SharedBuffer> larger;  // every buffer above the copy limit
    // "<mark><number>\n": built by appending (GCC 12 warns wrongly on "literal" + string).
    const auto line = [](char mark, size_t number) {
        std::string text(1, mark);
        text += std::to_string(number);
        text += '\n';
        return toBuffer(text);
    };
    const auto push = [&](const SharedBuffer& buffer) {
        queue.push(buffer);
        expected.append(buffer->begin(), buffer->end());
        if (buffer->size() > WriteQueue::maxCopiedBytes) {
            larger.push_back(buffer);
        }
    };
    for (int i = 0; i < 20000; ++i) {
        push(line('#', static_cast<size_t>(i)));
        if (i % 7 == 0) {
            push(toBuffer(std::string(WriteQueue::maxCopiedBytes + 1 + i % 5000, 'B')));
        }
        if (i == 10000) {
            push(toBuffer(std::string(WriteQueue::maxBatchBytes + 1, 'L')));
        }
    }
    std::string written;
    size_t nextLarger = 0;
    const auto writeOne = [&] {
        const WriteQueue::Batch batch = queue.takeBatch();
        ASSERT_FALSE(batch.empty());
        EXPECT_LE(batch.size(), WriteQueue::maxSegments);
        size_t bytes = 0;
        for (const boost::asio::const_buffer& piece : batch) {
            if (nextLarger < larger.size() && piece.data() == larger[nextLarger]->data()) {
                EXPECT_EQ(piece.size(), larger[nextLarger]->size()) << "a block goes out whole, uncopied";
                ++nextLarger;
            } else {
                EXPECT_LE(piece.size(), WriteQueue::maxStagedBytes);
            }
            bytes += piece.size();
        }
        if (batch.size() > 1) {
            EXPECT_LE(bytes, WriteQueue::maxBatchBytes);
        }
        written += batchText(batch);
    };
    do {
        writeOne();
        // Under load more arrives while each write is in flight.
        push(line('+', written.size()));
    } while (queue.finishBatch() && written.size() < expected.size() - 20);
    while (queue.pendingBuffers() != 0) {
        writeOne();
        queue.finishBatch();
    }
    EXPECT_EQ(nextLarger, larger.size()) << "every larger buffer was written as it is";
    EXPECT_TRUE(written == expected);
    EXPECT_EQ(queue.pendingBytes(), 0u);
}

}  // namespace
}  // namespace vantrel

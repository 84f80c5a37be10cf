#include "net/DecoderFeed.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/frames/SbsLoginBytes.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vantrel {
namespace {

// A sink that fails on every frame, as a broken step of the pipeline would.
struct ThrowingSink : FrameSink {
    bool processMessage(const ModesMessagePtr&) override { throw std::runtime_error("boom"); }
};

std::string sentBytes(const test::FakeSession& session) {
    std::string bytes;
    for (const SharedBuffer& buffer : session.sent) {
        bytes.append(buffer->begin(), buffer->end());
    }
    return bytes;
}

// The chunks of a session reach its Decoder only between start and stop; a session that logs in
// sends the login (and on a serial port the baud frame) at start. A chunk counts as feed when the
// sink took a frame of it, not when the sink refused it.
TEST(DecoderFeedTest, ChunksReachTheDecoderBetweenStartAndStop) {
    boost::asio::io_context io;
    const std::string line = "*8D4840D6202CC371C32CE0576098;\r\n";
    for (const uint32_t baudRate : {0u, 115200u}) {
        SCOPED_TRACE(baudRate);
        test::RecordingSink sink;
        test::FakeSession session;
        DecoderFeed feed(io, sink, session);
        feed.setSbsLogin(true, baudRate);
        feed.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        EXPECT_TRUE(sink.frames.empty()) << "before start";
        feed.start();
        EXPECT_EQ(sentBytes(session), test::sbsLoginBytes(baudRate));
        EXPECT_TRUE(feed.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        EXPECT_EQ(sink.frames.size(), 1u);
        sink.refusing = true;
        EXPECT_FALSE(feed.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
        EXPECT_EQ(sink.frames.size(), 2u);
        sink.refusing = false;
        feed.stop();
        feed.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size());
        EXPECT_EQ(sink.frames.size(), 2u) << "after stop";
    }
}

// An exception while a chunk is decoded stops that session, with its name in the ERROR line.
TEST(DecoderFeedTest, AnExceptionStopsTheSessionOnly) {
    test::LogCapture log;
    boost::asio::io_context io;
    ThrowingSink sink;
    test::FakeSession session("inServer(30004) 127.0.0.1:5000");
    DecoderFeed feed(io, sink, session);
    feed.start();
    const std::string line = "*8D4840D6202CC371C32CE0576098;\r\n";
    feed.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size());
    EXPECT_EQ(session.stops, 1);
    EXPECT_TRUE(log.contains("inServer(30004) 127.0.0.1:5000 boom"));
}

}  // namespace
}  // namespace vantrel

#include "app/HeapTrimmer.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The wait is already over when the stop comes (a period of 0): its completion was queued before
// the stop, so the cancel cannot take it back and it arrives without an error. The trimmer must
// not wait again, or the program would never run out of work after a stop signal.
TEST(HeapTrimmerTest, AStopWhileTheTrimIsDueEndsTheWaits) {
    boost::asio::io_context io;
    HeapTrimmer trimmer(io, std::chrono::seconds(0));
    trimmer.start();
    boost::asio::post(io, [&trimmer] { trimmer.stop(); });
    io.run_for(std::chrono::seconds(1));
    EXPECT_TRUE(io.stopped()) << "no timer left on the loop";
}

}  // namespace
}  // namespace vantrel

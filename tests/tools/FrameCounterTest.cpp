#include "tools/support/FrameCounter.h"

#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::tools {
namespace {

// Every wire format of the generator, cut into chunks of every size from 1 to 9 bytes and whole:
// the count is the number of frames written (escaped bytes inside frames are not counted).
TEST(FrameCounterTest, CountsTheFramesOfEveryFormatWhateverTheChunks) {
    const size_t frames = 3000;
    for (const MessageFormat format :
         {MessageFormat::beast, MessageFormat::sbs30006, MessageFormat::avr, MessageFormat::avrmlat}) {
        SCOPED_TRACE(formatName(format));
        const std::string wire = StreamGenerator(7).stream(frames, format);
        for (size_t chunk = 1; chunk <= 10; ++chunk) {
            const size_t step = chunk == 10 ? wire.size() : chunk;
            FrameCounter counter;
            for (size_t at = 0; at < wire.size(); at += step) {
                const size_t size = std::min(step, wire.size() - at);
                counter.add(reinterpret_cast<const uint8_t*>(wire.data()) + at, size);
            }
            EXPECT_EQ(counter.frames(), frames) << "chunks of " << step;
        }
    }
}

}  // namespace
}  // namespace vantrel::tools

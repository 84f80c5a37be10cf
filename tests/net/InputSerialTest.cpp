/*
 * Drives InputSerial against pseudo-terminals on the test's own io_context. Each test starts an
 * input through the fixture, then runs the loop until an expected log line or frame count appears.
 * It also reads back what the program wrote to the receiver's side. The tests cover the bytes
 * written at each open, frames read from split writes, a refused line setting, retries on ports
 * that cannot be opened, and reopening a receiver that comes back. Log lines are the main sign of
 * progress, so their exact texts are part of what is checked.
 */
#include "net/InputSerial.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"
#include "tests/support/frames/SbsLoginBytes.h"
#include "tests/support/processes/IoLoop.h"
#include "tests/support/processes/PseudoTerminal.h"
#include "tests/support/processes/TempDir.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::PseudoTerminal;
using test::runIoFor;
using test::runIoUntil;

// Kept short so that retries happen within a test. Waiting twice this long after stop shows that
// no retry is left.
constexpr auto reconnectDelay = 200ms;
const std::string initCommands = "#43-00\r\n#43-02\r\n";

class InputSerialTest : public testing::Test {
  protected:
    std::shared_ptr<InputSerial> startInput(const std::string& device, uint32_t baudRate = 115200) {
        auto input = std::make_shared<InputSerial>(io, sink, device, baudRate, InputSerial::FlowControl::none,
                                                   reconnectDelay);
        input->setName("serial");
        input->start();
        return input;
    }

    bool logged(const std::string& text, size_t times = 1) {
        // Counting up to times lets a test wait for the nth occurrence of a line, such as a
        // further failed retry.
        return runIoUntil(io, [&] { return log.count(text) >= times; });
    }

    // What the program writes to the receiver, read while the loop runs.
    std::string receiverReads(PseudoTerminal& receiver, size_t count) {
        std::string bytes;
        runIoUntil(io, [&] {
            // Asks only for the bytes still missing and waits zero time, polling once for each
            // turn of the loop.
            bytes += receiver.read(count - bytes.size(), 0ms);
            return bytes.size() >= count;
        });
        return bytes;
    }

    // The bytes every open writes first: the SBS login, then the start-up commands.
    static std::string openingBytes(uint32_t baudRate = 115200) {
        return test::sbsLoginBytes(baudRate) + initCommands;
    }

    std::string beastStream(size_t frames) { return generator.stream(frames, MessageFormat::beast); }

    test::LogCapture log;
    boost::asio::io_context io;
    test::RecordingSink sink;
    tools::StreamGenerator generator;
};

TEST_F(InputSerialTest, AnOpenWritesTheLoginAndCommandsThenReadsTheReceiversFrames) {
    PseudoTerminal receiver;
    auto input = startInput(receiver.devicePath());
    ASSERT_TRUE(logged("serial connected"));
    // Two login frames, then the baud frame, then the commands.
    const std::string loginOnly = test::sbsLoginBytes(0);
    ASSERT_EQ(loginOnly.substr(0, 2), "\x10\x02");
    // The opening is longer than the login plus the commands, so a baud frame must lie between
    // them.
    ASSERT_GT(openingBytes().size(), loginOnly.size() + initCommands.size());
    EXPECT_EQ(receiverReads(receiver, openingBytes().size()), openingBytes());

    // More than one read's worth, written in two pieces that split a frame.
    const std::string stream = beastStream(100);
    ASSERT_TRUE(receiver.write(stream.substr(0, 1001)));
    // The second write carries the rest of a frame cut at byte 1001, so the decoder must keep the
    // partial frame between reads.
    ASSERT_TRUE(receiver.write(stream.substr(1001)));
    ASSERT_TRUE(runIoUntil(io, [&] { return sink.frames.size() >= 100; }));
    EXPECT_TRUE(log.contains("serial BEAST data stream detected"));

    const size_t lines = log.texts().size();
    input->stop();
    input->stop();
    runIoFor(io, 2 * reconnectDelay);
    EXPECT_EQ(log.texts().size(), lines);  // stop logs nothing and opens nothing
    // Only the test's own pointer still owns the input once the loop has run after stop.
    EXPECT_EQ(input.use_count(), 1);
}

TEST_F(InputSerialTest, ARefusedLineSettingIsLoggedAndThePortIsStillUsed) {
    PseudoTerminal receiver;
    // The port refuses this speed, yet the opening bytes for 12345 are still written and frames
    // are still read.
    auto input = startInput(receiver.devicePath(), 12345);  // no such speed
    ASSERT_TRUE(logged("serial connected"));
    EXPECT_TRUE(log.contains("serial Can't set_option(baudRate) Invalid argument"));
    EXPECT_EQ(receiverReads(receiver, openingBytes(12345).size()), openingBytes(12345));
    ASSERT_TRUE(receiver.write(beastStream(3)));
    EXPECT_TRUE(runIoUntil(io, [&] { return sink.frames.size() == 3; }));
    input->stop();
}

TEST_F(InputSerialTest, APortThatCannotBeOpenedIsTriedAgainAfterEveryWait) {
    const struct {
        const char* device;
        const char* error;
    } cases[] = {
        {"/dev/no-such-serial-port", "serial error open No such file or directory"},
        {"/dev/null", "serial error open Inappropriate ioctl for device"},
    };
    for (const auto& row : cases) {
        auto input = startInput(row.device);
        EXPECT_TRUE(log.contains(row.error));
        // Waits for two more error lines than are already logged, that is, two retries. /dev/null
        // opens but refuses the terminal settings.
        ASSERT_TRUE(logged(row.error, log.count(row.error) + 2)) << row.device;
        input->stop();
        const size_t attempts = log.count(row.error);
        runIoFor(io, 2 * reconnectDelay);
        EXPECT_EQ(log.count(row.error), attempts) << row.device;  // stop ends the retries
    }
    // With a delay under a second, each retry logs "Reconnect in 0 seconds".
    EXPECT_GE(log.count("serial Reconnect in 0 seconds"), 6u);
    EXPECT_FALSE(log.contains("serial connected"));
}

TEST_F(InputSerialTest, AnUnpluggedReceiverIsReopenedWhenItComesBack) {
    // The device is a link, so that a new pair can take the place of the first.
    test::TempDir directory;
    const std::string device = directory.file("ttyReceiver");
    auto first = std::make_unique<PseudoTerminal>(device);
    auto input = startInput(device);
    ASSERT_TRUE(logged("serial connected"));
    EXPECT_EQ(receiverReads(*first, openingBytes().size()), openingBytes());

    first->unplug();
    ASSERT_TRUE(logged("serial disconnected"));
    EXPECT_TRUE(log.contains("serial Reconnect in 0 seconds"));
    // Two failed reopens while the device path is missing show that retries go on until the
    // receiver returns.
    ASSERT_TRUE(logged("serial error open No such file or directory", 2));

    PseudoTerminal second(device);
    ASSERT_TRUE(logged("serial connected", 2));
    // The new open starts afresh: its login and commands come first, and nothing else.
    EXPECT_EQ(receiverReads(second, openingBytes().size()), openingBytes());
    // Nothing but the opening comes within 50 ms, so nothing from the first open is sent again.
    EXPECT_EQ(second.readFor(50ms), "");
    ASSERT_TRUE(second.write(beastStream(5)));
    EXPECT_TRUE(runIoUntil(io, [&] { return sink.frames.size() == 5; }));
    input->stop();
}

}  // namespace
}  // namespace vantrel

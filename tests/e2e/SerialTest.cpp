// A serial receiver on a pseudo-terminal: what the program writes to it after each open, its
// Beast stream reaching a consumer, and the reopening after it is unplugged.
#include "tests/support/frames/SbsLoginBytes.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/PseudoTerminal.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>

namespace vantrel {
namespace {

using test::endsWith;
using test::lineEnding;
using test::lineIndex;
using test::modeAcReply;
using test::PseudoTerminal;
using test::TcpTestClient;
using test::text;
using test::VantrelProcess;

// What the receiver reads after every open: the SBS receiver login, then the start-up commands.
std::string openingBytes(uint32_t baudRate = 115200) {
    return test::sbsLoginBytes(baudRate) + "#43-00\r\n#43-02\r\n";
}

// The receiver's path sits inside the temporary directory, and the reconnect delay is set to one
// second so that several reopen attempts fit within the wait timeout.
TEST(SerialTest, TheReceiverIsGreetedReadAndReopenedAfterItIsUnplugged) {
    test::TempDir directory;
    PseudoTerminal receiver(directory.file("ttyReceiver"));
    const uint16_t beast = test::freeTcpPort();
    const std::string name = "inSerial(" + receiver.devicePath() + ":115200)";
    VantrelProcess vantrel(
        {"--inSerial", receiver.devicePath() + ":115200", "--outServer", "beast:" + std::to_string(beast)},
        {{"VANTREL_TEST_SERIAL_RECONNECT_SECONDS", "1"}});
    ASSERT_TRUE(vantrel.waitForLine(lineEnding("INFO     " + name + " connected"))) << vantrel.output();
    // The program must write exactly the login and the start-up commands after opening. The
    // following 100 ms of silence shows it writes nothing more unprompted.
    EXPECT_EQ(receiver.read(openingBytes().size()), openingBytes());
    EXPECT_EQ(receiver.readFor(std::chrono::milliseconds(100)), "");

    TcpTestClient consumer;
    ASSERT_TRUE(consumer.connect(beast));
    // The test waits until the program logs the consumer's port as connected before writing, so
    // the frames written next have a consumer to reach.
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(std::to_string(consumer.localPort()) + " connected")));
    std::string stream;
    // There are 40 Mode A/C replies with codes 0x0400 to 0x0427 (for example, i = 3 gives 0x0403),
    // each turned into a Beast frame. The consumer must receive the same bytes unchanged.
    for (uint16_t i = 0; i < 40; ++i) {
        stream += text(modeAcReply(static_cast<uint16_t>(0x0400 + i)).toBeast());
    }
    ASSERT_TRUE(receiver.write(stream));
    EXPECT_TRUE(consumer.read(stream.size()) == stream);
    EXPECT_TRUE(vantrel.waitForLine(lineEnding(name + " BEAST data stream detected")));

    receiver.unplug();
    ASSERT_TRUE(vantrel.waitForLine(lineEnding("INFO     " + name + " disconnected"))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(lineEnding("INFO     " + name + " Reconnect in 1 seconds")));
    const std::string openFailed = "ERROR    " + name + " error open No such file or directory";
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(openFailed))) << vantrel.output();
    // This search starts just after the first failed open. A second match therefore proves the
    // program keeps retrying rather than giving up after one attempt.
    const size_t afterFirstTry = lineIndex(vantrel.lines(), openFailed) + 1;
    ASSERT_TRUE(vantrel.waitForLine(lineEnding(openFailed), VantrelProcess::defaultTimeout, afterFirstTry))
        << vantrel.output();

    test::expectCleanStop(vantrel);
}

// 12345 is a rate the pseudo-terminal refuses with EINVAL. The error is logged, yet the port still
// opens, and the login still carries 12345.
TEST(SerialTest, ASpeedThePortRefusesIsLoggedAndThePortIsStillUsed) {
    PseudoTerminal receiver;
    const std::string name = "inSerial(" + receiver.devicePath() + ":12345)";
    VantrelProcess vantrel({"--inSerial", receiver.devicePath() + ":12345"});
    ASSERT_TRUE(
        vantrel.waitForLine(lineEnding("ERROR    " + name + " Can't set_option(baudRate) Invalid argument")))
        << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(lineEnding("INFO     " + name + " connected"))) << vantrel.output();
    EXPECT_EQ(receiver.read(openingBytes(12345).size()), openingBytes(12345));
    // SIGTERM must end the run with exit status 0.
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
}

}  // namespace
}  // namespace vantrel

// Start-up and shut-down of the real program: usage, option errors, the log file and signals.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::endsWith;
using test::VantrelProcess;

// The program has parsed its options (and holds SIGINT and SIGTERM from its very start).
constexpr const char* startedLine = "  INFO     Vantrel v\\.20210103$";

TEST(StartupTest, NoArgumentsPrintsTheUsageAndExitsZero) {
    VantrelProcess vantrel({});
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    const std::vector<std::string> lines = vantrel.lines();
    ASSERT_GE(lines.size(), 3u) << vantrel.output();
    EXPECT_EQ(lines[0], "Vantrel v.20210103");
    EXPECT_EQ(lines[1], "Program options:");
    EXPECT_EQ(lines[2], "  -h [ --help ]             This help message");
    EXPECT_EQ(lines.back(), "");
}

TEST(StartupTest, ABadOptionLogsItsErrorAndExitsOne) {
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"--outServer", "beast:0"}, "Incorrect outServer port number 0"},
        {{"--nosuch"}, "Parse command line unrecognised option '--nosuch'"},
        {{"--inServer", "65536"}, "Incorrect inServer 65536"},
    };
    for (const auto& row : cases) {
        VantrelProcess vantrel(row.arguments);
        ASSERT_EQ(vantrel.waitForExit(), 1) << vantrel.output();
        const std::vector<std::string> lines = vantrel.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(endsWith(lines.back(), "  ERROR    " + row.error)) << vantrel.output();
    }
}

TEST(StartupTest, BadWebCredentialsFromTheEnvironmentAreRefusedWithoutShowingThem) {
    VantrelProcess vantrel({"--inServer", "30004"}, {{"VANTREL_WEB_AUTH", "admin:very:secret"}});
    ASSERT_EQ(vantrel.waitForExit(), 1) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "  ERROR    Invalid --web-auth option format"))
        << vantrel.output();
    EXPECT_EQ(vantrel.output().find("secret"), std::string::npos) << vantrel.output();
}

// A user who gave no input learns it from the log, and the web server says where the map is.
TEST(StartupTest, TheLogSaysWhereTheMapIsAndWarnsWhenNothingCanBeReceived) {
    const std::string webPort = std::to_string(test::freeTcpPort());
    const std::string inPort = std::to_string(test::freeTcpPort());
    const std::string noInput =
        "WARNING  No input given (--inConnect, --inConnectId, --inServer, --inServerId, "
        "--inServerUdp, --inSerial): nothing will be received";
    {
        VantrelProcess vantrel({"--web", webPort});
        ASSERT_TRUE(vantrel.waitForLine(
            test::lineEnding("INFO     web(" + webPort + ") started: http://localhost:" + webPort + "/")))
            << vantrel.output();
        EXPECT_NE(vantrel.output().find(noInput), std::string::npos) << vantrel.output();
    }
    VantrelProcess vantrel({"--inServer", inPort, "--outServer", "beast:" + webPort});
    ASSERT_TRUE(vantrel.waitForLine(test::escapeRegex("inServer(" + inPort + ") started")))
        << vantrel.output();
    EXPECT_EQ(vantrel.output().find("No input given"), std::string::npos) << vantrel.output();
}

// Starts the program with the signal's disposition set to handler: an ignored signal stays ignored
// across fork and exec (as nohup leaves SIGHUP). The test's own disposition is restored after.
std::unique_ptr<VantrelProcess> startWithInherited(int signalNumber, sighandler_t handler,
                                                   const std::vector<std::string>& arguments) {
    struct sigaction action {};
    struct sigaction saved {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, &saved);
    auto vantrel = std::make_unique<VantrelProcess>(arguments);
    sigaction(signalNumber, &saved, nullptr);
    return vantrel;
}

// SIGTERM (a service manager's stop) and SIGHUP (a closed terminal or ssh session) end the run in
// order: status 0 and "Closed successfully" last, on the console and in the log file.
TEST(StartupTest, AStopSignalEndsTheRunWithClosedSuccessfullyLast) {
    const struct {
        int signalNumber;
        const char* name;
    } cases[] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::TempDir dir;
        const std::string logFile = dir.file("vantrel.log");
        auto vantrel = startWithInherited(
            row.signalNumber, SIG_DFL,
            {"--log-file", logFile, "--log-level", "5", "--inServer", std::to_string(test::freeTcpPort()),
             "--outServer", "beast:" + std::to_string(test::freeTcpPort())});
        ASSERT_TRUE(vantrel->waitForLine(startedLine)) << vantrel->output();
        vantrel->signal(row.signalNumber);
        ASSERT_EQ(vantrel->waitForExit(), 0) << vantrel->output();
        const std::vector<std::string> fileLines = test::readLines(logFile);
        ASSERT_FALSE(fileLines.empty());
        EXPECT_TRUE(endsWith(fileLines.back(), "INFO     Closed successfully")) << fileLines.back();
        EXPECT_TRUE(endsWith(vantrel->lines().back(), "INFO     Closed successfully")) << vantrel->output();
    }
}

// Started with SIGHUP ignored (nohup), the program leaves it ignored and runs on after a hangup.
TEST(StartupTest, AHangupIgnoredAtStartStaysIgnored) {
    const uint16_t port = test::freeTcpPort();
    const std::string server = "inServer(" + std::to_string(port) + ")";
    auto vantrel = startWithInherited(SIGHUP, SIG_IGN, {"--inServer", std::to_string(port)});
    ASSERT_TRUE(vantrel->waitForLine(startedLine)) << vantrel->output();
    vantrel->signal(SIGHUP);
    // Two connections one after the other: a program that had stopped would refuse the second.
    for (int i = 0; i < 2; ++i) {
        test::TcpTestClient client;
        ASSERT_TRUE(client.connect(port, std::chrono::milliseconds(3000))) << vantrel->output();
        ASSERT_TRUE(vantrel->waitForLine(test::sessionLine(server, client, "connected")))
            << vantrel->output();
    }
    vantrel->signal(SIGTERM);
    ASSERT_EQ(vantrel->waitForExit(), 0) << vantrel->output();
    EXPECT_TRUE(endsWith(vantrel->lines().back(), "INFO     Closed successfully")) << vantrel->output();
}

TEST(StartupTest, TwoSigintsStopOnce) {
    VantrelProcess vantrel({"--inServer", std::to_string(test::freeTcpPort())});
    ASSERT_TRUE(vantrel.waitForLine(startedLine)) << vantrel.output();
    vantrel.signal(SIGINT);
    vantrel.signal(SIGINT);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    const std::vector<std::string> lines = vantrel.lines();
    const auto closed = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return endsWith(line, "INFO     Closed successfully");
    });
    EXPECT_EQ(closed, 1) << vantrel.output();
    EXPECT_TRUE(endsWith(lines.back(), "INFO     Closed successfully")) << vantrel.output();
}

TEST(StartupTest, TheHarnessKillsAProgramStillRunning) {
    pid_t pid = -1;
    {
        VantrelProcess vantrel({"--inServer", std::to_string(test::freeTcpPort())});
        ASSERT_TRUE(vantrel.waitForLine(startedLine)) << vantrel.output();
        pid = vantrel.pid();
    }
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace vantrel

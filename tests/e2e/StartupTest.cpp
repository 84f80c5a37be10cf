// Start-up and shut-down of the real program: usage, option errors, the log file and signals.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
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

TEST(StartupTest, SigtermEndsTheRunWithClosedSuccessfullyInTheLogFile) {
    test::TempDir dir;
    const std::string logFile = dir.file("vantrel.log");
    VantrelProcess vantrel({"--log-file", logFile, "--log-level", "5", "--inServer",
                            std::to_string(test::freeTcpPort()), "--outServer",
                            "beast:" + std::to_string(test::freeTcpPort())});
    ASSERT_TRUE(vantrel.waitForLine(startedLine)) << vantrel.output();
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    const std::vector<std::string> fileLines = test::readLines(logFile);
    ASSERT_FALSE(fileLines.empty());
    EXPECT_TRUE(endsWith(fileLines.back(), "INFO     Closed successfully")) << fileLines.back();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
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

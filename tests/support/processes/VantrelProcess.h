// VantrelProcess: runs the real vantrel binary for an end-to-end test. The program runs in its own
// process with the given arguments and extra environment variables; its standard output and
// standard error are merged into one pipe that a reader thread splits into lines. The test waits
// for a line matching a pattern, sends signals, and waits for the exit status, each with a
// deadline. The destructor kills a process that is still running (and the kernel kills it when the
// test program dies), so no test leaves a process behind, and fails the test when a sanitizer
// reported in the program's output, whatever the test waited for or the exit status was (a
// ThreadSanitizer report may leave the run as it was). Used by one test thread.
//
//   VantrelProcess vantrel({"--inServer", std::to_string(port)});
//   ASSERT_TRUE(vantrel.waitForLine("INFO +Vantrel v\\."));
//   vantrel.signal(SIGTERM);
//   EXPECT_EQ(vantrel.waitForExit(), 0);
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

// A limit on open files for the program, as a service manager or a login shell sets one.
struct FileHandleLimit {
    rlim_t soft = 0;
    rlim_t hard = 0;
};

class VantrelProcess {
  public:
    // Generous: the sanitizer build on a busy two-core machine starts slowly.
    static constexpr std::chrono::milliseconds defaultTimeout{10000};

    // Starts the program the build made (VANTREL_BINARY); environment adds to (or replaces in) the
    // test's environment; the program runs in workingDirectory when one is given (the files it
    // keeps there, "distances.json", then stay out of the build tree); with fileHandles, it starts
    // under that limit on open files instead of the test's.
    explicit VantrelProcess(const std::vector<std::string>& arguments,
                            const std::map<std::string, std::string>& environment = {},
                            const std::string& workingDirectory = {},
                            const std::optional<FileHandleLimit>& fileHandles = std::nullopt);
    ~VantrelProcess();
    VantrelProcess(const VantrelProcess&) = delete;
    VantrelProcess& operator=(const VantrelProcess&) = delete;

    pid_t pid() const { return child; }

    // The first line, from line number fromLine on, in which the regular expression matches
    // (std::regex_search), waiting for it until the deadline; nullopt at the deadline or when the
    // output ended without it.
    std::optional<std::string> waitForLine(const std::string& pattern,
                                           std::chrono::milliseconds timeout = defaultTimeout,
                                           size_t fromLine = 0);

    void signal(int signalNumber);

    // The exit status once the process has ended (128 + the signal number when a signal killed
    // it), with every line of its output read; nullopt when it still runs at the deadline. In the
    // thread-sanitizer build, the last stop signal sent (SIGTERM or SIGINT) is sent again every
    // second meanwhile: that runtime can lose a signal that arrives just before the program's
    // main thread blocks, which the program holds for good (a second stop signal is a no-op).
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = defaultTimeout);
    // Sends the signal again and again, about once a millisecond, until the program has ended:
    // its exit status as waitForExit gives it.
    std::optional<int> signalUntilExit(int signalNumber, std::chrono::milliseconds timeout = defaultTimeout);

    // Every complete line read so far, in order, without the line feed.
    std::vector<std::string> lines() const;
    size_t lineCount() const;
    // All lines joined with line feeds: for failure messages.
    std::string output() const;

  private:
    void readOutput();
    bool reap(bool block);

    pid_t child = -1;
    std::optional<int> exitStatus;
    int stopSignal = 0;  // the last SIGTERM or SIGINT sent, 0 before one
    int outputFd = -1;
    std::thread reader;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> captured;
    bool outputEnded = false;
};

}  // namespace vantrel::test

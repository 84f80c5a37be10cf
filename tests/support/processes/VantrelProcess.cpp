/*
 * Starts the program with fork and execve, sending its standard output and error into one pipe; a
 * reader thread drains that pipe into captured lines. The mutex guards captured and outputEnded,
 * and the condition variable changed wakes waitForLine and waitForExit whenever lines arrive or
 * the output ends. waitForExit first waits for the pipe to close and only then reaps the child
 * with waitpid. The destructor kills and reaps a child that is still running before it joins the
 * reader.
 */
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>

extern char** environ;

namespace vantrel::test {

namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An entry's name is the text before its first '='; entries whose names extra also holds
        // are dropped, so the extra value replaces them. Example: environ "HOME=/h",
        // "SSL_CERT_FILE=x" with extra {SSL_CERT_FILE: a} gives "HOME=/h", "SSL_CERT_FILE=a".
        if (extra.count(text.substr(0, text.find('='))) == 0) {
            merged.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

// The first lines of a sanitizer's report in the program's output (the sanitizers of the test
// builds write theirs to standard error, merged into it); empty when there is none.
std::string sanitizerReport(const std::vector<std::string>& lines) {
    static const std::regex reportStart(
        "WARNING: ThreadSanitizer:|ERROR: (Address|Leak)Sanitizer:|: runtime error: ");
    constexpr size_t shownLines = 80;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (std::regex_search(lines[i], reportStart)) {
            std::string report;
            for (size_t j = i; j < lines.size() && j < i + shownLines; ++j) {
                report += lines[j] + "\n";
            }
            return report;
        }
    }
    return {};
}

// ThreadSanitizer's runtime runs a signal's handler later when the signal arrives outside a
// blocking call, and can lose it when it arrives just before one (a 20-line program with a
// handler that writes to a pipe and an epoll_wait on it shows it, with gcc 12 and clang 14): the
// program then waits in epoll_wait for a stop it never hears. The tests of that build send a
// stop signal again until the program ends.
#ifdef VANTREL_REPEAT_STOP_SIGNALS
constexpr bool repeatStopSignals = true;
#else
constexpr bool repeatStopSignals = false;
#endif
constexpr std::chrono::seconds stopSignalRepeat{1};

// The pointers point into the strings, so texts must outlive them and stay unchanged while they
// are used; the trailing nullptr ends the list, as execve needs.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

VantrelProcess::VantrelProcess(const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::string& workingDirectory,
                               const std::optional<FileHandleLimit>& fileHandles) {
    std::vector<std::string> argumentTexts{VANTREL_BINARY};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    // Everything the child needs is built before fork: after it, only system calls.
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the program after exec, apart from the dup2 copies,
    // which do not carry that flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    // Taken before fork, so the child can tell whether this process died before the child's death
    // signal was armed.
    const pid_t parent = getpid();
    child = fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended before prctl ran, the child has been reparented and would never get
        // SIGKILL, so it leaves at once.
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        if (fileHandles) {
            const rlimit limit{fileHandles->soft, fileHandles->hard};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                _exit(127);
            }
        }
        execve(argv[0], argv.data(), envp.data());
        // Reached only when execve failed; the test then sees exit status 127.
        _exit(127);
    }
    // The parent closes its write end, so the reader's read returns 0 once the child and anything
    // inheriting its output have closed theirs.
    close(pipeFds[1]);
    outputFd = pipeFds[0];
    reader = std::thread([this] { readOutput(); });
}

VantrelProcess::~VantrelProcess() {
    if (!exitStatus) {
        kill(child, SIGKILL);
        // A blocking reap sets exitStatus and removes the child before the reader is joined.
        reap(true);
    }
    reader.join();
    close(outputFd);
    // Checked only after the reader has ended, so the whole output is searched.
    const std::string report = sanitizerReport(captured);
    if (!report.empty()) {
        ADD_FAILURE() << "a sanitizer reported in the program's output:\n" << report;
    }
}

void VantrelProcess::readOutput() {
    std::string partial;
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(outputFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Only this thread touches partial, so it is filled outside the lock; only completed lines
        // are published.
        partial.append(chunk, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(mutex);
        size_t end;
        while ((end = partial.find('\n')) != std::string::npos) {
            captured.push_back(partial.substr(0, end));
            partial.erase(0, end + 1);
        }
        changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex);
    // A last line without a line feed is kept too.
    if (!partial.empty()) {
        captured.push_back(partial);
    }
    outputEnded = true;
    changed.notify_all();
}

std::optional<std::string> VantrelProcess::waitForLine(const std::string& pattern,
                                                       std::chrono::milliseconds timeout, size_t fromLine) {
    const std::regex expression(pattern);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex);
    // next carries over between wake-ups, so each line is searched only once.
    size_t next = fromLine;
    for (;;) {
        for (; next < captured.size(); ++next) {
            if (std::regex_search(captured[next], expression)) {
                return captured[next];
            }
        }
        // A spurious wake-up returns no_timeout and loops back to search any new lines.
        if (outputEnded || changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            // One last look: lines may have arrived with the wake-up.
            for (; next < captured.size(); ++next) {
                if (std::regex_search(captured[next], expression)) {
                    return captured[next];
                }
            }
            return std::nullopt;
        }
    }
}

void VantrelProcess::signal(int signalNumber) {
    if (!exitStatus) {
        kill(child, signalNumber);
    }
    if (signalNumber == SIGTERM || signalNumber == SIGINT) {
        // The stop signal is recorded even when the process has already ended.
        stopSignal = signalNumber;
    }
}

bool VantrelProcess::reap(bool block) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(child, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    // With WNOHANG, a result of 0 means the child still runs; a failing waitpid also gives false.
    if (result != child) {
        return false;
    }
    // Example: a child killed by SIGKILL (9) gives 137, and one calling exit(3) gives 3.
    exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

std::optional<int> VantrelProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child's end of the pipe closes when it exits: wait for that first, then reap it.
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Decided once on entry: repeating happens only in builds with VANTREL_REPEAT_STOP_SIGNALS
        // and after a SIGTERM or SIGINT was sent.
        const bool repeating = repeatStopSignals && stopSignal != 0;
        auto repeatAt = std::chrono::steady_clock::now() + stopSignalRepeat;
        // The predicate form returns false only when the chosen time has passed and outputEnded is
        // still false. Without repeating, that time is the deadline, so the check below returns.
        // With repeating and, for example, a 10 s timeout, the signal is sent again at 1 s, 2 s
        // and so on, until the output ends or 10 s have passed.
        while (!changed.wait_until(lock, repeating ? std::min(deadline, repeatAt) : deadline,
                                   [this] { return outputEnded; })) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            kill(child, stopSignal);
            repeatAt += stopSignalRepeat;
        }
    }
    // The pipe can close shortly before the child can be reaped, so this polls every 2 ms up to
    // the same deadline.
    while (!exitStatus && !reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exitStatus;
}

std::optional<int> VantrelProcess::signalUntilExit(int signalNumber, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<int> status;
    do {
        signal(signalNumber);
        status = waitForExit(std::chrono::milliseconds(1));
    } while (!status && std::chrono::steady_clock::now() < deadline);
    return status;
}

std::vector<std::string> VantrelProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex);
    // Returns a copy, so the caller can use it while the reader keeps appending.
    return captured;
}

size_t VantrelProcess::lineCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return captured.size();
}

std::string VantrelProcess::output() const {
    std::string text;
    for (const std::string& line : lines()) {
        text += line + "\n";
    }
    return text;
}

}  // namespace vantrel::test

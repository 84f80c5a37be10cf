#include "tests/support/processes/VantrelProcess.h"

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
        if (extra.count(text.substr(0, text.find('='))) == 0) {
            merged.push_back(text);
        }
    }
    for (const auto& [name, value] : extra) {
        merged.push_back(name + "=" + value);
    }
    return merged;
}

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
                               const std::string& workingDirectory) {
    std::vector<std::string> argumentTexts{VANTREL_BINARY};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = mergedEnvironment(environment);
    // Everything the child needs is built before fork: after it, only system calls.
    std::vector<char*> argv = pointersTo(argumentTexts);
    std::vector<char*> envp = pointersTo(environmentTexts);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    const pid_t parent = getpid();
    child = fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(127);
        }
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    outputFd = pipeFds[0];
    reader = std::thread([this] { readOutput(); });
}

VantrelProcess::~VantrelProcess() {
    if (!exitStatus) {
        kill(child, SIGKILL);
        reap(true);
    }
    reader.join();
    close(outputFd);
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
    size_t next = fromLine;
    for (;;) {
        for (; next < captured.size(); ++next) {
            if (std::regex_search(captured[next], expression)) {
                return captured[next];
            }
        }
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
}

bool VantrelProcess::reap(bool block) {
    int status = 0;
    pid_t result;
    do {
        result = waitpid(child, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result != child) {
        return false;
    }
    exitStatus = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    return true;
}

std::optional<int> VantrelProcess::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child's end of the pipe closes when it exits: wait for that first, then reap it.
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!changed.wait_until(lock, deadline, [this] { return outputEnded; })) {
            return std::nullopt;
        }
    }
    while (!exitStatus && !reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return exitStatus;
}

std::vector<std::string> VantrelProcess::lines() const {
    std::lock_guard<std::mutex> lock(mutex);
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

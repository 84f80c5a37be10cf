// The program under test for the load drivers of bench/: started from a given binary with its
// output read line by line by a thread, its CPU time and memory read from /proc; and the
// loopback helpers the drivers share (a free port, a connect that waits for the port). Header
// only; each driver is one program. A failure throws std::runtime_error; the destructors on the
// way stop the program under test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantrel::bench {

// Ends the run.
[[noreturn]] inline void fail(const std::string& text) {
    throw std::runtime_error(text);
}

inline uint16_t freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        fail("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// Connects to 127.0.0.1:port, from the loopback address `from` (host order) when it is not 0.
inline int connectTo(uint16_t port, uint32_t from = 0) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (from != 0 && bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
            close(fd);
            fail("cannot connect from the address asked");
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            return fd;
        }
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fail("cannot connect to port " + std::to_string(port));
}

// The program under test, its output read line by line by a thread.
class Server {
  public:
    explicit Server(const std::vector<std::string>& arguments) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            fail("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            fail("cannot start " + arguments[0]);
        }
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        outputFd = pipeFds[0];
        reader = std::thread([this] { readOutput(); });
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        reader.join();
        close(outputFd);
    }

    // Waits until `count` lines contain the text.
    void waitFor(const std::string& text, size_t count = 1) {
        std::unique_lock lock(mutex);
        const bool found = changed.wait_for(lock, std::chrono::seconds(30), [&] {
            size_t n = 0;
            for (const std::string& line : lines) {
                n += line.find(text) != std::string::npos;
            }
            return n >= count;
        });
        if (!found) {
            fail("the program did not log \"" + text + "\":\n" + joinedLines());
        }
    }

    // CPU seconds the program has used so far: user and system.
    struct CpuTime {
        double user = 0;
        double system = 0;
    };
    CpuTime cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoull(field);
            } else if (i == 15) {
                stime = std::stoull(field);
            }
        }
        const auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
        return {static_cast<double>(utime) / ticks, static_cast<double>(stime) / ticks};
    }

    // Peak resident memory in kB.
    long peakRssKb() const { return statusKb("VmHWM:"); }
    // Resident memory now, in kB.
    long rssKb() const { return statusKb("VmRSS:"); }

    // The lines logged so far, and their bytes with the line feeds.
    size_t lineCount() {
        std::lock_guard lock(mutex);
        return lines.size();
    }
    size_t logBytes() {
        std::lock_guard lock(mutex);
        size_t bytes = 0;
        for (const std::string& line : lines) {
            bytes += line.size() + 1;
        }
        return bytes;
    }
    // The lines that contain the text.
    size_t linesWith(const std::string& text) {
        std::lock_guard lock(mutex);
        size_t n = 0;
        for (const std::string& line : lines) {
            n += line.find(text) != std::string::npos;
        }
        return n;
    }

    // Every line so far, for a failure's message.
    std::string allLines() {
        std::lock_guard lock(mutex);
        return joinedLines();
    }

    int stop() {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    long statusKb(const char* field) const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(field, 0) == 0) {
                return std::atol(line.c_str() + std::char_traits<char>::length(field));
            }
        }
        return -1;
    }

    void readOutput() {
        std::string pending;
        char chunk[4096];
        for (ssize_t n; (n = read(outputFd, chunk, sizeof chunk)) > 0;) {
            pending.append(chunk, static_cast<size_t>(n));
            std::lock_guard lock(mutex);
            for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                lines.push_back(pending.substr(0, end));
            }
            changed.notify_all();
        }
    }

    std::string joinedLines() const {
        std::string all;
        for (const std::string& line : lines) {
            all += line + "\n";
        }
        return all;
    }

    pid_t pid = -1;
    int outputFd = -1;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

}  // namespace vantrel::bench

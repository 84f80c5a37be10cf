/*
 * Samples a process's resident memory on a background thread. The constructor starts the thread,
 * which reads VmRSS from /proc at a fixed pace and appends timestamped samples under the mutex. It
 * stops when stop() is called or when the status can no longer be read. samples() returns a copy
 * taken under the same mutex.
 */
#include "tests/soak/RssSampler.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vantrel::test {

RssSampler::RssSampler(pid_t pid, std::chrono::milliseconds period) : pid(pid), period(period) {
    thread = std::thread([this] { run(); });
}

RssSampler::~RssSampler() {
    stop();
}

void RssSampler::stop() {
    // The thread checks the flag only between sleeps, so joining can take up to one period.
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::vector<RssSampler::Sample> RssSampler::samples() const {
    std::lock_guard lock(mutex);
    return taken;
}

long RssSampler::residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // atol skips the blanks after the six-character prefix and stops at " kB": "VmRSS:
            // 1234 kB" gives 1234.
            return std::atol(line.c_str() + 6);
        }
    }
    // -1 when the status file cannot be opened, as once the process has ended, or has no VmRSS
    // line.
    return -1;
}

void RssSampler::run() {
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
        const long kilobytes = residentKilobytes(pid);
        if (kilobytes < 0) {
            gone = true;
            return;
        }
        {
            std::lock_guard lock(mutex);
            taken.push_back({std::chrono::steady_clock::now(), kilobytes});
        }
        // Advancing from the previous target rather than from now keeps slow reads from drifting
        // the schedule.
        next += period;
        std::this_thread::sleep_until(next);  // the sampling pace
    }
}

}  // namespace vantrel::test

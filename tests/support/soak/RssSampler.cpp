/*
 * Samples a process's resident memory on a thread of its own. It reads VmRSS from /proc and stores
 * each sample under a mutex, so samples() can copy the list from any thread; stop() joins the
 * thread.
 */
#include "tests/support/soak/RssSampler.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace vantrel::test {

RssSampler::RssSampler(pid_t pid, std::chrono::milliseconds period, std::function<size_t()> probe)
    : pid(pid), period(period), probe(std::move(probe)) {
    thread = std::thread([this] { run(); });
}

RssSampler::~RssSampler() {
    stop();
}

void RssSampler::stop() {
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
            // The number follows the prefix after spaces; atol skips them and stops at the unit,
            // giving kilobytes.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

void RssSampler::run() {
    auto next = std::chrono::steady_clock::now();
    while (!stopping) {
        const size_t probed = probe ? probe() : 0;
        const long kilobytes = residentKilobytes(pid);
        if (kilobytes < 0) {
            gone = true;
            return;
        }
        {
            std::lock_guard lock(mutex);
            taken.push_back({std::chrono::steady_clock::now(), kilobytes, probed});
        }
        // Adding the period to the last deadline rather than to now keeps the pace from drifting.
        // After a late sample, sleep_until returns at once.
        next += period;
        std::this_thread::sleep_until(next);  // the sampling pace
    }
}

}  // namespace vantrel::test

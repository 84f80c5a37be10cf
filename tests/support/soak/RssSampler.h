// RssSampler: follows a process's resident memory. Its thread reads VmRSS from
// /proc/<pid>/status every period and keeps each sample with its time and, when the owner gives
// a probe, a figure read at the same moment (the soak test: what the consumers still wait for).
// A process that has ended (no status, or no VmRSS: a zombie) ends the sampling and is reported
// as gone.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel::test {

class RssSampler {
  public:
    struct Sample {
        std::chrono::steady_clock::time_point time;
        long kilobytes;
        size_t probed;  // the probe's figure, 0 without a probe
    };

    RssSampler(pid_t pid, std::chrono::milliseconds period, std::function<size_t()> probe = {});
    ~RssSampler();

    void stop();

    std::vector<Sample> samples() const;
    bool processGone() const { return gone.load(); }

    // VmRSS of the process in kB, or -1 when it cannot be read.
    static long residentKilobytes(pid_t pid);

  private:
    void run();

    pid_t pid;
    std::chrono::milliseconds period;
    std::function<size_t()> probe;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> gone{false};
    mutable std::mutex mutex;
    std::vector<Sample> taken;
};

}  // namespace vantrel::test

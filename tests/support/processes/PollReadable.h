// pollReadable: waits until a file descriptor has bytes to read (or an end of stream or error to
// report) or a deadline passes, going on after signals. The shared wait of the test clients.
#pragma once

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace vantrel::test {

// poll's revents for the descriptor: 0 at the deadline.
inline short pollReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 ? entry.revents : 0;
    }
}

}  // namespace vantrel::test

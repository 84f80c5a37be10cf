// runIoUntil: runs an I/O context in the test's own thread, one handler at a time, until a
// condition holds or a deadline passes, for unit tests of asynchronous objects. Never a bare
// sleep: the loop waits at most 10 ms for the next handler before it looks again.
#pragma once

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <functional>

namespace vantrel::test {

// Answers done() as it stands at the end: true unless the deadline passed first.
inline bool runIoUntil(boost::asio::io_context& io, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Runs the loop for the whole period: for checking that nothing happens meanwhile.
inline void runIoFor(boost::asio::io_context& io, std::chrono::milliseconds period) {
    runIoUntil(
        io, [] { return false; }, period);
}

// Runs the loop until it has no work left or the deadline passes; true when it ran out of work
// (nothing pending: no socket, resolve or timer of the objects under test).
inline bool runsOutOfWork(boost::asio::io_context& io, std::chrono::milliseconds timeout) {
    io.restart();
    io.run_for(timeout);
    return io.stopped();
}

}  // namespace vantrel::test

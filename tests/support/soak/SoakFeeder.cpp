#include "tests/support/soak/SoakFeeder.h"

#include <algorithm>
#include <exception>

namespace vantrel::test {

namespace {

constexpr auto tick = std::chrono::milliseconds(25);
// At most this many ticks' worth of frames at once when the feeder catches up.
constexpr double catchUpTicks = 8;
// How often a feeder waiting for its readers looks at their progress.
constexpr auto readersPoll = std::chrono::milliseconds(5);

}  // namespace

SoakFeeder::SoakFeeder(std::string name, SoakFeed feed, bool sbsLogin, double framesPerSecond)
    : label(std::move(name)), feed(std::move(feed)), feedOracle(sbsLogin), rate(framesPerSecond) {}

SoakFeeder::~SoakFeeder() {
    join();
}

void SoakFeeder::start(std::chrono::steady_clock::time_point end) {
    feedEnd = end;
    thread = std::thread([this] { run(); });
}

void SoakFeeder::join() {
    if (thread.joinable()) {
        thread.join();
    }
}

std::string SoakFeeder::failure() const {
    std::lock_guard lock(mutex);
    return failed;
}

double SoakFeeder::framesPlanned() const {
    return rate * std::chrono::duration<double>(feedEnd.load() - feedStart).count();
}

void SoakFeeder::waitForReaders() {
    if (!caughtUp || caughtUp()) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    while (!caughtUp() && std::chrono::steady_clock::now() < feedEnd.load()) {
        std::this_thread::sleep_for(readersPoll);  // the readers' progress, taken by their threads
    }
    waitedForReaders += std::chrono::steady_clock::now() - start;
}

void SoakFeeder::run() {
    try {
        feedStart = std::chrono::steady_clock::now();
        const double perTick = rate * std::chrono::duration<double>(tick).count();
        for (auto next = feedStart;; next += tick) {
            std::this_thread::sleep_until(next);  // the feed's pace
            waitForReaders();
            const auto now = std::chrono::steady_clock::now();
            if (now >= feedEnd.load()) {
                break;  // a feeder behind its pace does not make up for it after the end
            }
            const double elapsed = std::chrono::duration<double>(now - feedStart).count();
            const double due =
                std::min(elapsed * rate - static_cast<double>(feed.framesMade()), perTick * catchUpTicks);
            if (due < 1) {
                continue;
            }
            const std::string bytes = feed.next(static_cast<size_t>(due));
            feedOracle.process(bytes);
            if (!send(bytes)) {
                throw std::runtime_error("the bytes could not be sent");
            }
            bytesSent += bytes.size();
        }
    } catch (const std::exception& error) {
        std::lock_guard lock(mutex);
        failed = label + ": " + error.what();
    }
}

}  // namespace vantrel::test

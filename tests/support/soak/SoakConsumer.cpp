/*
 * Runs one consumer's reader thread. It reads the TCP stream in chunks, splits them into items and
 * checks each one, keeping counters in atomics and the failure text under a mutex.
 */
#include "tests/support/soak/SoakConsumer.h"

#include <chrono>
#include <exception>

namespace vantrel::test {

SoakConsumer::SoakConsumer(std::string name, MessageFormat format, Check check)
    : label(std::move(name)), splitter(ItemSplitter::forFormat(format)), check(std::move(check)) {}

SoakConsumer::~SoakConsumer() {
    stop();
}

void SoakConsumer::start() {
    thread = std::thread([this] { run(); });
}

void SoakConsumer::stop() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::string SoakConsumer::failure() const {
    std::lock_guard lock(mutex);
    return failed;
}

void SoakConsumer::run() {
    constexpr size_t readLimit = 1 << 18;
    bool checking = true;
    bool behind = false;
    const auto onItem = [&](std::string_view item) {
        ++itemCount;
        std::string why;
        // After the first refused item, checking stops, so only that reason is kept while items go
        // on being counted.
        if (checking && !check(item, why)) {
            checking = false;
            std::lock_guard lock(mutex);
            failed = label + ": " + why;
        }
    };
    try {
        while (!stopping && !tcp.peerClosed()) {
            // Reads in batches: what 20 ms brought at once rather than every write as it comes,
            // unless the last read found a backlog.
            if (!behind) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const std::string chunk = tcp.read(readLimit, std::chrono::milliseconds(5));
            // A read that fills readLimit (262144 bytes) suggests more is waiting, so the next
            // round skips the 20 ms sleep.
            behind = chunk.size() == readLimit;
            byteCount += chunk.size();
            splitter->feed(chunk, onItem);
        }
    } catch (const std::exception& error) {
        // An exception from the read or the split ends the loop, and its text replaces any check
        // failure.
        std::lock_guard lock(mutex);
        failed = label + ": " + error.what();
    }
    peerClosed = tcp.peerClosed();
}

}  // namespace vantrel::test

// SoakConsumer: one consumer of the soak test, connected to an outServer port and read by its own
// thread until it is stopped or the program closes the connection. Its splitter cuts what arrives
// into items (frames or lines) and every item goes to its check: the consumer's ExpectedItems,
// or a check of the line's form. The first refused item is kept as the failure, after which the
// consumer reads on without checking. Counters are safe to read from any thread.
#pragma once

#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/soak/ItemSplitter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vantrel::test {

class SoakConsumer {
  public:
    // True when the item is right; otherwise false with the reason in `why`.
    using Check = std::function<bool(std::string_view item, std::string& why)>;

    SoakConsumer(std::string name, MessageFormat format, Check check);
    ~SoakConsumer();

    const std::string& name() const { return label; }
    TcpTestClient& client() { return tcp; }

    // Reads and checks in a thread of its own, until stop() or the end of the stream.
    void start();
    void stop();

    size_t items() const { return itemCount.load(); }
    size_t bytes() const { return byteCount.load(); }
    bool closedByPeer() const { return peerClosed.load(); }
    std::string failure() const;

  private:
    void run();

    std::string label;
    std::unique_ptr<ItemSplitter> splitter;
    Check check;
    TcpTestClient tcp;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> peerClosed{false};
    std::atomic<size_t> itemCount{0};
    std::atomic<size_t> byteCount{0};
    mutable std::mutex mutex;
    std::string failed;
};

}  // namespace vantrel::test

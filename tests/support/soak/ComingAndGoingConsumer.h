// ComingAndGoingConsumer: the soak test's consumer that never stays. Its thread connects to each
// port of its list in turn (sending the SBS receiver login first on an sbs10001 port), reads the
// first bytes, checks that they begin a whole frame, line or login answer of the port's format,
// and closes again; a new visit starts every 50 ms until it is stopped. Each visit's local port
// is kept, so that the test can find the program's " connected" and " disconnected" lines for it.
#pragma once

#include "core/MessageFormat.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::test {

class ComingAndGoingConsumer {
  public:
    struct Port {
        std::string server;  // the output's name in the log, e.g. "outServer(beast:30005)"
        uint16_t port;
        MessageFormat format;
    };
    struct Visit {
        std::string server;
        uint16_t localPort;
    };

    explicit ComingAndGoingConsumer(std::vector<Port> ports);
    ~ComingAndGoingConsumer();

    void start();
    void stop();

    std::vector<Visit> visits() const;  // after stop()
    std::string failure() const;

  private:
    void run();
    void visit(const Port& port);

    std::vector<Port> ports;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<Visit> done;
    std::string failed;
};

}  // namespace vantrel::test

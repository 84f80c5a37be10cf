#include "tests/support/soak/ComingAndGoingConsumer.h"

#include "tests/support/frames/SbsLoginBytes.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/soak/ExpectedItems.h"

#include <algorithm>
#include <chrono>

namespace vantrel::test {

namespace {

constexpr auto visitPeriod = std::chrono::milliseconds(50);

// Whether the bytes agree with the prefix as far as both go.
bool agrees(const std::string& bytes, const std::string& prefix) {
    const size_t n = std::min(bytes.size(), prefix.size());
    return bytes.compare(0, n, prefix, 0, n) == 0;
}

// Whether the first bytes a new consumer receives begin a whole item of the format.
bool beginsWholeItem(MessageFormat format, const std::string& bytes) {
    switch (format) {
        case MessageFormat::beast:
            return agrees(bytes, "\x1A") && (bytes.size() < 2 || (bytes[1] >= '1' && bytes[1] <= '3'));
        case MessageFormat::avr:
            return agrees(bytes, "*");
        case MessageFormat::avrmlat:
            return agrees(bytes, "@");
        case MessageFormat::msg:
            return agrees(bytes, "MSG,") || agrees(bytes, "MLAT,");
        case MessageFormat::sbs10001:
            return agrees(bytes, std::string("\x10\x02\x26", 3));  // the login answer first
        case MessageFormat::sbs30006:
            return agrees(bytes, std::string("\x10\x02", 2));
        case MessageFormat::fatsv:
            return agrees(bytes, "clock\t");
        default:
            return false;
    }
}

}  // namespace

ComingAndGoingConsumer::ComingAndGoingConsumer(std::vector<Port> ports) : ports(std::move(ports)) {}

ComingAndGoingConsumer::~ComingAndGoingConsumer() {
    stop();
}

void ComingAndGoingConsumer::start() {
    thread = std::thread([this] { run(); });
}

void ComingAndGoingConsumer::stop() {
    stopping = true;
    if (thread.joinable()) {
        thread.join();
    }
}

std::vector<ComingAndGoingConsumer::Visit> ComingAndGoingConsumer::visits() const {
    std::lock_guard lock(mutex);
    return done;
}

std::string ComingAndGoingConsumer::failure() const {
    std::lock_guard lock(mutex);
    return failed;
}

void ComingAndGoingConsumer::run() {
    auto next = std::chrono::steady_clock::now();
    for (size_t n = 0; !stopping; ++n) {
        visit(ports[n % ports.size()]);
        next += visitPeriod;
        std::this_thread::sleep_until(next);  // the visits' pace
    }
}

void ComingAndGoingConsumer::visit(const Port& port) {
    TcpTestClient client;
    if (!client.connect(port.port, std::chrono::seconds(5))) {
        std::lock_guard lock(mutex);
        failed = "cannot connect to " + port.server;
        return;
    }
    const uint16_t localPort = client.localPort();
    if (port.format == MessageFormat::sbs10001) {
        client.send(sbsLoginBytes());
    }
    // A few bytes: enough to tell the start of an item. FATSV lines come once a second, so a
    // visit may end before any arrives.
    const std::string first = client.read(8, std::chrono::milliseconds(20));
    client.close();
    std::lock_guard lock(mutex);
    done.push_back({port.server, localPort});
    if (!first.empty() && !beginsWholeItem(port.format, first) && failed.empty()) {
        failed = "a visit to " + port.server + " began with " + printable(first);
    }
}

}  // namespace vantrel::test

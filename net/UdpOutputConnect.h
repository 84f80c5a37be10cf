// UdpOutputConnect: the output of outConnectUdp: sends the feed in its format to one host and
// port, one UDP datagram per buffer, holding exactly the buffer's bytes. The host is resolved once
// at start (IPv4, numeric port, on a thread that nothing waits for: BackgroundResolver); a resolve
// that fails or takes longer than the resolve time-out (its late answer goes nowhere),
// or a send that fails, stops the sending, and the host is resolved again after the retry wait
// (15 s, no back-off); the socket stays open throughout. Buffers given while not sending are
// dropped. Nothing is ever received on the socket.
//
// A datagram goes out at once when the socket takes it; when the socket's buffer is full it waits
// in an asynchronous send, and at most maxInFlight of those are pending: beyond that a buffer is
// dropped and counted (WARNING "<name> too many datagrams in flight: dropping" when the dropping
// starts, WARNING "<name> dropped <n> datagrams" when the pending sends have drained).
//
// Log lines after the name: INFO " start sending", INFO " try resolve in <s> seconds", ERROR
// " can't resolve host <host> <reason>", ERROR " resolve host <host> timeout", ERROR
// " write <reason>", ERROR " resolve timer <reason>", ERROR " reconnect timer <reason>".
//
// Owned by the ServerManager through a shared pointer; every pending resolve, timer wait and send
// holds one more (a send also holds its buffer). Main thread only.
#pragma once

#include "core/BackgroundResolver.h"
#include "net/BaseOutputServer.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace vantrel {

class UdpOutputConnect : public BaseOutputServer {
  public:
    static constexpr std::chrono::milliseconds defaultResolveTimeout{15000};
    static constexpr size_t defaultMaxInFlight = 64;
    // 15 s, or VANTREL_TEST_UDP_OUTPUT_RETRY_SECONDS.
    static std::chrono::milliseconds defaultRetryDelay();

    UdpOutputConnect(boost::asio::io_context& io, std::string host, uint16_t port,
                     std::chrono::milliseconds retryDelay = defaultRetryDelay(),
                     std::chrono::milliseconds resolveTimeout = defaultResolveTimeout,
                     size_t maxInFlight = defaultMaxInFlight);

    // Opens the socket (a failure throws a system error naming "open") and starts resolving.
    void start() override;
    void send(const SharedBuffer& buffer) override;
    bool takesSingleFrames() const override { return true; }

    bool isSending() const { return state == State::sending; }
    // Buffers dropped because too many sends were pending, since construction.
    uint64_t droppedCount() const { return dropped; }

  protected:
    void onStop() override;

  private:
    enum class State { idle, resolving, sending, waiting };

    std::shared_ptr<UdpOutputConnect> self();
    void resolve();
    void handleResolve(const boost::system::error_code& ec, const BackgroundResolver::Endpoints& endpoints);
    void handleResolveTimer(const boost::system::error_code& ec);
    void scheduleReconnect();
    void handleReconnectTimer(const boost::system::error_code& ec);
    void sendPending(const SharedBuffer& buffer);
    void handleWrite(const boost::system::error_code& ec);
    void sendFailed(const boost::system::error_code& ec);
    void dropBuffer();
    // Runs a completion handler's body at the output's edge: an exception is logged at ERROR
    // with the output's name, and the output waits and resolves again.
    template <typename Body>
    void guard(Body&& body) noexcept;

    std::string host;
    uint16_t port;
    std::chrono::milliseconds retryDelay;
    std::chrono::milliseconds resolveTimeout;
    size_t maxInFlight;
    boost::asio::io_context& io;
    boost::asio::ip::udp::socket socket;
    std::shared_ptr<BackgroundResolver::Lookup> lookup;  // the host's, while it runs
    boost::asio::steady_timer timer;  // the resolve time-out, then the wait before resolving again
    boost::asio::ip::udp::endpoint target;
    State state = State::idle;
    size_t inFlight = 0;
    uint64_t dropped = 0;
    uint64_t droppedThisBurst = 0;
};

}  // namespace vantrel

// InputUdpListen: the input of inServerUdp: a UDP port to which feeders send their streams as
// datagrams. Each distinct sender (IPv4 address and port) gets its own InputUdpSession with its
// own Decoder, so that the format detection and the partial lines or frames of one sender never
// mix with another's; the datagrams of one sender are fed to its Decoder as consecutive chunks of
// one stream (at most 4096 bytes of a datagram are kept).
//
// Sender sessions are bounded, so that a flood of spoofed senders cannot grow memory: a sender
// silent for the idle period (10 minutes) is dropped, and at most maxSessions (256) exist at
// once: a new sender beyond that drops the least recently heard one. A dropped sender's session
// logs " disconnected"; its next datagram starts a new one. A session whose start fails is
// logged (ERROR "<session name> <reason>") and removed with its datagram; the sender's next
// datagram tries again. A receive error is logged once
// (ERROR "<name> receive error <reason>") until a receive succeeds again, and the next receive
// waits a short delay, so that a persistent error does not spin the CPU.
//
// Log lines after the name: INFO " started" (start), INFO " stopped" (stop); each session logs
// INFO " connected" and " disconnected" after its own name, "<listener name> <address>:<port>",
// as the listener's ConnectionLog allows (a flood of senders is counted, not logged one by one).
//
// Owned by the ServerManager through a shared pointer; the pending receive and timer waits hold
// one more. The listener alone holds its sessions; a session refers to it by a plain reference.
// Main thread only.
#pragma once

#include "net/BaseInputServer.h"
#include "net/BaseSession.h"
#include "net/ConnectionLog.h"
#include "net/DecoderFeed.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>

namespace vantrel {

class FrameSink;
class InputUdpListen;

// One sender of an InputUdpListen: its Decoder and when it was last heard. Nothing is ever sent
// back to a UDP sender, and its frames carry no id tag.
class InputUdpSession : public BaseSession {
  public:
    InputUdpSession(boost::asio::io_context& io, FrameSink& sink, InputUdpListen& owner,
                    const boost::asio::ip::udp::endpoint& sender);

    // Makes the Decoder (no SBS login) and logs " connected".
    void start() override;
    // Stops the Decoder, logs " disconnected" (once, when started) and leaves the listener, whatever
    // a start that threw left behind.
    void stop() override;
    void send(const SharedBuffer&) override {}

    // One datagram: one chunk for the Decoder. An exception stops this session only.
    void feed(const uint8_t* data, size_t size) { decoder.feed(data, size); }

    const boost::asio::ip::udp::endpoint& sender() const { return senderEndpoint; }

  private:
    InputUdpListen& owner;
    boost::asio::ip::udp::endpoint senderEndpoint;
    DecoderFeed decoder;
    bool closed = true;
};

class InputUdpListen : public BaseInputServer {
  public:
    static constexpr size_t receiveBufferSize = 4096;
    static constexpr size_t defaultMaxSessions = 256;
    static constexpr std::chrono::milliseconds defaultReceiveRetryDelay{1000};
    // 10 minutes, or VANTREL_TEST_UDP_IDLE_SECONDS.
    static std::chrono::milliseconds defaultIdleTimeout();

    InputUdpListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port,
                   std::chrono::milliseconds idleTimeout = defaultIdleTimeout(),
                   size_t maxSessions = defaultMaxSessions,
                   std::chrono::milliseconds receiveRetryDelay = defaultReceiveRetryDelay);
    ~InputUdpListen() override;

    // Opens and binds the socket on the IPv4 any-address and the port; a failing step throws a
    // system error "<name> <step>: <reason>" ("open", "set_option", "bind").
    void start() override;

    // Called by a session when it stops.
    void removeSession(InputUdpSession& session);

    size_t sessionCount() const { return sessions.size(); }

  protected:
    void onStop() override;
    // Makes the session of a new sender, not started yet (tests make sessions of their own).
    virtual std::shared_ptr<InputUdpSession> makeSession(const boost::asio::ip::udp::endpoint& from);

  private:
    // Most recently heard first.
    using SessionList = std::list<std::shared_ptr<InputUdpSession>>;
    struct Sender {
        SessionList::iterator position;
        std::chrono::steady_clock::time_point lastHeard;
    };

    std::shared_ptr<InputUdpListen> self();
    void startReceive();
    void handleReceive(const boost::system::error_code& ec, size_t size);
    void receiveFailed(const std::string& reason);
    // The sender's session, made and started for a new sender; null when its start failed (an
    // ERROR "<session> <reason>", and the session is gone).
    InputUdpSession* sessionOf(const boost::asio::ip::udp::endpoint& sender);
    void startIdleTimer();
    void handleIdleTimer(const boost::system::error_code& ec);
    void stopSessions();

    boost::asio::io_context& io;
    FrameSink& sink;
    uint16_t port;
    std::chrono::milliseconds idleTimeout;
    size_t maxSessions;
    std::chrono::milliseconds receiveRetryDelay;
    boost::asio::ip::udp::socket socket;
    boost::asio::steady_timer idleTimer;
    boost::asio::steady_timer retryTimer;
    boost::asio::ip::udp::endpoint sender;
    std::array<uint8_t, receiveBufferSize> receiveBuffer{};
    SessionList recency;
    std::map<boost::asio::ip::udp::endpoint, Sender> sessions;
    ConnectionLog connectionLog;
    bool idleTimerArmed = false;
    bool receiveFailing = false;
};

}  // namespace vantrel

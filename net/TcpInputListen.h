// TcpInputListen: the input of inServer and inServerId: a TCP port on which feeders connect and
// push their receiver streams. Every accepted connection is a TcpInputListenSession with its own
// Decoder, which detects the stream's format and hands every frame to the frame sink (the
// ServerManager); with an id, every frame of every connection carries it. Up to maxFeeders
// feeders may be connected at once, at most maxFeedersPerAddress from one address, independent of
// each other, so that held connections cannot exhaust memory nor one peer take the port. Only a
// frame that the pipeline takes (one that passes its checks) counts as a session's feed. A
// connection beyond either bound takes the place of a session as AcceptingServer says: of its own
// address when that address's share is full, one that has passed no frame for idleForRoom (a
// minute); on a full port, a connection from an address below its fair share also takes the
// place of the stalest session of an address beyond its share, feeding or not, so that a few
// addresses cannot hold the port against a receiver from another. Without such a session the new
// connection is closed at once (a WARNING once a minute, see AcceptingServer).
// Owned by the ServerManager (shared pointer); its sessions hold a plain pointer to it. Main
// thread only.
#pragma once

#include "net/AcceptingServer.h"
#include "net/BaseInputServer.h"
#include "net/TcpInputSession.h"

#include <chrono>
#include <functional>

namespace vantrel {

// One connected feeder: its stream goes into its own Decoder. Accepted connections are never
// probed for SBS binary and never sent a login. No idle time-out: a vanished peer is found by TCP
// keep-alive, and a silent one gives its place up only to a new connection.
class TcpInputListenSession : public TcpInputSession {
  public:
    // The listener as its sessions see it: valid while the listener is being destroyed too.
    using Owner = AcceptingServer<BaseInputServer, TcpInputListenSession>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    TcpInputListenSession(boost::asio::io_context& io, FrameSink& sink, Owner& owner, Clock clock);

    // The start, or the last chunk that carried a frame the pipeline took.
    std::chrono::steady_clock::time_point silentSince() const { return lastHeard; }

  protected:
    void onStart() override;
    void onFrames() override { lastHeard = clock(); }
    void onClosed() override;

  private:
    Owner& owner;
    Clock clock;
    std::chrono::steady_clock::time_point lastHeard{};
};

class TcpInputListen : public AcceptingServer<BaseInputServer, TcpInputListenSession> {
  public:
    static constexpr size_t maxFeeders = 1024;
    static constexpr size_t maxFeedersPerAddress = 64;
    using Clock = TcpInputListenSession::Clock;

    // A minute, or VANTREL_TEST_FEEDER_IDLE_SECONDS.
    static std::chrono::steady_clock::duration defaultIdleForRoom();

    // clock: where the sessions and the room rule read the time (tests pass one they set).
    TcpInputListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port,
                   std::chrono::steady_clock::duration idleForRoom = defaultIdleForRoom(),
                   Clock clock = std::chrono::steady_clock::now);

  protected:
    std::shared_ptr<TcpInputListenSession> makeSession() override;
    std::optional<Silence> silenceOf(const TcpInputListenSession& session) const override;

  private:
    FrameSink& sink;
    std::chrono::steady_clock::duration idleForRoom;
    Clock clock;
};

}  // namespace vantrel

// TcpInputListen: the input of inServer and inServerId: a TCP port on which feeders connect and
// push their receiver streams. Every accepted connection is a TcpInputListenSession with its own
// Decoder, which detects the stream's format and hands every frame to the frame sink (the
// ServerManager); with an id, every frame of every connection carries it. Up to maxFeeders
// feeders may be connected at once, independent of each other; a connection beyond that is
// closed at once (a WARNING once a minute), so that held connections cannot exhaust memory.
// Owned by the ServerManager (shared pointer); its sessions hold a plain pointer to it. Main
// thread only.
#pragma once

#include "net/AcceptingServer.h"
#include "net/BaseInputServer.h"
#include "net/TcpInputSession.h"

namespace vantrel {

// One connected feeder: its stream goes into its own Decoder. Accepted connections are never
// probed for SBS binary and never sent a login. No idle time-out: a vanished peer is
// found by TCP keep-alive.
class TcpInputListenSession : public TcpInputSession {
  public:
    // The listener as its sessions see it: valid while the listener is being destroyed too.
    using Owner = AcceptingServer<BaseInputServer, TcpInputListenSession>;

    TcpInputListenSession(boost::asio::io_context& io, FrameSink& sink, Owner& owner);

  protected:
    void onClosed() override;

  private:
    Owner& owner;
};

class TcpInputListen : public AcceptingServer<BaseInputServer, TcpInputListenSession> {
  public:
    static constexpr size_t maxFeeders = 1024;

    TcpInputListen(boost::asio::io_context& io, FrameSink& sink, uint16_t port);

  protected:
    std::shared_ptr<TcpInputListenSession> makeSession() override;

  private:
    FrameSink& sink;
};

}  // namespace vantrel

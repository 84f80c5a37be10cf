// TcpOutputListen: the output of outServer for every format but sbs10001: a TCP port on which
// consumers connect and from then on receive the feed in the port's format (beast, beastmlat,
// avr, avrmlat, msg, msgmlat, sbs30006, fatsv). send() queues the one shared buffer on every
// connected consumer (AcceptingOutput). What consumers send is read and dropped, only so that
// their closing is noticed.
// Owned by the ServerManager (shared pointer), registered under its format; its sessions hold a
// plain reference to it. Main thread only.
#pragma once

#include "net/AcceptingOutput.h"
#include "net/TcpSession.h"

namespace vantrel {

// One connected consumer: the shared write rule of TcpSession; no idle time-out.
class TcpOutputListenSession : public TcpSession {
  public:
    // The listener as its sessions see it: valid while the listener is being destroyed too.
    using Owner = AcceptingServer<BaseOutputServer, TcpOutputListenSession>;

    TcpOutputListenSession(boost::asio::io_context& io, Owner& owner);

  protected:
    void onStop() override;

  private:
    Owner& owner;
};

class TcpOutputListen : public AcceptingOutput<TcpOutputListenSession> {
  public:
    using AcceptingOutput::AcceptingOutput;
};

}  // namespace vantrel

// TcpOutputListen: the output of outServer for every format but sbs10001: a TCP port on which
// consumers connect and from then on receive the feed in the port's format (beast, beastmlat,
// avr, avrmlat, msg, msgmlat, sbs30006, fatsv). send() queues the one shared buffer on every
// connected consumer; a consumer that connects later starts at a buffer boundary, so it never
// receives part of a frame or line. What consumers send is read and dropped, only so that their
// closing is noticed.
// Owned by the ServerManager (shared pointer), registered under its format; its sessions hold a
// plain pointer to it. Main thread only.
#pragma once

#include "net/BaseOutputServer.h"
#include "net/TcpListener.h"
#include "net/TcpSession.h"

namespace vantrel {

class TcpOutputListenSession;
// The listener as its sessions see it: valid while the listener is being destroyed too.
using OutputListener = TcpListener<BaseOutputServer, TcpOutputListenSession>;

// One connected consumer: the shared write rule of TcpSession; no idle time-out.
class TcpOutputListenSession : public TcpSession {
  public:
    TcpOutputListenSession(boost::asio::io_context& io, OutputListener& owner);

  protected:
    void onStop() override;

  private:
    OutputListener& owner;
};

class TcpOutputListen : public OutputListener {
  public:
    TcpOutputListen(boost::asio::io_context& io, uint16_t port);

    void send(const SharedBuffer& buffer) override;

  protected:
    std::shared_ptr<TcpOutputListenSession> makeSession() override;
};

}  // namespace vantrel

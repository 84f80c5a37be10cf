// TcpOutputListen: the output of outServer for every format but sbs10001: a TCP port on which
// consumers connect and from then on receive the feed in the port's format (beast, beastmlat,
// avr, avrmlat, msg, msgmlat, sbs30006, fatsv). send() queues the one shared buffer on every
// connected consumer; a consumer that connects later starts at a buffer boundary, so it never
// receives part of a frame or line. What consumers send is read and dropped, only so that their
// closing is noticed.
//
// TcpOutputListener<Session> is the body every output listener shares (this one and the SBS-3
// receiver emulation, TcpOutputListenSbs): it makes each session as Session(io, listener) and
// passes every buffer to each session's send(), which decides what the consumer gets.
//
// Owned by the ServerManager (shared pointer), registered under its format; its sessions hold a
// plain reference to it. Main thread only.
#pragma once

#include "net/BaseOutputServer.h"
#include "net/TcpListener.h"
#include "net/TcpSession.h"

#include <memory>

namespace vantrel {

template <typename Session>
class TcpOutputListener : public TcpListener<BaseOutputServer, Session> {
  public:
    using TcpListener<BaseOutputServer, Session>::TcpListener;

    void send(const SharedBuffer& buffer) override {
        // A session's send never stops it synchronously, so the list does not change meanwhile.
        for (const auto& session : this->sessions) {
            session->send(buffer);
        }
    }

  protected:
    std::shared_ptr<Session> makeSession() override { return std::make_shared<Session>(this->io, *this); }
};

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

class TcpOutputListen : public TcpOutputListener<TcpOutputListenSession> {
  public:
    using TcpOutputListener::TcpOutputListener;
};

}  // namespace vantrel

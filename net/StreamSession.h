// StreamSession: the write side that every stream session shares, TCP sessions and the serial
// port alike: the session's WriteQueue and its write rule. A buffer given to send() is queued
// and written whole and in order, one gathered write in flight, started once the handler that
// queued into an idle session is done (so that a burst leaves in one write); a peer that lets
// more than the queue's bound pile up is closed with ERROR "<name> output queue overflow",
// posted (never from inside send); a failed write goes to the concrete session (a TCP session
// stops, the serial input reopens its port); writes that complete after stop do nothing.
// Stream is the Asio stream written to (a TCP socket, a serial port), which the concrete session
// gives through stream(); the two sessions made of it (TCP, serial) are compiled once, in
// StreamSession.cpp. A session is created closed (send does nothing) and held by shared
// pointer; every pending write or posted failure keeps one more. Main thread only.
#pragma once

#include "net/BaseSession.h"
#include "net/WriteQueue.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <string>

namespace vantrel {

template <typename Stream>
class StreamSession : public BaseSession {
  public:
    // The feed: the write rule. Sessions that hold data back (a client not yet logged in)
    // override it and call write() themselves.
    void send(const SharedBuffer& buffer) override { write(buffer); }

    bool isClosed() const { return closed; }

  protected:
    StreamSession(boost::asio::io_context& io, size_t maxQueuedBytes, size_t maxQueuedBuffers);

    // The stream the writes go to.
    virtual Stream& stream() = 0;
    // A write completed with an error other than operation-aborted, the session still open.
    virtual void writeFailed(const boost::system::error_code& ec) = 0;

    // Queues one buffer for the peer (the write rule). Does nothing on a closed session.
    void write(const SharedBuffer& buffer);
    // Drops what waits to be written (the write in flight completes on its own).
    void dropQueued() { queue.dropQueued(); }
    // Logs ERROR "<name> <text>" and stops the session later, from its own handler.
    void postFailure(std::string text);

    boost::asio::io_context& io;
    bool closed = true;

  private:
    std::shared_ptr<StreamSession> self();
    void startWrite();
    void handleWrite(const boost::system::error_code& ec);

    WriteQueue queue;
};

}  // namespace vantrel

// BaseSession: one peer stream (an accepted or opened TCP connection, one UDP sender, or an
// open serial port). Header-only interface, so that the pipeline (the Decoder of an input session)
// can talk back to its session without linking the transports. Created and held by its owner
// (listener, connector, UDP or serial input) through a shared pointer; every pending operation
// holds one more. Used on the main thread only.
#pragma once

#include "pipeline/ByteBuffer.h"

#include <memory>
#include <string>

namespace vantrel {

class BaseInputServer;

class BaseSession : public std::enable_shared_from_this<BaseSession> {
  public:
    virtual ~BaseSession() = default;

    // Begins the session (decoder, keep-alive, first read, " connected" line).
    virtual void start() = 0;
    // Ends the session; only the first call acts.
    virtual void stop() {}
    // The input this session belongs to, or null (outputs, UDP and serial sessions).
    virtual BaseInputServer* getInputServer() { return nullptr; }
    // Writes one shared, immutable buffer to the peer. Never blocks; never stops the session
    // synchronously, so a caller may loop over a set of sessions while sending.
    virtual void send(const SharedBuffer& buffer) = 0;

    // The prefix of every log line about the session.
    const std::string& getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }

  protected:
    std::string name;
};

}  // namespace vantrel

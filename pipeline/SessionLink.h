// SessionLink: what the pipeline may ask of the input session whose bytes a Decoder reads: its
// name (the prefix of every log line about the stream), a send (the SBS receiver login), a stop
// (an exception at the session's edge ends that session only), the id tag of its input and the
// limit on the lines that the peer can make repeat, shared by every session of its input. The
// transports' sessions implement it (BaseSession); tests put a recorder in its place. The
// session outlives its Decoder. Main thread only.
#pragma once

#include "core/ByteBuffer.h"
#include "core/PeerLineLog.h"

#include <string>

namespace vantrel {

class SessionLink {
  public:
    // The prefix of every log line about the session.
    virtual const std::string& getName() const = 0;
    // Writes one shared, immutable buffer to the peer; never blocks and never stops the session
    // synchronously.
    virtual void send(const SharedBuffer& buffer) = 0;
    // Ends the session; only the first call acts.
    virtual void stop() = 0;
    // The id tag that every frame of the session carries (inServerId, inConnectId), or null when
    // its input has none. Read when the Decoder is made.
    virtual const std::string* idTag() const = 0;
    // The lines the peer can make repeat (errors, data streams detected) go through this: it
    // counts them across every session of the input.
    virtual PeerLineLog& lineLog() const = 0;

  protected:
    ~SessionLink() = default;
};

}  // namespace vantrel

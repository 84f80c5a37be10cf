// FeedOutput: one configured output as the output router sees it: what it hands the converted
// frames to. Each output carries one format and is registered under it; the router gives it the
// frames of one handler gathered into one block, or, when it takes single frames (one datagram
// per frame), each frame in a buffer of its own; multilateration-only outputs get only the
// frames marked as multilateration results. The transports implement it (BaseOutputServer).
// Main thread only.
#pragma once

#include "core/ByteBuffer.h"
#include "pipeline/FeedEndpoint.h"

namespace vantrel {

class FeedOutput : public FeedEndpoint {
  public:
    // Passes one buffer, already in the output's wire format (whole frames or lines), to the peer
    // or peers. The same buffer object may go to several outputs and must not be changed.
    virtual void send(const SharedBuffer& buffer) = 0;

    // True for an output that needs every frame in a buffer of its own (one datagram per frame);
    // the others get the frames of a whole handler gathered into one block. Read when the output
    // is registered.
    virtual bool takesSingleFrames() const { return false; }

    // A multilateration-only output (beastmlat, msgmlat). Read when the output is registered and
    // when blocks are handed out.
    virtual bool isMlat() const = 0;
};

}  // namespace vantrel

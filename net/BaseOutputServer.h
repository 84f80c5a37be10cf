// BaseOutputServer: one configured output (a TCP port, a TCP connection the server opens, a UDP
// target). Header-only interface: the ServerManager owns every output through a shared pointer,
// registered under the format it sends, and passes it the converted frames: blocks of whole
// frames or lines, or one buffer per frame to an output that takes single frames. Main thread
// only.
#pragma once

#include "net/BaseServer.h"
#include "pipeline/ByteBuffer.h"

#include <memory>

namespace vantrel {

class BaseOutputServer : public BaseServer, public std::enable_shared_from_this<BaseOutputServer> {
  public:
    // Passes one buffer, already in the output's wire format (whole frames or lines), to the peer
    // or peers. The same buffer object may go to several outputs and must not be changed.
    virtual void send(const SharedBuffer& buffer) = 0;

    // True for an output that needs every frame in a buffer of its own (one datagram per frame);
    // the others get the frames of a whole handler gathered into one block. Read when the output
    // is registered.
    virtual bool takesSingleFrames() const { return false; }

    // A multilateration-only output (beastmlat, msgmlat): the dispatcher gives it only frames
    // marked as multilateration results. The output itself does not look at it. Set before the
    // output is registered.
    bool isMlat() const { return mlat; }
    void setMlat(bool on) { mlat = on; }

  protected:
    bool mlat = false;
};

}  // namespace vantrel

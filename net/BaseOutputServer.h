// BaseOutputServer: one configured output (a TCP port, a TCP connection the server opens, a UDP
// target). Header-only interface: the ServerManager owns every output through a shared pointer,
// registered under the format it sends, and passes it every converted frame. Main thread only.
#pragma once

#include "net/BaseServer.h"
#include "pipeline/ByteBuffer.h"

#include <memory>

namespace vantrel {

class BaseOutputServer : public BaseServer, public std::enable_shared_from_this<BaseOutputServer> {
  public:
    // Passes one buffer, already in the output's wire format, to the peer or peers. The same
    // buffer object goes to every output of the format and must not be changed.
    virtual void send(const SharedBuffer& buffer) = 0;

    // A multilateration-only output (beastmlat, msgmlat): the dispatcher gives it only frames
    // marked as multilateration results. The output itself does not look at it.
    bool isMlat() const { return mlat; }
    void setMlat(bool on) { mlat = on; }

  protected:
    bool mlat = false;
};

}  // namespace vantrel

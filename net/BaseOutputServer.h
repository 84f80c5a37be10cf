// BaseOutputServer: one configured output (a TCP port, a TCP connection the server opens, a UDP
// target). Header-only base: the ServerManager owns every output through a shared pointer and
// its output router, which knows it as a FeedOutput registered under the format it sends,
// passes it the converted frames: blocks of whole frames or lines, or one buffer per frame to an
// output that takes single frames. Main thread only.
#pragma once

#include "net/BaseServer.h"
#include "pipeline/FeedOutput.h"

#include <memory>

namespace vantrel {

class BaseOutputServer : public BaseServer<FeedOutput>,
                         public std::enable_shared_from_this<BaseOutputServer> {
  public:
    // A multilateration-only output (beastmlat, msgmlat): the router gives it only frames marked
    // as multilateration results. The output itself does not look at it. Set before the output
    // is registered.
    bool isMlat() const final { return mlat; }
    void setMlat(bool on) { mlat = on; }

  protected:
    bool mlat = false;
};

}  // namespace vantrel

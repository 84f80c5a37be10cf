// FrameSink: where a demultiplexor hands every frame it cuts, in stream order. The ServerManager
// is the sink of every input session; tests put a recorder in its place. Main thread only.
#pragma once

#include "pipeline/ModesMessage.h"

namespace vantrel {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void processMessage(const ModesMessagePtr& message) = 0;
};

}  // namespace vantrel

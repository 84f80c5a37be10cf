// DecodedFrameSink: a service that takes the fields of every decoded frame that passed the
// filters: the weather store and the FATSV producer. Each copies what it keeps: the record is
// reused for the next frame. The dispatcher skips a sink that is not set. Called on the main thread.
#pragma once

#include "pipeline/ModesData.h"

namespace vantrel {

class DecodedFrameSink {
  public:
    virtual ~DecodedFrameSink() = default;
    virtual void update(const ModesData& data) = 0;
    // The frames of one received chunk come between these (FrameSink): the sink may keep its
    // lock from one frame to the next.
    virtual void beginChunk() {}
    virtual void endChunk() {}
};

}  // namespace vantrel

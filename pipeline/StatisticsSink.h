// StatisticsSink: the counters the dispatcher feeds: every decoded message, every Mode A/C reply
// and the bytes handed to every output. The receiver statistics implement it; the dispatcher
// skips it while none is set (no web server). Called on the main thread (addOutputBytes also
// elsewhere, below).
#pragma once

#include "pipeline/ModesData.h"
#include "pipeline/ModesMessage.h"

#include <cstdint>

namespace vantrel {

class StatisticsSink {
  public:
    virtual ~StatisticsSink() = default;
    // One decoded message (its record carries a receive time).
    virtual void update(const Message& message, const ModesData& data) = 0;
    // One 2-byte Mode A/C reply (never decoded).
    virtual void countModeAc() = 0;
    // The frames of one received chunk come between these (FrameSink): the statistics may keep
    // their lock from one frame to the next.
    virtual void beginChunk() {}
    virtual void endChunk() {}
    // Bytes handed to outputs: the bytes of a handler's frames for every output that is given
    // them, in one call once the handler is done; keep-alive frames and FATSV lines included; and of every
    // weather table sent, which the weather table server adds from its own thread: safe to call from any
    // thread, and takes no lock on the message path.
    virtual void addOutputBytes(uint64_t count) = 0;
};

}  // namespace vantrel

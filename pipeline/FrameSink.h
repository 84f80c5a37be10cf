// FrameSink: where a demultiplexor hands every frame it cuts, in stream order. The ServerManager
// is the sink of every input session; tests put a recorder in its place. The sink answers whether
// it took the frame (the frame passed its checks), which is what counts as a session's feed.
// Main thread only.
#pragma once

#include "pipeline/ModesMessage.h"

namespace vantrel {

class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // True when the frame was taken: it passed the sink's checks.
    virtual bool processMessage(const ModesMessagePtr& message) = 0;
    // The frames of one received chunk come between beginChunk and endChunk (Chunk makes the
    // pair), so that the services behind the sink may keep their locks from one frame to the
    // next. Nothing by default.
    virtual void beginChunk() {}
    virtual void endChunk() {}

    // Brackets the frames of one chunk; the end comes also when a frame throws.
    class Chunk {
      public:
        explicit Chunk(FrameSink& sink) : sink(sink) { sink.beginChunk(); }
        ~Chunk() { sink.endChunk(); }
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;

      private:
        FrameSink& sink;
    };
};

}  // namespace vantrel

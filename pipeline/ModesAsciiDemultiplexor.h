// ModesAsciiDemultiplexor: the text framer of one input session: splits the byte stream into
// lines (AVR, AVR with timestamp, BaseStation "MSG"/"MLAT") and hands the frames made from them
// to the frame sink. The Decoder offers every chunk to it first while the stream is text.
// Reading text lines is not part of this build yet: every non-empty chunk is refused.
//
// Owned by the Decoder of one input session; holds plain references to its sink and session,
// which outlive it. Main thread only.
#pragma once

#include "pipeline/FrameSink.h"

#include <cstddef>
#include <cstdint>

namespace vantrel {

class BaseSession;
class ReceiverLocation;

class ModesAsciiDemultiplexor {
  public:
    ModesAsciiDemultiplexor(FrameSink& sink, BaseSession& session, ReceiverLocation* receiverLocation);

    // The number of lines completed in the chunk, or -1 when it met a byte or a line it refuses
    // (the stream is not text). A partial line carries over to the next call.
    int process(const uint8_t* data, size_t size);

  private:
    FrameSink& sink;
    BaseSession& session;
    ReceiverLocation* receiverLocation;
};

}  // namespace vantrel

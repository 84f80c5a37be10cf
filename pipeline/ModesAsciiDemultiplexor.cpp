#include "pipeline/ModesAsciiDemultiplexor.h"

namespace vantrel {

ModesAsciiDemultiplexor::ModesAsciiDemultiplexor(FrameSink& sink, BaseSession& session,
                                                 ReceiverLocation* receiverLocation)
    : sink(sink), session(session), receiverLocation(receiverLocation) {}

int ModesAsciiDemultiplexor::process(const uint8_t*, size_t size) {
    return size == 0 ? 0 : -1;
}

}  // namespace vantrel

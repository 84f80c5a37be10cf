// sbsLoginBytes: the bytes the program's receiver side writes at start to a session that logs in
// (a connection it opens, a serial port): the SBS login request twice, then, with a baud rate,
// the baud frame. Made by the program's own SBS demultiplexor. Any test thread.
#pragma once

#include "pipeline/ModesSbsDemultiplexor.h"
#include "tests/support/frames/PipelineDoubles.h"

#include <cstdint>
#include <string>

namespace vantrel::test {

inline std::string sbsLoginBytes(uint32_t baudRate = 0) {
    RecordingSink sink;
    FakeSession session;
    ModesSbsDemultiplexor demux(sink, session);
    demux.setBaudRate(baudRate);
    demux.sendLogin();
    std::string bytes;
    for (const SharedBuffer& frame : session.sent) {
        bytes.append(frame->begin(), frame->end());
    }
    return bytes;
}

}  // namespace vantrel::test

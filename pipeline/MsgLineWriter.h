// MsgLineWriter: turns one decoded frame into the BaseStation text line of the `msg` outputs
// (implemented by the BaseStation text writer). Without one, decoded frames give no `msg` line;
// text lines received in that format are still passed on. Called on the main thread.
#pragma once

#include "pipeline/ModesData.h"

#include <string>

namespace vantrel {

class MsgLineWriter {
  public:
    virtual ~MsgLineWriter() = default;
    // True when a line was made: it then replaces the content of line, "\r\n" included. False
    // when the frame has no line; line is then left as it was.
    virtual bool writeMessage(std::string& line, const ModesData& data) = 0;
};

}  // namespace vantrel

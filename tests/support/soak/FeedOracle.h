// FeedOracle: what the program sends on for one feeder. It runs the program's own pipeline
// in-process over the bytes that feeder sends: a session Decoder (stream detection and framing)
// feeding a ServerManager with the program's default filter and decoder settings, whose outputs
// record every frame they are given, in order, one buffer each. The soak test makes one per
// feeder; its feeders speak for disjoint sets of aircraft, so the filters' decisions on one
// feeder's frames do not depend on the other feeders, and what the program sends for one
// feeder's frames is exactly what that feeder's oracle records. Timers never run (the I/O context
// is never run): the filters' purges and the detection restart play no part in what is accepted.
// Used by one thread.
#pragma once

#include "core/MessageFormat.h"
#include "pipeline/Decoder.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "pipeline/SbsMsgWriter.h"
#include "pipeline/ServerManager.h"
#include "tests/support/frames/PipelineDoubles.h"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

namespace vantrel::test {

class FeedOracle {
  public:
    using Recorder = std::function<void(const SharedBuffer&)>;

    // sbsLogin: the feeder's session is one the program opens, which also detects SBS binary.
    explicit FeedOracle(bool sbsLogin);
    ~FeedOracle();

    // An output of the format (mlat: multilateration frames only, as beastmlat and msgmlat);
    // every buffer the program would send it goes to the recorder. Add all before process().
    void addOutput(MessageFormat format, bool mlat, Recorder recorder);

    // The next bytes of the feeder's stream, as the program's session receives them.
    void process(const std::string& bytes);

  private:
    boost::asio::io_context io;
    ModesFilter modesFilter{io};
    DuplicateFilter duplicateFilter;
    ModesDecoder modesDecoder;
    SbsMsgWriter msgWriter;
    ServerManager serverManager{io, modesFilter, duplicateFilter, modesDecoder};
    FakeSession session;
    std::shared_ptr<Decoder> decoder;
};

}  // namespace vantrel::test

// ServerManager: the hub between inputs and outputs. It owns every input and, through its output
// router, every output, starts and stops them, and handles every frame that an input session
// produces, in this order: the downlink format, length and parity gate, the address filter,
// decoding, the duplicate-address filter, the decoded-frame services (weather store, FATSV
// producer) and the statistics; then the OutputRouter converts the frame for every format that
// has outputs and hands it to them.
// Owned by the Application, which gives it its collaborators and sets the optional services
// (each may stay null). Main thread only; it takes no lock.
#pragma once

#include "core/MessageFormat.h"
#include "pipeline/FeedEndpoint.h"
#include "pipeline/FeedOutput.h"
#include "pipeline/FrameSink.h"
#include "pipeline/ModesData.h"
#include "pipeline/OutputRouter.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <set>

namespace vantrel {

class DecodedFrameSink;
class DuplicateFilter;
class ModesDecoder;
class ModesFilter;
class MsgLineWriter;
class StatisticsSink;

class ServerManager : public FrameSink {
  public:
    ServerManager(boost::asio::io_context& io, ModesFilter& modesFilter, DuplicateFilter& duplicateFilter,
                  ModesDecoder& modesDecoder,
                  std::chrono::milliseconds keepalivePeriod = OutputRouter::defaultKeepalivePeriod);

    // Optional services; null (the default) skips them.
    void setStatistics(StatisticsSink* sink);
    void setWeatherStore(DecodedFrameSink* sink) { weatherStore = sink; }
    void setFatsvProducer(DecodedFrameSink* sink) { fatsvProducer = sink; }
    void setMsgWriter(MsgLineWriter* writer) { router.setMsgWriter(writer); }

    void addInput(std::shared_ptr<FeedEndpoint> input);
    // Registers an output with the router under the format it sends.
    void addOutput(MessageFormat format, std::shared_ptr<FeedOutput> output) {
        router.addOutput(format, std::move(output));
    }
    size_t outputCount(MessageFormat format) const { return router.outputCount(format); }
    size_t inputCount() const { return inputs.size(); }

    // Starts every output, then every input, then (with keepalive) the Beast keep-alive cycle.
    // A start that throws is not caught here.
    void start(bool keepalive);
    // Stops and drops every output, then every input; ends the keep-alive cycle.
    void stop();

    // The entry of every received frame. Never throws: a frame that makes a step throw is
    // dropped with an ERROR line.
    void processMessage(const ModesMessagePtr& message) override;
    // Passed on to the statistics and the weather store.
    void beginChunk() override;
    void endChunk() override;

    // The output side: the blocks, the flush, the keep-alive, the FATSV lines.
    OutputRouter& outputs() { return router; }

  private:
    void dispatch(const ModesMessagePtr& message);
    // The downlink format, address, parity and receive time that the address filter judges;
    // residue is the frame's parity residue.
    static void fillModesData(const Message& message, uint32_t residue, ModesData& data);
    static bool passesGate(const Message& message, uint32_t residue);
    void debugDump(const ModesMessage& message, const ModesData& data) const;

    ModesFilter& modesFilter;
    DuplicateFilter& duplicateFilter;
    ModesDecoder& modesDecoder;
    StatisticsSink* statistics = nullptr;
    DecodedFrameSink* weatherStore = nullptr;
    DecodedFrameSink* fatsvProducer = nullptr;
    OutputRouter router;

    std::set<std::shared_ptr<FeedEndpoint>> inputs;
    ModesData data;  // the record of the frame being handled, reused frame after frame
};

}  // namespace vantrel

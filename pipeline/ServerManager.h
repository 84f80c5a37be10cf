// ServerManager: the hub between inputs and outputs. It owns every input and, through its output
// router, every output, starts and stops them, and handles every frame that an input session
// produces, in this order: the downlink format, length and parity gate, the address filter,
// decoding, the duplicate-address filter, the FATSV producer; then the OutputRouter converts the
// frame for every format that has outputs and hands it to them. The weather store and the
// statistics take the frames of a received chunk afterwards, in one pass each per batch of up to
// servicesBatch frames (at the chunk's end at the latest; at once outside a chunk): each service's
// code and data stay warm across the batch, and it takes its lock once for the batch.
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

#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string>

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

    // The entry of every received frame: true when it passed the gate and the filters and went
    // to the outputs. Never throws: a frame that makes a step throw is dropped with an ERROR line.
    bool processMessage(const ModesMessagePtr& message) override;
    // The frames between these are handed to the weather store and the statistics in batches;
    // the end hands over the rest.
    void beginChunk() override;
    void endChunk() override;

    static constexpr size_t servicesBatch = 16;

    // The output side: the blocks, the flush, the keep-alive, the FATSV lines.
    OutputRouter& outputs() { return router; }

  private:
    bool dispatch(const ModesMessagePtr& message);
    // The downlink format, address, parity and receive time that the address filter judges;
    // residue is the frame's parity residue.
    static void fillModesData(const Message& message, uint32_t residue, ModesData& data);
    static bool passesGate(const Message& message, uint32_t residue);
    // The frame's AVR line and its decoded fields at DEBUG, built only when the console or the
    // log file shows DEBUG (the remembered lines alone never ask for it).
    void debugDump(const ModesMessage& message, const ModesData& data) const;
    // Hands the waiting frames to the weather store, then to the statistics; a frame that makes a
    // service throw is skipped by that service with an ERROR line.
    void runServices();

    // A frame that passed every filter, waiting for the services: its Message view points at
    // the copies of the bytes and the input's tag kept here, not at the received message.
    struct ServiceFrame {
        static constexpr size_t maxFrameBytes = 14;  // a long Mode S frame, the longest that decodes

        ModesData data;
        Message frame;
        std::array<uint8_t, maxFrameBytes> bytes{};
        std::string tag;

        void keep(const Message& received);
    };

    ModesFilter& modesFilter;
    DuplicateFilter& duplicateFilter;
    ModesDecoder& modesDecoder;
    StatisticsSink* statistics = nullptr;
    DecodedFrameSink* weatherStore = nullptr;
    DecodedFrameSink* fatsvProducer = nullptr;
    OutputRouter router;

    std::set<std::shared_ptr<FeedEndpoint>> inputs;
    // The frames waiting for the services; the next free slot is also where the frame being
    // handled is decoded, so a frame that reaches the services is not copied.
    std::array<ServiceFrame, servicesBatch> pending;
    size_t pendingCount = 0;
    bool inChunk = false;
};

}  // namespace vantrel

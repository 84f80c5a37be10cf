// ServerManager: the hub between inputs and outputs. It owns every input and output, starts and
// stops them, and handles every frame that an input session produces: the downlink format,
// length and parity gate, the address filter, decoding, the duplicate-address filter, the weather
// store, the FATSV producer and the statistics, then one conversion per output format that has
// outputs, the same buffer going to every output of that format (multilateration-only outputs
// get only multilateration frames). It also paces the Beast keep-alive frame and hands the FATSV
// lines to the `fatsv` outputs.
// Owned by the Application, which gives it its collaborators and sets the optional services
// (each may stay null). Main thread only; it takes no lock.
#pragma once

#include "app/MessageFormat.h"
#include "net/BaseInputServer.h"
#include "net/BaseOutputServer.h"
#include "pipeline/DecodedFrameSink.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/FrameSink.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "pipeline/MsgLineWriter.h"
#include "pipeline/StatisticsSink.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class ServerManager : public FrameSink {
  public:
    static constexpr std::chrono::seconds defaultKeepalivePeriod{5};

    ServerManager(boost::asio::io_context& io, ModesFilter& modesFilter, DuplicateFilter& duplicateFilter,
                  ModesDecoder& modesDecoder,
                  std::chrono::milliseconds keepalivePeriod = defaultKeepalivePeriod);

    // Optional services; null (the default) skips them.
    void setStatistics(StatisticsSink* sink) { statistics = sink; }
    void setWeatherStore(DecodedFrameSink* sink) { weatherStore = sink; }
    void setFatsvProducer(DecodedFrameSink* sink) { fatsvProducer = sink; }
    void setMsgWriter(MsgLineWriter* writer) { msgWriter = writer; }

    void addInput(std::shared_ptr<BaseInputServer> input);
    // Registers an output under the format it sends (beastmlat and msgmlat outputs under beast
    // and msg, with their mlat flag set).
    void addOutput(MessageFormat format, std::shared_ptr<BaseOutputServer> output);
    size_t outputCount(MessageFormat format) const;
    size_t inputCount() const { return inputs.size(); }

    // Starts every output, then every input, then (with keepalive) the Beast keep-alive cycle.
    // A start that throws is not caught here.
    void start(bool keepalive);
    // Stops and drops every output, then every input; ends the keep-alive cycle.
    void stop();

    // The entry of every received frame. Never throws: a frame that makes a step throw is
    // dropped with an ERROR line.
    void processMessage(const ModesMessagePtr& message) override;

    // Sends one FATSV line to every `fatsv` output, a copy per output.
    void sendFatsv(std::string_view line);

    // The frame in the given format, or null when the frame has no form in it. For `msg`, data
    // must be the frame's decoded record (receive time 0 when it was not decoded).
    SharedBuffer getMessageOfType(const ModesMessage& message, const ModesData& data, MessageFormat format);

  private:
    static constexpr size_t formatCount = static_cast<size_t>(MessageFormat::fatsv) + 1;
    using OutputList = std::vector<std::shared_ptr<BaseOutputServer>>;

    void dispatch(const ModesMessagePtr& message);
    // The downlink format, address, parity and receive time that the address filter judges;
    // residue is the frame's parity residue.
    static void fillModesData(const Message& message, uint32_t residue, ModesData& data);
    static bool passesGate(const Message& message, uint32_t residue);
    void passMessageToOutputs(const ModesMessage& message, const ModesData& data);
    void debugDump(const ModesMessage& message, const ModesData& data) const;
    void startKeepalive();
    void handleKeepaliveTimer();
    const OutputList& outputsOf(MessageFormat format) const { return outputs[static_cast<size_t>(format)]; }

    boost::asio::steady_timer keepaliveTimer;
    std::chrono::milliseconds keepalivePeriod;
    ModesFilter& modesFilter;
    DuplicateFilter& duplicateFilter;
    ModesDecoder& modesDecoder;
    StatisticsSink* statistics = nullptr;
    DecodedFrameSink* weatherStore = nullptr;
    DecodedFrameSink* fatsvProducer = nullptr;
    MsgLineWriter* msgWriter = nullptr;

    std::set<std::shared_ptr<BaseInputServer>> inputs;
    std::array<OutputList, formatCount> outputs;  // by format, each in registration order
    bool running = false;

    ModesData data;       // the record of the frame being handled, reused frame after frame
    std::string msgLine;  // the text writer's line, reused
};

}  // namespace vantrel

// ServerManager: the hub between inputs and outputs. It owns every input and output, starts and
// stops them, and handles every frame that an input session produces: the downlink format,
// length and parity gate, the address filter, decoding, the duplicate-address filter, the weather
// store, the FATSV producer and the statistics, then one conversion per output format that has
// outputs (multilateration-only outputs get only multilateration frames).
// The converted frames are gathered: while one handler runs (an input read dispatches hundreds of
// frames), each frame's bytes are appended to a pending block per format (and a second one for
// the multilateration-only outputs); the first frame posts a flush, which sends each block, as
// one shared buffer, to every output of its format once the handler is done. A block that reaches
// blockBytes is sent at once. Outputs that take single frames (UDP, one datagram per frame) get
// one buffer per frame instead, at once. It also paces the Beast keep-alive frame (through the
// same blocks, so it stays in order with the frames) and hands the FATSV lines to the `fatsv`
// outputs.
// Owned by the Application, which gives it its collaborators and sets the optional services
// (each may stay null). Main thread only; it takes no lock.
#pragma once

#include "core/MessageFormat.h"
#include "pipeline/DecodedFrameSink.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/FeedEndpoint.h"
#include "pipeline/FeedOutput.h"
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
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class ServerManager : public FrameSink {
  public:
    static constexpr std::chrono::seconds defaultKeepalivePeriod{5};
    // A pending block this large is sent at once, within the handler that fills it.
    static constexpr size_t blockBytes = 256u << 10;
    // Room kept past blockBytes, so that the frame that crosses it fits too.
    static constexpr size_t blockRoom = 1024;

    ServerManager(boost::asio::io_context& io, ModesFilter& modesFilter, DuplicateFilter& duplicateFilter,
                  ModesDecoder& modesDecoder,
                  std::chrono::milliseconds keepalivePeriod = defaultKeepalivePeriod);

    // Optional services; null (the default) skips them.
    void setStatistics(StatisticsSink* sink) { statistics = sink; }
    void setWeatherStore(DecodedFrameSink* sink) { weatherStore = sink; }
    void setFatsvProducer(DecodedFrameSink* sink) { fatsvProducer = sink; }
    void setMsgWriter(MsgLineWriter* writer) { msgWriter = writer; }

    void addInput(std::shared_ptr<FeedEndpoint> input);
    // Registers an output under the format it sends (beastmlat and msgmlat outputs under beast
    // and msg, with their mlat flag set).
    void addOutput(MessageFormat format, std::shared_ptr<FeedOutput> output);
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

    // Sends the Beast null frame to every `beast` output (the mlat-only ones too), behind the
    // frames still pending; the keep-alive cycle calls it every period.
    void sendKeepalive();

    // Sends every pending block to its outputs now (the posted flush does this after a handler).
    void flush();

    // Sends one FATSV line to every `fatsv` output, a copy per output.
    void sendFatsv(std::string_view line);

    // Appends the frame in the given format to out and returns the bytes appended, 0 when the
    // frame has no form in it. For `msg`, data must be the frame's decoded record (receive time 0
    // when it was not decoded).
    size_t appendMessageOfType(const ModesMessage& message, const ModesData& data, MessageFormat format,
                               ByteBuffer& out);
    // The same in a new buffer, or null.
    SharedBuffer getMessageOfType(const ModesMessage& message, const ModesData& data, MessageFormat format);

  private:
    static constexpr size_t formatCount = static_cast<size_t>(MessageFormat::fatsv) + 1;
    using OutputList = std::vector<std::shared_ptr<FeedOutput>>;
    // The two blocks of a format: every frame, and the multilateration frames only.
    enum Variant : size_t { everyFrame = 0, mlatOnly = 1 };
    using Bytes = std::span<const uint8_t>;

    // The outputs of one format and what they are sent.
    struct Route {
        OutputList outputs;                  // in registration order
        std::array<bool, 2> takesBlock{};    // some output takes the block of the variant
        bool hasSingleFrameOutputs = false;  // some output takes one buffer per frame
        std::array<ByteBuffer, 2> pending;   // the blocks being filled, each with room for blockBytes
    };

    void dispatch(const ModesMessagePtr& message);
    // The downlink format, address, parity and receive time that the address filter judges;
    // residue is the frame's parity residue.
    static void fillModesData(const Message& message, uint32_t residue, ModesData& data);
    static bool passesGate(const Message& message, uint32_t residue);
    void passMessageToOutputs(const ModesMessage& message, const ModesData& data);
    // Gives one frame's bytes (in the route's format) to the route's outputs: appended to the
    // blocks (but holder, the block they were written into, if any), and in a buffer of its own
    // (`single` when there is one already) to the outputs that take single frames.
    void deliver(Route& route, Bytes bytes, const ByteBuffer* holder, bool mlat,
                 const SharedBuffer& single = nullptr);
    // Where a frame is converted: the first block that takes it, else frameBytes (emptied).
    ByteBuffer& encodingTarget(Route& route, bool mlat);
    // The block, with its room; posts the flush when none is posted yet.
    ByteBuffer& pendingBlock(Route& route, Variant variant);
    void flushRoute(Route& route);
    void sendGuarded(FeedOutput& output, const SharedBuffer& buffer);
    void debugDump(const ModesMessage& message, const ModesData& data) const;
    void startKeepalive();
    void handleKeepaliveTimer();
    const OutputList& outputsOf(MessageFormat format) const {
        return routes[static_cast<size_t>(format)].outputs;
    }

    boost::asio::io_context& io;
    boost::asio::steady_timer keepaliveTimer;
    std::chrono::milliseconds keepalivePeriod;
    ModesFilter& modesFilter;
    DuplicateFilter& duplicateFilter;
    ModesDecoder& modesDecoder;
    StatisticsSink* statistics = nullptr;
    DecodedFrameSink* weatherStore = nullptr;
    DecodedFrameSink* fatsvProducer = nullptr;
    MsgLineWriter* msgWriter = nullptr;

    std::set<std::shared_ptr<FeedEndpoint>> inputs;
    std::array<Route, formatCount> routes;  // by format
    bool running = false;
    bool flushPosted = false;

    ModesData data;         // the record of the frame being handled, reused frame after frame
    std::string msgLine;    // the text writer's line, reused
    ByteBuffer frameBytes;  // a frame that goes to no block, reused
};

}  // namespace vantrel

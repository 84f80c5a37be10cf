// OutputRouter: the output side of the ServerManager. It holds every output under the format it
// sends and turns each accepted frame into the bytes of every format that has outputs, once per
// format (formats of one encoding share them: sbs10001 and sbs30006), as the format table says
// (core/MessageFormat.h); multilateration-only outputs get only multilateration frames.
// The converted frames are gathered: while one handler runs (an input read dispatches hundreds of
// frames), each frame's bytes are appended to a pending block per format (and a second one for
// the multilateration-only outputs); the first frame posts a flush, which sends each block, as
// one shared buffer, to every output of its format once the handler is done. A block that reaches
// blockBytes is sent at once. Outputs that take single frames (UDP, one datagram per frame) get
// one buffer per frame instead, at once. It also paces the Beast keep-alive frame (through the
// same blocks, so it stays in order with the frames), hands the FATSV lines to the `fatsv`
// outputs, and counts every byte handed to an output into the statistics: the frames' bytes of
// one handler in one call, when its flush runs (or at stop), the keep-alive frames and FATSV
// lines at once.
// Owned by the ServerManager, which starts and stops it with the outputs; the statistics and the
// text writer are optional (null skips them). Main thread only; it takes no lock.
#pragma once

#include "core/ByteBuffer.h"
#include "core/MessageFormat.h"
#include "pipeline/FeedOutput.h"
#include "pipeline/ModesMessage.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class MsgLineWriter;
class StatisticsSink;
struct ModesData;

class OutputRouter {
  public:
    static constexpr std::chrono::seconds defaultKeepalivePeriod{5};
    // A pending block this large is sent at once, within the handler that fills it.
    static constexpr size_t blockBytes = 256u << 10;
    // Room kept past blockBytes, so that the frame that crosses it fits too.
    static constexpr size_t blockRoom = 1024;

    explicit OutputRouter(boost::asio::io_context& io,
                          std::chrono::milliseconds keepalivePeriod = defaultKeepalivePeriod);
    OutputRouter(const OutputRouter&) = delete;
    OutputRouter& operator=(const OutputRouter&) = delete;

    void setStatistics(StatisticsSink* sink) { statistics = sink; }
    void setMsgWriter(MsgLineWriter* writer) { msgWriter = writer; }

    // Registers an output under the format it sends (beastmlat and msgmlat outputs under beast
    // and msg, with their mlat flag set).
    void addOutput(MessageFormat format, std::shared_ptr<FeedOutput> output);
    size_t outputCount(MessageFormat format) const;

    // Starts every output. A start that throws is not caught here.
    void startOutputs();
    // Begins the Beast keep-alive cycle.
    void startKeepalive();
    // Stops and drops every output (what is still pending goes nowhere); ends the keep-alive cycle.
    void stop();

    // Converts one accepted frame for every format that has outputs and gives it to them. data is
    // the frame's decoded record (receive time 0 when it was not decoded), for the `msg` lines.
    void route(const ModesMessage& message, const ModesData& data);

    // Sends the Beast null frame to every `beast` output (the mlat-only ones too), behind the
    // frames still pending; the keep-alive cycle calls it every period.
    void sendKeepalive();

    // Sends every pending block to its outputs now (the posted flush does this after a handler),
    // and counts the bytes of the frames routed since the last flush.
    void flush();

    // Sends one FATSV line to every `fatsv` output, a copy per output. An output whose send throws
    // loses its line alone (ERROR "ServerManager: <output> send failed: <reason>"), as with frames.
    void sendFatsv(std::string_view line);

    // Appends the frame in the given format to out and returns the bytes appended, 0 when the
    // frame has no form in it. For `msg`, data must be the frame's decoded record (receive time 0
    // when it was not decoded).
    size_t appendMessageOfType(const ModesMessage& message, const ModesData& data, MessageFormat format,
                               ByteBuffer& out);
    // The same in a new buffer, or null.
    SharedBuffer getMessageOfType(const ModesMessage& message, const ModesData& data, MessageFormat format);

  private:
    using OutputList = std::vector<std::shared_ptr<FeedOutput>>;
    // The two blocks of a format: every frame, and the multilateration frames only.
    enum Variant : size_t { everyFrame = 0, mlatOnly = 1 };
    using Bytes = std::span<const uint8_t>;

    // The outputs of one format and what they are sent.
    struct Route {
        const FormatInfo* format = nullptr;  // its row of the format table
        OutputList outputs;                  // in registration order
        std::array<bool, 2> takesBlock{};    // some output takes the block of the variant
        bool hasSingleFrameOutputs = false;  // some output takes one buffer per frame
        std::array<ByteBuffer, 2> pending;   // the blocks being filled, each with room for blockBytes
    };

    // Gives one frame's bytes (in the route's format) to the route's outputs: appended to the
    // blocks (but holder, the block they were written into, if any), and in a buffer of its own
    // (`single` when there is one already) to the outputs that take single frames.
    void deliver(Route& route, Bytes bytes, const ByteBuffer* holder, bool mlat,
                 const SharedBuffer& single = nullptr);
    // Where a frame is converted: the first block that takes it, else frameBytes (emptied).
    ByteBuffer& encodingTarget(Route& route, bool mlat);
    // The block, with its room; posts the flush when none is posted yet.
    ByteBuffer& pendingBlock(Route& route, Variant variant);
    void postFlush();
    void flushRoute(Route& route);
    void sendGuarded(FeedOutput& output, const SharedBuffer& buffer);
    size_t appendEncoded(const ModesMessage& message, const ModesData& data, OutputEncoding encoding,
                         ByteBuffer& out);
    void armKeepalive();
    void countOutputBytes(uint64_t count);
    // Hands routedBytes to the statistics.
    void countRoutedBytes();

    boost::asio::io_context& io;
    boost::asio::steady_timer keepaliveTimer;
    std::chrono::milliseconds keepalivePeriod;
    StatisticsSink* statistics = nullptr;
    MsgLineWriter* msgWriter = nullptr;

    std::array<Route, messageFormatCount> routes;  // by format
    bool keepaliveRunning = false;
    bool flushPosted = false;
    uint64_t routedBytes = 0;  // the frames' bytes routed since the last flush, not counted yet

    std::string msgLine;    // the text writer's line, reused
    ByteBuffer frameBytes;  // a frame that goes to no block, reused
};

}  // namespace vantrel

// Decoder: per-session stream detection. Every input session owns one and hands it every chunk
// of received bytes; the Decoder finds out by itself whether the stream is text lines, Beast
// binary or SBS binary and feeds the chunk to the matching demultiplexor, which passes every
// frame it cuts to the frame sink.
//
// Detection, by flow:
//   Ascii    the text demultiplexor reads the chunk; when it refuses a byte the same chunk is
//            probed as binary at once (Probing). A chunk that completes no line stays text.
//   Probing  the Beast demultiplexor (and the SBS one when sbsLogin is set) read the chunk; more
//            Beast than SBS frames selects Beast, more SBS frames selects Sbs (each logged at
//            INFO once: "<session> BEAST data stream detected", "<session> SBS data stream
//            detected"). Otherwise, while a binary frame is half received, probing goes on with
//            the next chunk; else the stream falls back to text, and a chunk that the text
//            demultiplexor has not seen yet is given to it.
//   Beast    / Sbs: every chunk goes to that demultiplexor.
// Detection starts over every resetPeriod (six hours): the flow returns to Probing, so a binary
// stream carries on in the demultiplexor that holds its partial frame and is re-detected without
// a log line; a text stream falls back to text with the same chunk. No received byte is lost.
//
// Ownership: made with std::make_shared by its session, which calls start(), process() for
// every chunk, then stop() and drops it. It and its demultiplexors keep plain references to the
// sink and the session, which outlive it. The check timer's handler holds only a weak reference.
// Main thread only.
#pragma once

#include "pipeline/FrameSink.h"
#include "pipeline/ModesAsciiDemultiplexor.h"
#include "pipeline/ModesBeastDemultiplexor.h"
#include "pipeline/ModesSbsDemultiplexor.h"
#include "pipeline/ReceiverLocation.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vantrel {

class BaseSession;

class Decoder : public std::enable_shared_from_this<Decoder> {
  public:
    enum class FlowType : uint32_t { Ascii = 0, Probing = 1, Beast = 2, Sbs = 3 };

    // Six hours, or VANTREL_TEST_DECODER_RESET_SECONDS.
    static std::chrono::steady_clock::duration defaultResetPeriod();

    Decoder(boost::asio::io_context& io, FrameSink& sink, BaseSession& session,
            std::chrono::steady_clock::duration resetPeriod = defaultResetPeriod());
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // SBS binary takes part in detection and the receiver login is sent at start. Set before
    // start() (serial ports and TCP connections the server opens).
    void setSbsLogin(bool on) { sbsLogin = on; }
    // A serial port's speed, sent to an SBS receiver after the login. Set before start().
    void setSbsBaudRate(uint32_t rate) { sbs.setBaudRate(rate); }

    // Sends the SBS receiver login when sbsLogin is set, then arms the check timer.
    void start();
    // Feeds one received chunk; returns the number of frames and lines found in it.
    int process(const uint8_t* data, size_t size);
    // Cancels the check timer; process() does nothing afterwards.
    void stop();

    FlowType flow() const { return currentFlow; }

  private:
    int probe(const uint8_t* data, size_t size, bool textHasSeenChunk);
    bool binaryFrameInProgress() const;
    void detected(FlowType flow, const char* text);
    void startCheckTimer();
    void handleCheckTimer(const boost::system::error_code& ec);

    BaseSession& session;
    boost::asio::steady_timer checkTimer;
    std::chrono::steady_clock::duration resetPeriod;
    FlowType previousFlow = FlowType::Ascii;
    FlowType currentFlow = FlowType::Ascii;
    bool sbsLogin = false;
    bool stopped = false;
    // Estimated from the positions decoded out of this session's frames, for local CPR decoding.
    ReceiverLocation receiverLocation;
    ModesAsciiDemultiplexor ascii;
    ModesBeastDemultiplexor beast;
    ModesSbsDemultiplexor sbs;
};

}  // namespace vantrel

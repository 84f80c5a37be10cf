// Decoder: per-session stream detection. Every input session owns one and hands it every chunk
// of received bytes; the Decoder finds out by itself whether the stream is text lines, Beast
// binary or SBS binary and feeds the chunk to the matching demultiplexor. Every frame a
// demultiplexor cuts gets, here and only here, the session's receiver location and its input's
// id tag (when the input has one), and goes on to the frame sink, which counts those it takes.
//
// Detection, by flow:
//   Ascii    the text demultiplexor reads the chunk; when it refuses the chunk (a byte or line
//            no text has, before any line was read; or, in a stream known as text, no line read
//            after the last bad one) the same chunk is probed as binary at once (Probing). A
//            chunk that completes no line stays text.
//   Probing  the Beast demultiplexor (and the SBS one when sbsLogin is set) read the chunk; more
//            Beast than SBS frames selects Beast, more SBS frames selects Sbs (each logged at
//            INFO once: "<session> BEAST data stream detected", "<session> SBS data stream
//            detected", as the session's line log allows: a few a minute for all the sessions of
//            the input, then a count). Otherwise, while a binary frame is half received, probing goes on with
//            the next chunk; else the stream falls back to text, and a chunk that the text
//            demultiplexor has not seen yet is given to it. The frames the binary demultiplexors
//            cut while probing are held back: those of the format chosen go on to the sink, the
//            others are dropped (each demultiplexor may cut frames out of the other format's
//            bytes). At most maxHeldFrames are held; an undecided probe drops what it holds then.
//            A stream known as text (a line of it has been read) is read as text too while it
//            is probed: a chunk with a line read takes it back to text, and it leaves text only
//            for a second binary frame, so that a stray byte that starts a made-up frame costs
//            nothing.
//   Beast    / Sbs: every chunk goes to that demultiplexor; what was known of the stream as
//            text is forgotten.
// Detection starts over every resetPeriod (six hours): the flow returns to Probing, so a binary
// stream carries on in the demultiplexor that holds its partial frame and is re-detected without
// a log line; a text stream falls back to text with the same chunk. No received byte is lost.
//
// Ownership: made with std::make_shared by its session, which calls start(), process() for
// every chunk, then stop() and drops it. It and its demultiplexors keep plain references to the
// sink and the session (its SessionLink), which outlive it. The check timer's handler holds only a weak
// reference. Main thread only.
#pragma once

#include "pipeline/FrameSink.h"
#include "pipeline/ModesAsciiDemultiplexor.h"
#include "pipeline/ModesBeastDemultiplexor.h"
#include "pipeline/ModesSbsDemultiplexor.h"
#include "pipeline/ReceiverLocation.h"
#include "pipeline/SessionLink.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantrel {

class Decoder : public std::enable_shared_from_this<Decoder> {
  public:
    enum class FlowType : uint32_t { Ascii = 0, Probing = 1, Beast = 2, Sbs = 3 };

    static constexpr size_t maxHeldFrames = 1024;

    // Six hours, or VANTREL_TEST_DECODER_RESET_SECONDS.
    static std::chrono::steady_clock::duration defaultResetPeriod();

    Decoder(boost::asio::io_context& io, FrameSink& sink, SessionLink& session,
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
    // Feeds one received chunk (its frames bracketed as one chunk for the sink); returns the
    // number of frames and lines found in it.
    int process(const uint8_t* data, size_t size);
    // Cancels the check timer; process() does nothing afterwards.
    void stop();

    FlowType flow() const { return currentFlow; }
    // The frames the sink has taken so far (those that passed its checks).
    uint64_t framesTaken() const { return sessionFrames.taken(); }

  private:
    // The last stage of every frame: the session's receiver location and id tag, then the sink.
    class SessionFrames final : public FrameSink {
      public:
        SessionFrames(FrameSink& sink, const std::string* tag, ReceiverLocation& location)
            : sink(sink), tagged(tag != nullptr), tag(tagged ? *tag : std::string()), location(location) {}
        bool processMessage(const ModesMessagePtr& message) override;
        void beginChunk() override { sink.beginChunk(); }
        void endChunk() override { sink.endChunk(); }
        uint64_t taken() const { return takenCount; }

      private:
        FrameSink& sink;
        uint64_t takenCount = 0;
        bool tagged;
        std::string tag;
        ReceiverLocation& location;
    };

    // The sink of one binary demultiplexor: passes frames straight on, or holds them while the
    // stream is probed until the probe releases (format chosen) or drops them; a frame held is
    // not taken (yet).
    class HeldFrames : public FrameSink {
      public:
        explicit HeldFrames(SessionFrames& sink) : sink(sink) {}
        bool processMessage(const ModesMessagePtr& message) override;
        void hold() { holding = true; }
        void release();
        void drop();
        size_t size() const { return held.size(); }

      private:
        SessionFrames& sink;
        bool holding = false;
        std::vector<ModesMessagePtr> held;
    };

    int processChunk(const uint8_t* data, size_t size);
    int probe(const uint8_t* data, size_t size, bool textHasSeenChunk);
    bool binaryFrameInProgress() const;
    void backToText();
    void detected(FlowType flow, const char* text);
    void startCheckTimer();
    void handleCheckTimer(const boost::system::error_code& ec);

    SessionLink& session;
    boost::asio::steady_timer checkTimer;
    std::chrono::steady_clock::duration resetPeriod;
    FlowType previousFlow = FlowType::Ascii;
    FlowType currentFlow = FlowType::Ascii;
    bool sbsLogin = false;
    bool stopped = false;
    // Frames each binary demultiplexor has cut since probing began.
    int probedBeast = 0;
    int probedSbs = 0;
    // Estimated from the positions decoded out of this session's frames, for local CPR decoding.
    ReceiverLocation receiverLocation;
    SessionFrames sessionFrames;
    HeldFrames beastFrames;
    HeldFrames sbsFrames;
    ModesAsciiDemultiplexor ascii;
    ModesBeastDemultiplexor beast;
    ModesSbsDemultiplexor sbs;
};

}  // namespace vantrel

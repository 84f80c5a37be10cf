/*
 * Detects the format of one session's byte stream and routes each chunk to the text, Beast or SBS
 * demultiplexor. processChunk dispatches on the current flow. probe runs both binary
 * demultiplexors over the same bytes, holding their frames until one format wins, and otherwise
 * falls back to text. Every frame ends in SessionFrames, which stamps the location and tag and
 * counts what the sink takes. A weak-referenced timer returns the flow to Probing every reset
 * period.
 */
#include "pipeline/Decoder.h"

#include "core/Logger.h"
#include "core/TestSettings.h"

#include <boost/asio/error.hpp>

#include <algorithm>
#include <exception>

namespace vantrel {

namespace {

// 6 * 3600 = 21600 seconds.
constexpr uint32_t resetSeconds = 6 * 3600;

// The " BEAST data stream detected" and " SBS data stream detected" lines, counted together.
const PeerLineLog::Kind streamDetected{LOG_INFO, " data streams detected"};

}  // namespace

std::chrono::steady_clock::duration Decoder::defaultResetPeriod() {
    return std::chrono::seconds(testSetting("DECODER_RESET_SECONDS", resetSeconds));
}

Decoder::Decoder(boost::asio::io_context& io, FrameSink& sink, SessionLink& session,
                 std::chrono::steady_clock::duration resetPeriod)
    : session(session),
      checkTimer(io),
      resetPeriod(resetPeriod),
      sessionFrames(sink, session.idTag(), receiverLocation),
      beastFrames(sessionFrames),
      sbsFrames(sessionFrames),
      ascii(sessionFrames, session),
      beast(beastFrames, session),
      sbs(sbsFrames, session) {}

Decoder::~Decoder() {
    stop();
}

void Decoder::start() {
    if (sbsLogin) {
        sbs.sendLogin();
    }
    startCheckTimer();
}

void Decoder::stop() {
    stopped = true;
    checkTimer.cancel();
}

int Decoder::process(const uint8_t* data, size_t size) {
    if (stopped) {
        return 0;
    }
    // The guard brackets every frame of this chunk as one chunk for the sink, and it stays open
    // while a probe releases held frames.
    const FrameSink::Chunk chunk(sessionFrames);
    return processChunk(data, size);
}

int Decoder::processChunk(const uint8_t* data, size_t size) {
    switch (currentFlow) {
        case FlowType::Ascii: {
            const int lines = ascii.process(data, size);
            if (lines >= 0) {
                return lines;
            }
            // The chunk is probed at once with textHasSeenChunk set, so probe does not feed the
            // same bytes to the text demultiplexor a second time.
            currentFlow = FlowType::Probing;
            return probe(data, size, true);
        }
        case FlowType::Probing:
            return probe(data, size, false);
        case FlowType::Beast:
            return beast.process(data, size);
        case FlowType::Sbs:
            return sbs.process(data, size);
    }
    // Reached only for a value outside the four flows.
    return 0;
}

int Decoder::probe(const uint8_t* data, size_t size, bool textHasSeenChunk) {
    // Frames cut while probing are kept back until a format is chosen. A drop clears the hold, so
    // every probe sets it again here.
    beastFrames.hold();
    sbsFrames.hold();
    // A stream known as text is read as text while it is probed, and stays text while its lines
    // are read: a stray byte that starts a made-up binary frame must not end it.
    const bool knownText = ascii.isText();
    int lines = 0;
    bool textGoesOn = false;
    if (knownText && !textHasSeenChunk) {
        lines = ascii.process(data, size);
        textGoesOn = lines >= 0 && ascii.linesRead() > 0;
        lines = std::max(lines, 0);
        textHasSeenChunk = true;
    }
    const int beastCount = beast.process(data, size);
    const int sbsCount = sbsLogin ? sbs.process(data, size) : 0;
    probedBeast += beastCount;
    probedSbs += sbsCount;
    if (textGoesOn) {
        backToText();
        return lines;
    }
    // Known text leaves only for a second binary frame.
    const int fewest = knownText ? 2 : 1;
    // For example, a stream known as text whose chunk yields one Beast frame and no SBS frame has
    // probedBeast 1 < 2 and stays undecided; a second Beast frame in a later chunk selects Beast.
    // A stream not known as text needs just one.
    if (beastCount > sbsCount && probedBeast >= fewest) {
        // The other format's held frames are dropped first. detected sets the flow before release
        // sends the held frames on to the sink.
        sbsFrames.drop();
        detected(FlowType::Beast, " BEAST data stream detected");
        beastFrames.release();
    } else if (sbsCount > beastCount && probedSbs >= fewest) {
        beastFrames.drop();
        detected(FlowType::Sbs, " SBS data stream detected");
        sbsFrames.release();
    } else if (!binaryFrameInProgress() && (beastCount == sbsCount || !knownText)) {
        // As many frames of each format, or none: neither is taken.
        backToText();
        // When the chunk came from Ascii after a refusal, the text demultiplexor has already read
        // it, so it is not fed again.
        if (!textHasSeenChunk) {
            const int textLines = ascii.process(data, size);
            return beastCount + sbsCount + (textLines > 0 ? textLines : 0);
        }
    } else if (beastFrames.size() + sbsFrames.size() > maxHeldFrames) {
        if (Logger::enabled(LOG_DEBUG)) {
            Logger::log(LOG_DEBUG, session.getName() + " stream undecided: " +
                                       std::to_string(beastFrames.size() + sbsFrames.size()) +
                                       " frames dropped");
        }
        // Holding stops once the bound is passed, so memory stays bounded while the stream is
        // undecided.
        beastFrames.drop();
        sbsFrames.drop();
    }
    return beastCount + sbsCount + lines;
}

void Decoder::backToText() {
    // Binary frames held in this probe are discarded: a text stream's bytes can look like frames.
    beastFrames.drop();
    sbsFrames.drop();
    currentFlow = FlowType::Ascii;
    probedBeast = 0;
    probedSbs = 0;
}

bool Decoder::binaryFrameInProgress() const {
    // SBS is counted only when sbsLogin is set, since the SBS demultiplexor is fed only then.
    return beast.hasPartialFrame() || (sbsLogin && sbs.hasPartialFrame());
}

void Decoder::detected(FlowType flow, const char* text) {
    currentFlow = flow;
    probedBeast = 0;
    probedSbs = 0;
    ascii.forget();
    // previousFlow is the flow saved by the last timer reset and starts as Ascii. A stream
    // re-detected in its old format after a reset is therefore not logged again.
    if (previousFlow != flow) {
        session.lineLog().log(streamDetected, session.getName(), text);
    }
}

bool Decoder::SessionFrames::processMessage(const ModesMessagePtr& message) {
    message->receiverLocation = &location;
    if (tagged) {
        message->tagged = true;
        message->tag = tag;
    }
    const bool took = sink.processMessage(message);
    // The bool adds 0 or 1, so only frames the sink accepts are counted.
    takenCount += took;
    return took;
}

bool Decoder::HeldFrames::processMessage(const ModesMessagePtr& message) {
    if (holding) {
        held.push_back(message);
        // A held frame reports not taken. When it is released later, SessionFrames counts it if
        // the sink takes it.
        return false;
    }
    return sink.processMessage(message);
}

void Decoder::HeldFrames::release() {
    holding = false;
    // Holding is cleared and the list is swapped out before the loop, so the held vector is empty
    // while the frames go on in order.
    std::vector<ModesMessagePtr> frames;
    frames.swap(held);
    for (const ModesMessagePtr& frame : frames) {
        sink.processMessage(frame);
    }
}

void Decoder::HeldFrames::drop() {
    holding = false;
    held.clear();
}

void Decoder::startCheckTimer() {
    checkTimer.expires_after(resetPeriod);
    // The weak reference keeps a pending wait from keeping the Decoder alive; once it is gone, the
    // handler does nothing.
    checkTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        try {
            self->handleCheckTimer(ec);
        } catch (const std::exception& e) {
            // At the session's edge: this session ends, the others go on.
            logError(self->session.getName() + " " + e.what());
            self->session.stop();
        }
    });
}

void Decoder::handleCheckTimer(const boost::system::error_code& ec) {
    if (stopped || ec == boost::asio::error::operation_aborted) {
        return;
    }
    // After any other error the timer is not armed again, so detection no longer restarts.
    if (ec) {
        logError("Decoder::handleCheckTimer(): " + ec.message());
        return;
    }
    previousFlow = currentFlow;
    currentFlow = FlowType::Probing;
    Logger::log(LOG_DEBUG, "Decoder::handleCheckTimer: resetting flow type");
    startCheckTimer();
}

}  // namespace vantrel

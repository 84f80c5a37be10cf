// ModesBeastDemultiplexor: cuts Beast binary frames out of one input session's byte stream and
// hands each one, as a ModesMessage of format beast, to the frame sink in stream order.
//
// The Beast frame (after removing the escape doubling): 0x1A, a type byte ('1' Mode A/C reply,
// '2' short Mode S, '3' long Mode S), a 48-bit timestamp (most significant byte first), the
// signal level and the reply of 2, 7 or 14 bytes: 11, 16 or 23 bytes in all. On the wire every
// 0x1A after the frame start is sent twice. A single 0x1A inside a frame starts a new frame: the
// truncated one is dropped and the byte after the 0x1A is read as the new frame's type.
// A frame whose timestamp reads ? 00 'M' 'L' 'A' 'T' with signal level 0 (a multilateration
// result), and the null frame (type '1', everything after the type zero: the keep-alive), are
// flagged as multilateration frames.
//
// Owned by the Decoder of one input session, which gives every frame its session's id tag and
// receiver location; holds plain references to its sink and session, which outlive it. Main
// thread only.
#pragma once

#include "pipeline/FrameSink.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

class SessionLink;

class ModesBeastDemultiplexor {
  public:
    static constexpr uint8_t frameStart = 0x1A;
    static constexpr size_t maxFrameLength = 23;

    ModesBeastDemultiplexor(FrameSink& sink, SessionLink& session);

    // Consumes the bytes and returns the number of frames completed in them. A partial frame
    // carries over to the next call.
    int process(const uint8_t* data, size_t size);

    // True while a frame has started and is not complete yet.
    bool hasPartialFrame() const { return state != State::idle; }

  private:
    enum class State : uint8_t { idle, typeExpected, inFrame, escapeSeen };

    // Reads b as the type byte of the frame that the held 0x1A started.
    void startFrame(uint8_t type);
    // Appends one unescaped byte; true when it completed the frame (which is then emitted).
    bool append(uint8_t byte);
    void emitFrame();
    bool isMlatFrame() const;
    bool isNullFrame() const;

    FrameSink& sink;
    SessionLink& session;
    std::array<uint8_t, maxFrameLength> frame{};
    size_t length = 0;
    size_t expectedLength = 0;
    State state = State::idle;
};

}  // namespace vantrel

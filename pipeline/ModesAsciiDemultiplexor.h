// ModesAsciiDemultiplexor: the text framer of one input session. It splits the byte stream into
// lines and gives every line to two readers in turn, each handing its frames to the frame sink:
//   - the BaseStation reader: an accepted "MSG" or "MLAT" line becomes a msg frame carrying the
//     line itself (flagged as multilateration for "MLAT"), followed by the Mode S frames
//     synthesized from it (format bin, flagged synthesized);
//   - the AVR reader: "*" or ":" (avr) and "@" (avrmlat, with a 12-digit timestamp) lines become
//     one frame each; a line that begins with "AV" is read from its third character.
//
// Lines end with a line feed; carriage returns are ignored and empty lines skipped. A line holds
// at most 255 characters: a longer one is dropped with an ERROR. A byte that no text line holds
// (a control character other than CR and LF, or one above 'z') or a line of one to three
// characters means the stream is not text: the chunk is refused and the Decoder probes it as
// binary.
//
// Owned by the Decoder of one input session, which gives every frame its session's id tag and
// receiver location; holds plain references to its sink and session, which outlive it. Main
// thread only.
#pragma once

#include "pipeline/FrameSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel {

class SessionLink;

class ModesAsciiDemultiplexor {
  public:
    static constexpr size_t maxLine = 255;

    ModesAsciiDemultiplexor(FrameSink& sink, SessionLink& session);

    // The number of lines completed in the chunk (whatever the readers made of them), or -1 when
    // it met a byte or a line it refuses: the rest of the chunk and the partial line are dropped.
    // A partial line carries over to the next call.
    int process(const uint8_t* data, size_t size);

  private:
    void parseSbsLine(const char* text, size_t length);
    void parseAvrLine(const char* text, size_t length);

    FrameSink& sink;
    SessionLink& session;
    // One line, and room for the character that makes it too long.
    std::array<char, maxLine + 1> line{};
    size_t length = 0;
};

}  // namespace vantrel

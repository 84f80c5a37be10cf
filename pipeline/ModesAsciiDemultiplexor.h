// ModesAsciiDemultiplexor: the text framer of one input session. It splits the byte stream into
// lines and gives every line to two readers in turn, each handing its frames to the frame sink:
//   - the BaseStation reader: an accepted "MSG" or "MLAT" line becomes a msg frame carrying the
//     line itself (flagged as multilateration for "MLAT"), followed by the Mode S frames
//     synthesized from it (format bin, flagged synthesized);
//   - the AVR reader: "*" or ":" (avr) and "@" (avrmlat, with a 12-digit timestamp) lines become
//     one frame each; a line that begins with "AV" is read from its third character.
//
// Lines end with a line feed; carriage returns are ignored and empty lines skipped. A line holds
// at most 255 characters: a longer one is dropped up to its line feed, with an ERROR (as the
// session's line log allows: a few a minute for all the sessions of its input, then a count).
//
// A byte that no text line holds (a control character other than CR and LF, or one above 'z')
// and a line of one to three characters are read by what the stream is known to be:
//   - before any line has been read (the stream may be binary): the chunk is refused at once and
//     the Decoder probes it as binary;
//   - once a line has been read (the stream is text): that line alone is dropped and reading goes
//     on. The chunk is refused only when no line was read after the first bad one: text may have
//     stopped there, and the Decoder probes the chunk as binary (nothing is lost when it finds no
//     binary frames: the whole chunk has been read as text).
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
    // the chunk is refused (see above). A partial line carries over to the next call.
    int process(const uint8_t* data, size_t size);

    // True once a reader has made a frame of one of the stream's lines.
    bool isText() const { return textRead; }
    // The lines of the last process() call that a reader made a frame of.
    int linesRead() const { return readInChunk; }
    // The stream has turned out binary: what is known of it as text is forgotten.
    void forget();

  private:
    bool readLine(const char* text, size_t length);
    bool parseSbsLine(const char* text, size_t length);
    bool parseAvrLine(const char* text, size_t length);
    void lineTooLong();

    FrameSink& sink;
    SessionLink& session;
    // One line; `discarding` drops the rest of a bad or overlong line up to its line feed.
    std::array<char, maxLine> line{};
    size_t length = 0;
    bool discarding = false;
    bool textRead = false;
    int readInChunk = 0;
};

}  // namespace vantrel

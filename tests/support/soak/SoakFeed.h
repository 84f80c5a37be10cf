// SoakFeed: the bytes of one soak feeder, frame after frame, made from a seeded stream generator
// in the feeder's wire format:
//   beast  Beast frames; every 40th is marked as a multilateration result;
//   avr    AVR lines in the forms receivers write: upper or lower case digits, ":" for "*", LF
//          alone as line end, and every fifth line with its timestamp ("@");
//   msg    BaseStation lines, written by the program's own decoder and text writer from the
//          generated frames (frames that give no line give nothing);
//   sbs    SBS binary frames.
// At fixed intervals it mixes in pieces that the program must drop without harm: a squitter with
// a broken parity, a squitter in a short frame, a squitter from an address outside every country
// block, bytes between frames, AVR lines of a wrong length or form, BaseStation lines that cannot
// be read, SBS frames with a wrong check or of a type that carries no frame.
// Every Mode A reply is rewritten to carry the feeder's number in the first digit of its squawk,
// so that feeders with disjoint aircraft never send the same frame. Deterministic; one thread.
#pragma once

#include "pipeline/ModesDecoder.h"
#include "pipeline/SbsMsgWriter.h"
#include "tools/support/StreamGenerator.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace vantrel::test {

class SoakFeed {
  public:
    enum class Kind { beast, avr, msg, sbs };

    // number (0 to 6) goes into the squawks of the feeder's Mode A replies.
    SoakFeed(Kind kind, uint64_t seed, unsigned number);

    // The wire bytes of the next `count` generated frames, with the hostile pieces due among them.
    std::string next(size_t count);

    size_t framesMade() const { return frames; }

  private:
    void appendFrame(ModesMessage& frame, std::string& out);
    void appendHostile(std::string& out);
    void appendBeast(ModesMessage& frame, std::string& out);
    void appendAvr(const ModesMessage& frame, std::string& out);
    void appendMsg(const ModesMessage& frame, std::string& out);

    Kind kind;
    unsigned number;
    tools::StreamGenerator generator;
    ModesDecoder decoder;       // msg feeds: the frames' BaseStation lines
    SbsMsgWriter writer;        // msg feeds
    ModesMessage lastSquitter;  // the latest DF 17 frame, model of the hostile squitters
    size_t frames = 0;
    size_t hostilePieces = 0;
};

// The addresses of the aircraft a generator with this seed makes (those of its first thousands
// of squitters: every aircraft of a generator sends many).
std::set<uint32_t> aircraftAddresses(uint64_t seed);

}  // namespace vantrel::test

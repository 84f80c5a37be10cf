// Fuzz target: SbsMsg::parse on any line (the text demultiplexor gives it a line up to its first
// ";"), then the frames synthesized from what it accepted.
//
// Checked: toAvr writes 0, 7 or one to three long frames; every frame carries a correct parity
// field for the line's address (DF 11, 17 and 18 a clean CRC-24, DF 4, 5 and 16 the CRC-24
// exclusive-or the address); the decoder reads that address back out of every frame it decodes;
// the line and the frames are accepted by ModesMessage::init as msg and bin frames.
#include "FuzzCheck.h"
#include "core/Crc.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/SbsMsg.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace vantrel;

void checkFrame(const SbsMsg& msg, const uint8_t* frame, uint32_t length, ModesDecoder& decoder) {
    const uint32_t df = frame[0] >> 3;
    const uint32_t residue = modesParityResidue(frame, length);
    const bool squitterParity = df == 11 || df == 17 || df == 18;
    FUZZ_CHECK(squitterParity || df == 4 || df == 5 || df == 16);
    FUZZ_CHECK(residue == (squitterParity ? 0 : msg.hexIdent));
    FUZZ_CHECK(length == (df < 16 ? 7u : 14u));

    ModesMessage message;
    FUZZ_CHECK(message.init(MessageFormat::bin, frame, length));
    ModesData decoded;
    if (decoder.decode(message.toMessage(), decoded)) {
        FUZZ_CHECK(decoded.icao == msg.hexIdent);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the given bytes, so that a read past them is caught.
    const std::vector<char> text(data, data + size);
    SbsMsg msg;
    if (!msg.parse(text.data(), text.size())) {
        return 0;
    }
    FUZZ_CHECK(msg.transmissionType >= 1 && msg.transmissionType <= 8);
    FUZZ_CHECK(msg.hexIdent != 0 && msg.hexIdent <= 0xFFFFFF);
    FUZZ_CHECK(msg.callsignLength <= SbsMsg::maxCallsign);

    ModesMessage line;
    FUZZ_CHECK(line.init(MessageFormat::msg, data, static_cast<uint32_t>(size)));

    SbsMsg::FrameBytes frames;
    const size_t written = msg.toAvr(frames);
    FUZZ_CHECK(written == 0 || written == 7 || written == 14 || written == 28 || written == 42);
    const uint32_t frameLength = written == 7 ? 7 : 14;
    ModesDecoder decoder;
    for (size_t at = 0; at + frameLength <= written; at += frameLength) {
        checkFrame(msg, frames.data() + at, frameLength, decoder);
    }
    return 0;
}

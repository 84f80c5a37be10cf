// Fuzz target: a received byte stream through an input session's Decoder, which detects the
// format and feeds the text, Beast or (with the receiver login on) SBS demultiplexor. Built three
// times: VANTREL_FUZZ_STREAM names the format whose seeds the target gets (text, beast or sbs).
//
// Input layout: the stream bytes are taken from the front; from the back come a setup byte (bit 0:
// the input has an id tag; bit 1: it is a serial port, whose SBS login sends the baud frame) and
// one control byte per step: 0xFF lets the detection reset (the six-hourly timer, here due at
// once) happen, at most four times per input since each costs system calls; any other value c
// (and 0xFF after that) feeds the next c + 1 stream bytes as one chunk. So the same stream is
// tried in many chunkings without the stream bytes moving.
//
// Checked: every frame the sink receives is well formed for its format, and carries the input's
// id tag when it has one, and no tag when it has none. The Beast and SBS targets also feed the chunks to
// a demultiplexor of their own format alone and check that it cuts exactly the frames that the
// same demultiplexor cuts from the whole stream at once: a frame split anywhere is still read.
// What the session is sent (the login) is dropped after each chunk.
#include "FuzzCheck.h"
#include "pipeline/Decoder.h"
#include "tests/support/frames/PipelineDoubles.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#define VANTREL_FUZZ_TEXT 0
#define VANTREL_FUZZ_BEAST 1
#define VANTREL_FUZZ_SBS 2

namespace {

using namespace vantrel;

constexpr uint8_t resetStep = 0xFF;
constexpr int maxResets = 4;

bool isReplyLength(uint32_t length) {
    return length == 2 || length == 7 || length == 14;
}

void checkFrame(const ModesMessage& frame, const test::FakeSession& session) {
    FUZZ_CHECK(frame.receiverLocation != nullptr);
    switch (frame.format) {
        case MessageFormat::beast:
        case MessageFormat::avr:
        case MessageFormat::avrmlat:
        case MessageFormat::sbs10001:
            FUZZ_CHECK(isReplyLength(frame.length()));
            break;
        case MessageFormat::bin:  // synthesized from a BaseStation line
            FUZZ_CHECK(frame.synthesized && (frame.length() == 7 || frame.length() == 14));
            break;
        case MessageFormat::msg:
            FUZZ_CHECK(frame.length() >= 4 && frame.length() <= 255);
            break;
        default:
            FUZZ_CHECK(false);
    }
    FUZZ_CHECK(frame.tagged == session.tagged);
    FUZZ_CHECK(!frame.tagged || frame.tag == session.tag);
}

// One binary demultiplexor fed chunk by chunk, compared at the end with one fed the whole stream.
template <class Demultiplexor>
class ChunkingCheck {
  public:
    void feed(const std::vector<uint8_t>& chunk) {
        chunked.process(chunk.data(), chunk.size());
        stream.insert(stream.end(), chunk.begin(), chunk.end());
    }

    void finish() {
        test::RecordingSink wholeSink;
        test::FakeSession wholeSession;
        Demultiplexor whole(wholeSink, wholeSession);
        whole.process(stream.data(), stream.size());
        FUZZ_CHECK(whole.hasPartialFrame() == chunked.hasPartialFrame());
        FUZZ_CHECK(wholeSink.frames.size() == sink.frames.size());
        for (size_t i = 0; i < sink.frames.size(); ++i) {
            FUZZ_CHECK(sameFrame(*wholeSink.frames[i], *sink.frames[i]));
        }
    }

  private:
    static bool sameFrame(const ModesMessage& a, const ModesMessage& b) {
        return a.format == b.format && a.mlat == b.mlat && a.timestamp == b.timestamp &&
               a.signal == b.signal && std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
    }

    test::RecordingSink sink;
    test::FakeSession session;
    Demultiplexor chunked{sink, session};
    std::vector<uint8_t> stream;
};

// Nothing to compare for text: the text reader drops the rest of a chunk it refuses.
class NoChunkingCheck {
  public:
    void feed(const std::vector<uint8_t>&) {}
    void finish() {}
};

#if VANTREL_FUZZ_STREAM == VANTREL_FUZZ_BEAST
using StreamChunkingCheck = ChunkingCheck<ModesBeastDemultiplexor>;
#elif VANTREL_FUZZ_STREAM == VANTREL_FUZZ_SBS
using StreamChunkingCheck = ChunkingCheck<ModesSbsDemultiplexor>;
#else
using StreamChunkingCheck = NoChunkingCheck;
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ModesSbsDemultiplexor::forgetReceiverInfo();  // logged once per process: every input may log it
    boost::asio::io_context io;
    test::RecordingSink sink;
    test::FakeSession session;
    const uint8_t setup = input.ConsumeIntegral<uint8_t>();
    if (setup & 1) {
        session.setIdTag("fuzz");
    }
    auto decoder = std::make_shared<Decoder>(io, sink, session, std::chrono::steady_clock::duration::zero());
    decoder->setSbsLogin(VANTREL_FUZZ_STREAM == VANTREL_FUZZ_SBS);
    if (setup & 2) {
        decoder->setSbsBaudRate(115200);  // a serial port: the login ends with the baud frame
    }
    decoder->start();
    StreamChunkingCheck chunking;
    int resets = 0;
    while (input.remaining_bytes() > 0) {
        const uint8_t step = input.ConsumeIntegral<uint8_t>();
        if (step == resetStep && resets < maxResets) {
            ++resets;
            io.run_one();  // the check timer is due at once: the detection starts over
            continue;
        }
        const std::vector<uint8_t> chunk = input.ConsumeBytes<uint8_t>(size_t{step} + 1);
        const int found = decoder->process(chunk.data(), chunk.size());
        FUZZ_CHECK(found >= 0);
        for (const ModesMessagePtr& frame : sink.frames) {
            checkFrame(*frame, session);
        }
        sink.frames.clear();
        session.sent.clear();
        chunking.feed(chunk);
    }
    decoder->stop();
    chunking.finish();
    return 0;
}

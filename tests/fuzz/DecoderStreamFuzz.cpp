// Fuzz target: a received byte stream through an input session's Decoder, which detects the
// format and feeds the text, Beast or (with the receiver login on) SBS demultiplexor.
//
// Input layout: the stream bytes are taken from the front; from the back come a setup byte (bit 0:
// the input has an id tag) and one control byte per step: 0xFF lets the detection reset (the
// six-hourly timer, here due at once) happen, any other value c feeds the next c + 1 stream bytes
// as one chunk. So the same stream is tried in every chunking without the stream bytes moving.
//
// Every frame the sink receives must be well formed for its format; whatever the session sends
// (the login) is dropped after each chunk.
#include "FuzzCheck.h"
#include "pipeline/Decoder.h"
#include "tests/support/PipelineDoubles.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#ifndef VANTREL_FUZZ_SBS_LOGIN
#define VANTREL_FUZZ_SBS_LOGIN 0
#endif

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
    if (frame.format != MessageFormat::sbs10001) {
        FUZZ_CHECK(frame.tagged == session.input.hasId());
        FUZZ_CHECK(!frame.tagged || frame.tag == session.input.getId());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quietLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    ModesSbsDemultiplexor::forgetReceiverInfo();  // logged once per process: every input may log it
    boost::asio::io_context io;
    test::RecordingSink sink;
    test::FakeSession session;
    if (input.ConsumeIntegral<uint8_t>() & 1) {
        session.input.setId("fuzz");
    }
    auto decoder = std::make_shared<Decoder>(io, sink, session, std::chrono::steady_clock::duration::zero());
    decoder->setSbsLogin(VANTREL_FUZZ_SBS_LOGIN != 0);
    decoder->start();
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
    }
    decoder->stop();
    return 0;
}

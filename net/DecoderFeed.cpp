#include "net/DecoderFeed.h"

#include "core/Logger.h"
#include "pipeline/Decoder.h"

#include <exception>

namespace vantrel {

DecoderFeed::DecoderFeed(boost::asio::io_context& io, FrameSink& sink, SessionLink& session)
    : io(io), sink(sink), session(session) {}

DecoderFeed::~DecoderFeed() {
    stop();
}

void DecoderFeed::start() {
    decoder = std::make_shared<Decoder>(io, sink, session);
    decoder->setSbsLogin(sbsLogin);
    if (sbsBaudRate != 0) {
        decoder->setSbsBaudRate(sbsBaudRate);
    }
    decoder->start();
}

bool DecoderFeed::feed(const uint8_t* data, size_t size) noexcept {
    if (!decoder) {
        return false;
    }
    const uint64_t before = decoder->framesTaken();
    try {
        decoder->process(data, size);
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unknown exception");
    }
    // A failure stops the session, which drops the decoder.
    return decoder && decoder->framesTaken() != before;
}

void DecoderFeed::fail(const char* what) noexcept {
    try {
        logError(session.getName() + " " + what);
        session.stop();
    } catch (...) {
        // Out of memory even for the line: the session goes on as it can.
    }
}

void DecoderFeed::stop() {
    if (const auto stopping = std::move(decoder)) {
        stopping->stop();
    }
}

}  // namespace vantrel

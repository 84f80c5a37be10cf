#include "pipeline/ModesAsciiDemultiplexor.h"

#include "core/Logger.h"
#include "pipeline/SbsMsg.h"
#include "pipeline/SessionLink.h"

#include <cstring>
#include <memory>

namespace vantrel {

namespace {

// Lines this short are no frame of any format: the stream is not text.
constexpr size_t shortestLine = 4;

bool isLineCharacter(uint8_t c) {
    return c >= 0x20 && c <= 0x7A;
}

}  // namespace

ModesAsciiDemultiplexor::ModesAsciiDemultiplexor(FrameSink& sink, SessionLink& session)
    : sink(sink), session(session) {}

int ModesAsciiDemultiplexor::process(const uint8_t* data, size_t size) {
    int lines = 0;
    for (const uint8_t* p = data; p != data + size; ++p) {
        const uint8_t c = *p;
        if (length == line.size()) {
            logError(session.getName() + " ModesAsciiDemultiplexor too big string");
            length = 0;
        }
        if (c == '\r') {
            continue;
        }
        if (c == '\n') {
            if (length == 0) {
                continue;
            }
            if (length < shortestLine) {
                length = 0;
                return -1;
            }
            parseSbsLine(line.data(), length);
            parseAvrLine(line.data(), length);
            ++lines;
            length = 0;
        } else if (isLineCharacter(c)) {
            line[length++] = static_cast<char>(c);
        } else {
            length = 0;
            return -1;
        }
    }
    return lines;
}

void ModesAsciiDemultiplexor::parseSbsLine(const char* text, size_t lineLength) {
    // The BaseStation reader sees the line up to its first ";".
    const void* semicolon = std::memchr(text, ';', lineLength);
    const size_t fieldsLength =
        semicolon != nullptr ? static_cast<const char*>(semicolon) - text : lineLength;
    SbsMsg msg;
    if (!msg.parse(text, fieldsLength)) {
        return;
    }
    auto lineFrame = std::make_shared<ModesMessage>();
    lineFrame->mlat = msg.isMlat;
    lineFrame->init(MessageFormat::msg, reinterpret_cast<const uint8_t*>(text),
                    static_cast<uint32_t>(lineLength));
    sink.processMessage(lineFrame);

    SbsMsg::FrameBytes frames;
    const size_t written = msg.toAvr(frames);
    const size_t frameSize = written == 7 ? 7 : 14;
    for (size_t at = 0; at + frameSize <= written; at += frameSize) {
        auto frame = std::make_shared<ModesMessage>();
        frame->init(MessageFormat::bin, frames.data() + at, static_cast<uint32_t>(frameSize));
        frame->synthesized = true;  // its line already goes to the msg outputs
        sink.processMessage(frame);
    }
}

void ModesAsciiDemultiplexor::parseAvrLine(const char* text, size_t lineLength) {
    if (lineLength >= 2 && text[0] == 'A' && text[1] == 'V') {
        text += 2;
        lineLength -= 2;
    }
    MessageFormat format;
    if (text[0] == '*' || text[0] == ':') {
        format = MessageFormat::avr;
    } else if (text[0] == '@') {
        format = MessageFormat::avrmlat;
    } else {
        return;
    }
    auto frame = std::make_shared<ModesMessage>();
    // A line of the wrong length gives no frame (the reader logs it at DEBUG).
    if (frame->init(format, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(lineLength))) {
        sink.processMessage(frame);
    }
}

}  // namespace vantrel

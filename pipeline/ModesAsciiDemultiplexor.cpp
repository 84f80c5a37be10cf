/*
 * Frames a text byte stream into lines and runs each complete line through the BaseStation and AVR
 * readers, which push ModesMessage frames into the sink. process() carries `length`, `discarding`
 * and `textRead` across calls, so a line split between chunks is finished by the next chunk;
 * forget() clears them when the stream turns out binary. readInChunk counts only the lines a
 * reader made a frame of, while the return value counts every completed line.
 */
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

// Accepts space up to 'z'; CR and LF are handled before this test, so every other control byte and
// every byte above 'z' is bad.
bool isLineCharacter(uint8_t c) {
    return c >= 0x20 && c <= 0x7A;
}

const PeerLineLog::Kind tooLongLine{LOG_ERROR, " ModesAsciiDemultiplexor too big string"};

}  // namespace

ModesAsciiDemultiplexor::ModesAsciiDemultiplexor(FrameSink& sink, SessionLink& session)
    : sink(sink), session(session) {}

int ModesAsciiDemultiplexor::process(const uint8_t* data, size_t size) {
    int lines = 0;
    readInChunk = 0;
    bool refused = false;           // a bad byte or line in this chunk
    bool readSinceRefusal = false;  // and a line read after the last one
    const auto refuse = [&](const char* why) {
        refused = true;
        readSinceRefusal = false;
        if (why != nullptr && Logger::enabled(LOG_DEBUG)) {
            Logger::log(LOG_DEBUG, session.getName() + " ModesAsciiDemultiplexor line dropped: " + why);
        }
    };
    for (const uint8_t* p = data; p != data + size; ++p) {
        const uint8_t c = *p;
        if (c == '\n') {
            // The end of a discarded line yields length 0 and is skipped like an empty line, so
            // dropped lines are not counted.
            const size_t lineLength = discarding ? 0 : length;
            discarding = false;
            length = 0;
            if (lineLength == 0) {
                continue;
            }
            if (lineLength < shortestLine) {
                // Before any line was read, one short line refuses the chunk at once so that it
                // can be probed as binary.
                if (!textRead) {
                    return -1;
                }
                refuse("too short");
                continue;
            }
            // Counted even when neither reader accepts the line.
            ++lines;
            if (readLine(line.data(), lineLength)) {
                ++readInChunk;
                textRead = true;
                readSinceRefusal = true;
            }
        } else if (c == '\r') {
            continue;
        } else if (!isLineCharacter(c)) {
            length = 0;
            if (!textRead) {
                discarding = false;
                return -1;
            }
            // Only the first bad byte of a line logs; `discarding` then makes the rest pass
            // nullptr.
            refuse(discarding ? nullptr : "not text");  // once a line
            discarding = true;
        } else if (discarding) {
            continue;
        } else if (length == line.size()) {
            lineTooLong();
            length = 0;
            discarding = true;
        } else {
            line[length++] = static_cast<char>(c);
        }
    }
    // Example: in a text stream, a chunk with a bad line followed by a readable line returns the
    // line count; if no reader makes a frame of any line after the bad one, the chunk is refused
    // with -1.
    return refused && !readSinceRefusal ? -1 : lines;
}

void ModesAsciiDemultiplexor::forget() {
    length = 0;
    discarding = false;
    textRead = false;
}

void ModesAsciiDemultiplexor::lineTooLong() {
    session.lineLog().log(tooLongLine, session.getName());
}

bool ModesAsciiDemultiplexor::readLine(const char* text, size_t lineLength) {
    // Both readers are called before the results are combined; with `||` the AVR reader would be
    // skipped whenever the BaseStation reader accepted the line.
    const bool message = parseSbsLine(text, lineLength);
    const bool frame = parseAvrLine(text, lineLength);
    return message || frame;
}

bool ModesAsciiDemultiplexor::parseSbsLine(const char* text, size_t lineLength) {
    // The BaseStation reader sees the line up to its first ";".
    const void* semicolon = std::memchr(text, ';', lineLength);
    const size_t fieldsLength =
        semicolon != nullptr ? static_cast<const char*>(semicolon) - text : lineLength;
    SbsMsg msg;
    if (!msg.parse(text, fieldsLength)) {
        return false;
    }
    auto lineFrame = std::make_shared<ModesMessage>();
    lineFrame->mlat = msg.isMlat;
    lineFrame->init(MessageFormat::msg, reinterpret_cast<const uint8_t*>(text),
                    static_cast<uint32_t>(lineLength));
    // The line counts as read once it parses, whatever the sink answers.
    sink.processMessage(lineFrame);

    SbsMsg::FrameBytes frames;
    const size_t written = msg.toAvr(frames);
    // toAvr's byte count sets the frame size: 7 bytes give one short frame, 28 give two long
    // frames of 14, 0 give none.
    const size_t frameSize = written == 7 ? 7 : 14;
    for (size_t at = 0; at + frameSize <= written; at += frameSize) {
        auto frame = std::make_shared<ModesMessage>();
        frame->init(MessageFormat::bin, frames.data() + at, static_cast<uint32_t>(frameSize));
        frame->synthesized = true;  // its line already goes to the msg outputs
        sink.processMessage(frame);
    }
    return true;
}

bool ModesAsciiDemultiplexor::parseAvrLine(const char* text, size_t lineLength) {
    if (lineLength >= 2 && text[0] == 'A' && text[1] == 'V') {
        text += 2;
        lineLength -= 2;
    }
    MessageFormat format;
    // After any "AV" prefix the first character picks the format; init() gets the text from that
    // character on.
    if (text[0] == '*' || text[0] == ':') {
        format = MessageFormat::avr;
    } else if (text[0] == '@') {
        format = MessageFormat::avrmlat;
    } else {
        return false;
    }
    auto frame = std::make_shared<ModesMessage>();
    // A line of the wrong length gives no frame (the reader logs it at DEBUG).
    if (!frame->init(format, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(lineLength))) {
        return false;
    }
    sink.processMessage(frame);
    return true;
}

}  // namespace vantrel

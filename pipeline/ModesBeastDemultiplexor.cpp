/*
 * Unescapes a Beast byte stream with a four-state machine: idle waits for 0x1A, typeExpected reads
 * the type and sets the expected length, inFrame collects bytes, and escapeSeen decides whether a
 * 0x1A was doubled or starts a new frame. Unescaped bytes gather in `frame`; append() emits the
 * frame to the sink once it reaches expectedLength. The state and any partial frame persist across
 * process() calls.
 */
#include "pipeline/ModesBeastDemultiplexor.h"

#include "core/Logger.h"
#include "pipeline/SessionLink.h"

#include <algorithm>
#include <memory>

namespace vantrel {

namespace {

// Whole unescaped frame length for a type byte, 0 for a type that does not exist.
size_t frameLengthOf(uint8_t type) {
    // 0x1A, the type, six timestamp bytes and one signal byte make 9, plus a reply of 2, 7 or 14
    // bytes: 11, 16 and 23.
    switch (type) {
        case '1':
            return 11;
        case '2':
            return 16;
        case '3':
            return 23;
        default:
            return 0;
    }
}

constexpr size_t timestampOffset = 2;
constexpr std::array<uint8_t, 6> mlatMarker{0x00, 'M', 'L', 'A', 'T', 0x00};  // frame bytes 3 to 8

}  // namespace

ModesBeastDemultiplexor::ModesBeastDemultiplexor(FrameSink& sink, SessionLink& session)
    : sink(sink), session(session) {}

int ModesBeastDemultiplexor::process(const uint8_t* data, size_t size) {
    int frames = 0;
    for (const uint8_t* p = data; p != data + size; ++p) {
        const uint8_t b = *p;
        switch (state) {
            case State::idle:
                // Bytes outside a frame are skipped until the next 0x1A.
                if (b == frameStart) {
                    frame[0] = frameStart;
                    length = 1;
                    state = State::typeExpected;
                }
                break;
            case State::typeExpected:
                startFrame(b);
                break;
            case State::inFrame:
                // A 0x1A inside a frame is held until the next byte shows whether it was doubled.
                if (b == frameStart) {
                    state = State::escapeSeen;
                } else if (append(b)) {
                    ++frames;
                }
                break;
            case State::escapeSeen:
                if (b == frameStart) {
                    state = State::inFrame;
                    // A doubled 0x1A adds one literal 0x1A to the frame.
                    if (append(b)) {
                        ++frames;
                    }
                } else {
                    // A lone 0x1A: the frame is cut short and a new one starts at that 0x1A.
                    frame[0] = frameStart;
                    length = 1;
                    startFrame(b);
                }
                break;
        }
    }
    return frames;
}

void ModesBeastDemultiplexor::startFrame(uint8_t type) {
    expectedLength = frameLengthOf(type);
    if (expectedLength != 0) {
        frame[1] = type;
        length = 2;
        state = State::inFrame;
        return;
    }
    if (Logger::enabled(LOG_DEBUG)) {
        Logger::log(LOG_DEBUG, session.getName() + " ModesBeastDemultiplexor incorrect message");
    }
    // The byte may itself start the next frame.
    if (type == frameStart) {
        length = 1;
        state = State::typeExpected;
    } else {
        state = State::idle;
    }
}

bool ModesBeastDemultiplexor::append(uint8_t byte) {
    frame[length++] = byte;
    if (length < expectedLength) {
        return false;
    }
    emitFrame();
    // Back to idle after each complete frame, so bytes up to the next 0x1A are ignored.
    state = State::idle;
    return true;
}

void ModesBeastDemultiplexor::emitFrame() {
    auto message = std::make_shared<ModesMessage>();
    message->mlat = isMlatFrame() || isNullFrame();
    message->init(MessageFormat::beast, frame.data(), static_cast<uint32_t>(length));
    sink.processMessage(message);
}

bool ModesBeastDemultiplexor::isMlatFrame() const {
    // The first timestamp byte is not part of the marker.
    return std::equal(mlatMarker.begin(), mlatMarker.end(), frame.begin() + timestampOffset + 1);
}

bool ModesBeastDemultiplexor::isNullFrame() const {
    // Type '1' with frame[2] through frame[10] all zero: timestamp, signal level and the 2-byte
    // reply.
    return frame[1] == '1' && std::all_of(frame.begin() + timestampOffset, frame.begin() + length,
                                          [](uint8_t b) { return b == 0; });
}

}  // namespace vantrel

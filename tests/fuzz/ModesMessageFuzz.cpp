// Fuzz target: ModesMessage::init for every format, then every encoder of what it accepted.
//
// Input layout: the first byte picks the format (its value modulo the number of formats, so the
// formats that are never input are tried too), the rest is the frame or line given to init.
//
// Checked: init refuses what it must and keeps the sizes its format allows; each encoder answers
// exactly when the message has a form in its format; and what the Beast, AVR and SBS encoders
// write reads back (through the Beast demultiplexor, init and the SBS frame parser) into
// the same reply, timestamp and signal level.
#include "FuzzCheck.h"
#include "core/Crc.h"
#include "pipeline/ModesBeastDemultiplexor.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/SbsFrame.h"
#include "tests/support/frames/PipelineDoubles.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace vantrel;

constexpr uint8_t formatCount = static_cast<uint8_t>(MessageFormat::fatsv) + 1;

bool isReplyLength(size_t length) {
    return length == 2 || length == 7 || length == 14;
}

bool sameReply(const ModesMessage& a, const ModesMessage& b) {
    return std::equal(a.data.begin(), a.data.end(), b.data.begin(), b.data.end());
}

void checkBeast(const ModesMessage& message, const SharedBuffer& wire) {
    test::RecordingSink sink;
    test::FakeSession session;
    ModesBeastDemultiplexor beast(sink, session);
    FUZZ_CHECK(beast.process(wire->data(), wire->size()) == 1);
    FUZZ_CHECK(!beast.hasPartialFrame() && sink.frames.size() == 1);
    const ModesMessage& back = *sink.frames[0];
    FUZZ_CHECK(sameReply(message, back));
    FUZZ_CHECK(back.timestamp == message.timestamp && back.signal == message.signal);
}

// The line without its "\r\n", read back by init in its own format.
void checkAvrLine(const ModesMessage& message, const SharedBuffer& wire, MessageFormat format) {
    FUZZ_CHECK(wire->size() >= 3 && (*wire)[wire->size() - 2] == '\r' && wire->back() == '\n');
    ModesMessage back;
    FUZZ_CHECK(back.init(format, wire->data(), static_cast<uint32_t>(wire->size() - 2)));
    FUZZ_CHECK(sameReply(message, back));
    if (format == MessageFormat::avrmlat) {
        FUZZ_CHECK(back.timestamp == message.timestamp);
    }
}

// One whole SBS frame whose CRC-16 is that of its payload, which init reads back.
void checkSbs(const ModesMessage& message, const SharedBuffer& wire) {
    SbsFrameParser parser;
    for (size_t i = 0; i < wire->size(); ++i) {
        FUZZ_CHECK((parser.feed((*wire)[i]) == SbsFrameParser::Event::frame) == (i + 1 == wire->size()));
    }
    FUZZ_CHECK(crc16(parser.payload(), static_cast<uint32_t>(parser.length())) == parser.receivedCrc());
    ModesMessage back;
    FUZZ_CHECK(back.init(MessageFormat::sbs10001, parser.payload(), static_cast<uint32_t>(parser.length())));
    FUZZ_CHECK(sameReply(message, back));
    FUZZ_CHECK(
        std::equal(message.timestamp.begin() + 3, message.timestamp.end(), back.timestamp.begin() + 3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto format = static_cast<MessageFormat>(data[0] % formatCount);
    // A copy of exactly the given bytes, so that a read past them is caught.
    const std::vector<uint8_t> bytes(data + 1, data + size);
    ModesMessage message;
    const bool accepted = message.init(format, bytes.data(), static_cast<uint32_t>(bytes.size()));
    switch (format) {
        case MessageFormat::beast:
        case MessageFormat::sbs10001:
        case MessageFormat::avr:
        case MessageFormat::avrmlat:
            FUZZ_CHECK(!accepted || isReplyLength(message.length()));
            break;
        case MessageFormat::msg:
            FUZZ_CHECK(accepted && message.length() == bytes.size());
            break;
        case MessageFormat::bin:
            FUZZ_CHECK(accepted == !bytes.empty());
            break;
        default:
            FUZZ_CHECK(!accepted);
    }
    if (!accepted) {
        FUZZ_CHECK(message.length() == 0);
        return 0;
    }
    const Message view = message.toMessage();
    FUZZ_CHECK(view.data == message.data.data() && view.length == message.length());

    const bool hasFrame = format != MessageFormat::msg;
    const bool hasReply = hasFrame && isReplyLength(message.length());
    const SharedBuffer beast = message.toBeast();
    const SharedBuffer avr = message.toAvr();
    const SharedBuffer avrMlat = message.toAvrMlat();
    const SharedBuffer sbs = message.toSbs();
    FUZZ_CHECK((beast != nullptr) == hasReply && (sbs != nullptr) == hasReply);
    FUZZ_CHECK((avr != nullptr) == hasFrame && (avrMlat != nullptr) == hasFrame);
    if (hasReply) {
        checkBeast(message, beast);
        checkAvrLine(message, avr, MessageFormat::avr);
        checkAvrLine(message, avrMlat, MessageFormat::avrmlat);
        checkSbs(message, sbs);
    }
    return 0;
}

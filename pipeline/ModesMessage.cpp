#include "pipeline/ModesMessage.h"

#include "core/Crc.h"
#include "core/Logger.h"
#include "pipeline/SbsFrame.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>

namespace vantrel {
namespace {

constexpr uint8_t kBeastEscape = 0x1A;

constexpr size_t kModeAcBytes = 2;
constexpr size_t kShortBytes = 7;
constexpr size_t kLongBytes = 14;

// Beast frame (unescaped): 0x1A, type, 6 timestamp bytes, signal, reply.
constexpr size_t kBeastHeader = 9;

// SBS payload: type, one spare byte, 3 timestamp bytes (least significant first), reply.
constexpr size_t kSbsHeader = 5;
constexpr uint8_t kSbsLongSquitter = 1;
constexpr uint8_t kSbsLong = 5;
constexpr uint8_t kSbsShort = 7;
constexpr uint8_t kSbsModeAc = 9;

// AVR line lengths up to and including the ';'.
constexpr size_t kAvrMinimum = 6;
constexpr size_t kAvrMlatMinimum = 18;
constexpr size_t kTimestampDigits = 12;

constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr std::array<uint8_t, 256> makeNibbleTable() {
    std::array<uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) {
        table[c] = static_cast<uint8_t>(c - '0');
    }
    for (int c = 'a'; c <= 'f'; ++c) {
        table[c] = static_cast<uint8_t>(c - 'a' + 10);
        table[c - 'a' + 'A'] = static_cast<uint8_t>(c - 'a' + 10);
    }
    return table;
}
constexpr std::array<uint8_t, 256> kNibble = makeNibbleTable();

// A text line (msg) and a message of no format have no frame to write.
bool hasFrameForm(MessageFormat format) {
    return format != MessageFormat::none && format != MessageFormat::msg;
}

bool isModesLength(size_t length) {
    return length == kShortBytes || length == kLongBytes;
}

bool isFrameLength(size_t length) {
    return length == kModeAcBytes || isModesLength(length);
}

// Reply bytes of a Beast frame of the given type byte, 0 for an unknown type.
size_t beastReplyBytes(uint8_t type) {
    switch (type) {
        case '1':
            return kModeAcBytes;
        case '2':
            return kShortBytes;
        case '3':
            return kLongBytes;
        default:
            return 0;
    }
}

uint8_t beastType(size_t length) {
    return length == kModeAcBytes ? '1' : length == kShortBytes ? '2' : '3';
}

// Reply bytes of an SBS payload of the given type byte, 0 for a type that carries no frame.
size_t sbsReplyBytes(uint8_t type) {
    switch (type) {
        case kSbsLongSquitter:
        case kSbsLong:
            return kLongBytes;
        case kSbsShort:
            return kShortBytes;
        case kSbsModeAc:
            return kModeAcBytes;
        default:
            return 0;
    }
}

uint8_t sbsType(const uint8_t* frame, size_t length) {
    if (length == kModeAcBytes) {
        return kSbsModeAc;
    }
    if (length == kShortBytes) {
        return kSbsShort;
    }
    uint8_t downlinkFormat = frame[0] >> 3;
    return (downlinkFormat >= 17 && downlinkFormat <= 19) ? kSbsLongSquitter : kSbsLong;
}

// SBS frames carry the Mode S parity field with the CRC-24 taken out; exclusive-or puts it back
// in or takes it out again.
void toggleCrcInParity(uint8_t* frame, size_t length) {
    if (!isModesLength(length)) {
        return;
    }
    uint32_t crc = modesCrc24(frame, static_cast<uint32_t>(length - 3));
    frame[length - 3] ^= static_cast<uint8_t>(crc >> 16);
    frame[length - 2] ^= static_cast<uint8_t>(crc >> 8);
    frame[length - 1] ^= static_cast<uint8_t>(crc);
}

// Length of an AVR line up to and including its first ';' (the whole count when it has none);
// 0 when a ';' stands among the first four characters.
size_t avrLineLength(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] == ';') {
            return i < 4 ? 0 : i + 1;
        }
    }
    return count;
}

// Reply bytes of an AVR line of the given length: start character, 2 digits per byte, ';'.
size_t avrReplyBytes(size_t lineLength, size_t headerCharacters) {
    for (size_t bytes : {kModeAcBytes, kShortBytes, kLongBytes}) {
        if (lineLength == headerCharacters + 2 * bytes + 1) {
            return bytes;
        }
    }
    return 0;
}

void logRefusal(MessageFormat format, uint32_t count, const char* reason) {
    if (Logger::enabled(LOG_DEBUG)) {
        Logger::log(LOG_DEBUG, std::string("ModesMessage::init ") + formatName(format) + " of " +
                                   std::to_string(count) + " bytes refused: " + reason);
    }
}

void putHex(BufferWriter& out, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out.put(static_cast<uint8_t>(kHexDigits[bytes[i] >> 4]));
        out.put(static_cast<uint8_t>(kHexDigits[bytes[i] & 0x0F]));
    }
}

void putLineEnd(BufferWriter& out) {
    out.put(';');
    out.put('\r');
    out.put('\n');
}

}  // namespace

void hexToBytes(const char* text, uint8_t* out, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t high = kNibble[static_cast<uint8_t>(text[2 * i])];
        uint8_t low = kNibble[static_cast<uint8_t>(text[2 * i + 1])];
        out[i] = static_cast<uint8_t>((high << 4) | low);
    }
}

bool ModesMessage::init(MessageFormat newFormat, const uint8_t* bytes, uint32_t count) {
    data.clear();
    if (newFormat == MessageFormat::none) {
        return false;
    }
    format = newFormat;
    receiveTime = static_cast<uint32_t>(std::time(nullptr));
    synthesized = false;
    timestamp.fill(0);
    signal = 0;

    switch (newFormat) {
        case MessageFormat::beast: {
            if (count < 2 || bytes[0] != kBeastEscape) {
                logRefusal(newFormat, count, "no frame start");
                return false;
            }
            size_t reply = beastReplyBytes(bytes[1]);
            if (reply == 0 || count < kBeastHeader + reply) {
                logRefusal(newFormat, count, "wrong type or length");
                return false;
            }
            std::copy(bytes + 2, bytes + 8, timestamp.begin());
            signal = bytes[8];
            data.assign(bytes + kBeastHeader, bytes + kBeastHeader + reply);
            return true;
        }
        case MessageFormat::sbs10001: {
            size_t reply = count == 0 ? 0 : sbsReplyBytes(bytes[0]);
            if (reply == 0 || count < kSbsHeader + reply) {
                logRefusal(newFormat, count, "wrong type or length");
                return false;
            }
            timestamp[3] = bytes[4];
            timestamp[4] = bytes[3];
            timestamp[5] = bytes[2];
            data.assign(bytes + kSbsHeader, bytes + kSbsHeader + reply);
            toggleCrcInParity(data.data(), data.size());
            return true;
        }
        case MessageFormat::avr:
        case MessageFormat::avrmlat: {
            bool withTimestamp = newFormat == MessageFormat::avrmlat;
            size_t minimum = withTimestamp ? kAvrMlatMinimum : kAvrMinimum;
            if (count < minimum) {
                logRefusal(newFormat, count, "too short");
                return false;
            }
            bool startOk = withTimestamp ? bytes[0] == '@' : (bytes[0] == '*' || bytes[0] == ':');
            size_t header = withTimestamp ? 1 + kTimestampDigits : 1;
            size_t reply = avrReplyBytes(avrLineLength(bytes, count), header);
            if (!startOk || reply == 0) {
                logRefusal(newFormat, count, "wrong start or length");
                return false;
            }
            const char* text = reinterpret_cast<const char*>(bytes);
            if (withTimestamp) {
                hexToBytes(text + 1, timestamp.data(), static_cast<uint32_t>(timestamp.size()));
            }
            data.resize(reply);
            hexToBytes(text + header, data.data(), static_cast<uint32_t>(reply));
            return true;
        }
        case MessageFormat::msg:
            data.assign(bytes, bytes + count);
            return true;
        case MessageFormat::bin:
            if (count == 0) {
                logRefusal(newFormat, count, "empty");
                return false;
            }
            data.assign(bytes, bytes + count);
            return true;
        default:
            logRefusal(newFormat, count, "not an input format");
            return false;
    }
}

Message ModesMessage::toMessage() const {
    Message message;
    message.data = data.data();
    message.length = length();
    message.signal = signal;
    message.timestamp = timestamp;
    message.isText = format == MessageFormat::msg;
    message.synthesized = synthesized;
    message.receiveTime = receiveTime;
    message.receiverLocation = receiverLocation;
    message.tagged = tagged;
    message.tag = &tag;
    message.mlat = mlat;
    return message;
}

size_t ModesMessage::appendBeast(ByteBuffer& buffer) const {
    if (!hasFrameForm(format) || !isFrameLength(data.size())) {
        return 0;
    }
    // Worst case: every byte after the type doubled.
    BufferWriter out(buffer, 2 + 2 * (timestamp.size() + 1 + data.size()));
    out.put(kBeastEscape);
    out.put(beastType(data.size()));
    for (uint8_t byte : timestamp) {
        out.putEscaped(byte, kBeastEscape);
    }
    out.putEscaped(signal, kBeastEscape);
    for (uint8_t byte : data) {
        out.putEscaped(byte, kBeastEscape);
    }
    return out.finish();
}

size_t ModesMessage::appendAvr(ByteBuffer& buffer) const {
    if (!hasFrameForm(format)) {
        return 0;
    }
    BufferWriter out(buffer, 1 + 2 * data.size() + 3);
    out.put('*');
    putHex(out, data.data(), data.size());
    putLineEnd(out);
    return out.finish();
}

size_t ModesMessage::appendAvrMlat(ByteBuffer& buffer) const {
    if (!hasFrameForm(format)) {
        return 0;
    }
    BufferWriter out(buffer, 1 + kTimestampDigits + 2 * data.size() + 3);
    out.put('@');
    putHex(out, timestamp.data(), timestamp.size());
    putHex(out, data.data(), data.size());
    putLineEnd(out);
    return out.finish();
}

size_t ModesMessage::appendSbs(ByteBuffer& out) const {
    if (!hasFrameForm(format) || !isFrameLength(data.size())) {
        return 0;
    }
    std::array<uint8_t, kSbsHeader + kLongBytes> payload{};
    const size_t payloadLength = kSbsHeader + data.size();
    payload[0] = sbsType(data.data(), data.size());
    payload[1] = 0;
    payload[2] = timestamp[5];
    payload[3] = timestamp[4];
    payload[4] = timestamp[3];
    std::copy(data.begin(), data.end(), payload.begin() + kSbsHeader);
    toggleCrcInParity(payload.data() + kSbsHeader, data.size());
    const size_t before = out.size();
    appendSbsFrame(out, payload.data(), payloadLength,
                   crc16(payload.data(), static_cast<uint32_t>(payloadLength)));
    return out.size() - before;
}

size_t ModesMessage::appendEncoded(OutputEncoding encoding, ByteBuffer& out) const {
    switch (encoding) {
        case OutputEncoding::beast:
            return appendBeast(out);
        case OutputEncoding::sbs:
            return appendSbs(out);
        case OutputEncoding::avr:
            return appendAvr(out);
        case OutputEncoding::avrMlat:
            return appendAvrMlat(out);
        case OutputEncoding::none:
        case OutputEncoding::msgLine:
        case OutputEncoding::fatsvLine:
            return 0;
    }
    return 0;
}

SharedBuffer ModesMessage::toBeast() const {
    return toFrameFormat(MessageFormat::beast);
}

SharedBuffer ModesMessage::toAvr() const {
    return toFrameFormat(MessageFormat::avr);
}

SharedBuffer ModesMessage::toAvrMlat() const {
    return toFrameFormat(MessageFormat::avrmlat);
}

SharedBuffer ModesMessage::toSbs() const {
    return toFrameFormat(MessageFormat::sbs10001);
}

SharedBuffer ModesMessage::toFrameFormat(MessageFormat wireFormat) const {
    auto out = std::make_shared<ByteBuffer>();
    if (appendFrameFormat(wireFormat, *out) == 0) {
        return {};
    }
    return out;
}

}  // namespace vantrel

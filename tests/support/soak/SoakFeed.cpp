/*
 * Builds a feeder's byte stream from a seeded generator. next() takes frames one by one, rewrites
 * Mode A replies to mark the feeder and hands each frame to the writer of the feed's kind. After
 * every 97th frame it adds one hostile piece, made from a copy of the latest DF 17 frame and
 * cycling through fixed kinds per feed. aircraftAddresses replays a generator to list squitter
 * addresses.
 */
#include "tests/support/soak/SoakFeed.h"

#include "core/CountryTable.h"
#include "core/Crc.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesFrameBuilder.h"
#include "pipeline/SbsFrame.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace vantrel::test {

namespace {

constexpr size_t hostileEvery = 97;  // frames between two hostile pieces
constexpr size_t mlatEvery = 40;     // Beast feeds: frames between two multilateration marks

using tools::StreamGenerator;

bool isSquitter(const ModesMessage& frame) {
    // A DF 17 frame: 14 bytes, with 17 in the top five bits of the first byte.
    return frame.data.size() == 14 && (frame.data[0] >> 3) == 17;
}

uint32_t squitterAddress(const ModesMessage& frame) {
    // Bytes 1 to 3 as one 24-bit number, byte 1 highest.
    return (uint32_t{frame.data[1]} << 16) | (uint32_t{frame.data[2]} << 8) | frame.data[3];
}

// The highest address that lies in no country block.
uint32_t addressOutsideEveryCountry() {
    // Counts down from the top of the 24-bit range until findCountryBlock finds no block.
    uint32_t address = 0xFFFFFF;
    while (findCountryBlock(address) != nullptr) {
        --address;
    }
    return address;
}

void writeSquitterParity(ModesMessage& frame) {
    // The parity is the CRC over the first 11 bytes, written big-endian into the last three, so
    // the rewritten frame's parity fits again.
    const uint32_t parity = modesCrc24(frame.data.data(), 11);
    frame.data[11] = static_cast<uint8_t>(parity >> 16);
    frame.data[12] = static_cast<uint8_t>(parity >> 8);
    frame.data[13] = static_cast<uint8_t>(parity);
}

std::string wire(const ModesMessage& frame, MessageFormat format) {
    std::string out;
    StreamGenerator::appendWire(frame, format, out);
    return out;
}

// The SBS frame of a message with its check bytes spoiled.
std::string sbsWithWrongCheck(const ModesMessage& frame) {
    SbsFrameParser parser;
    for (char c : wire(frame, MessageFormat::sbs10001)) {
        parser.feed(static_cast<uint8_t>(c));
    }
    ByteBuffer out;
    // The check of the rebuilt payload is the correct one with two bits flipped, so it never
    // matches.
    const uint16_t crc = crc16(parser.payload(), static_cast<uint32_t>(parser.length()));
    appendSbsFrame(out, parser.payload(), parser.length(), static_cast<uint16_t>(crc ^ 0x0101));
    return std::string(out.begin(), out.end());
}

// An SBS message of a type that carries no frame (an acknowledgement), with a good check.
std::string sbsAcknowledgement() {
    const uint8_t payload[] = {0x20, 0x17, 0x00};
    ByteBuffer out;
    appendSbsFrame(out, payload, sizeof payload, crc16(payload, sizeof payload));
    return std::string(out.begin(), out.end());
}

std::string avrLineWithoutSemicolon(const ModesMessage& frame) {
    std::string line = wire(frame, MessageFormat::avr);
    line.erase(line.find(';'), 1);
    return line;
}

}  // namespace

SoakFeed::SoakFeed(Kind kind, uint64_t seed, unsigned number) : kind(kind), number(number), generator(seed) {
    // Values up to 6 keep number + 1 within one octal digit, 1 to 7.
    if (number > 6) {
        throw std::invalid_argument("a feeder number goes into one octal squawk digit");
    }
    decoder.setCheckReferenceDistance(false);
}

std::string SoakFeed::next(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        ModesMessage frame = generator.next();
        // Counted before use, so the first frame is number 1 and the schedules below fall on
        // multiples of their intervals.
        ++frames;
        if (frame.data.size() == 2) {
            // Squawk N000 to N777, N the feeder's number plus one: the first digit tells the feeder.
            const uint32_t squawk =
                ((number + 1) << 12) | ((frames >> 6 & 7) << 8) | ((frames >> 3 & 7) << 4) | (frames & 7);
            const uint32_t code = identityCode(squawk);
            frame.data.assign({static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)});
        }
        if (isSquitter(frame)) {
            lastSquitter = frame;
        }
        appendFrame(frame, out);
        // Hostile pieces follow frames 97, 194 and so on, but only once a squitter has been seen,
        // since lastSquitter starts with no data.
        if (frames % hostileEvery == 0 && isSquitter(lastSquitter)) {
            appendHostile(out);
        }
    }
    return out;
}

void SoakFeed::appendFrame(ModesMessage& frame, std::string& out) {
    switch (kind) {
        case Kind::beast:
            appendBeast(frame, out);
            break;
        case Kind::avr:
            appendAvr(frame, out);
            break;
        case Kind::msg:
            appendMsg(frame, out);
            break;
        case Kind::sbs:
            StreamGenerator::appendWire(frame, MessageFormat::sbs10001, out);
            break;
    }
}

void SoakFeed::appendBeast(ModesMessage& frame, std::string& out) {
    if (frames % mlatEvery == 0) {
        // The multilateration mark: timestamp bytes 1 to 5 and the signal level.
        const uint8_t mark[] = {0x00, 'M', 'L', 'A', 'T'};
        // Overwrites timestamp bytes 1 to 5 with the mark on every frame whose count is a multiple
        // of 40.
        std::copy(std::begin(mark), std::end(mark), frame.timestamp.begin() + 1);
        frame.signal = 0;
    }
    StreamGenerator::appendWire(frame, MessageFormat::beast, out);
}

void SoakFeed::appendAvr(const ModesMessage& frame, std::string& out) {
    // The variants go by frame count. Multiples of 5 take the timestamped form, 1 mod 7 goes lower
    // case, 2 mod 11 starts with ':', and 3 mod 13 loses the character before the final LF. Frame
    // 3, say, gets only that last change.
    std::string line = wire(frame, frames % 5 == 0 ? MessageFormat::avrmlat : MessageFormat::avr);
    if (frames % 7 == 1) {
        std::transform(line.begin(), line.end(), line.begin(), [](char c) { return std::tolower(c); });
    }
    // Only a line beginning with '*' is changed, so timestamped lines keep their first character.
    if (frames % 11 == 2 && line[0] == '*') {
        line[0] = ':';
    }
    if (frames % 13 == 3) {
        line.erase(line.size() - 2, 1);  // LF alone
    }
    out += line;
}

void SoakFeed::appendMsg(const ModesMessage& frame, std::string& out) {
    ModesData data;
    std::string line;
    // A frame that does not decode or gives no line adds nothing, though it is still counted in
    // frames.
    if (decoder.decode(frame.toMessage(), data) && writer.writeMessage(line, data)) {
        out += line;
    }
}

void SoakFeed::appendHostile(std::string& out) {
    const size_t piece = hostilePieces++;
    // A copy, so lastSquitter stays intact as the model for later pieces.
    ModesMessage squitter = lastSquitter;
    switch (kind) {
        case Kind::beast:
            // piece counts hostile pieces over the whole feed, so each kind recurs every fourth
            // piece (every third for sbs).
            switch (piece % 4) {
                case 0:
                    squitter.data[6] ^= 0x04;  // a bit error: the parity no longer fits
                    out += wire(squitter, MessageFormat::beast);
                    break;
                case 1:
                    // Only the first seven bytes are kept, so the first byte still says DF 17.
                    squitter.data.resize(7);  // DF 17 in a short frame
                    out += wire(squitter, MessageFormat::beast);
                    break;
                case 2: {
                    const uint32_t address = addressOutsideEveryCountry();
                    squitter.data[1] = static_cast<uint8_t>(address >> 16);
                    squitter.data[2] = static_cast<uint8_t>(address >> 8);
                    squitter.data[3] = static_cast<uint8_t>(address);
                    // With the parity recomputed, the address is the frame's only fault.
                    writeSquitterParity(squitter);
                    out += wire(squitter, MessageFormat::beast);
                    break;
                }
                default:
                    out += std::string("\x00\x55\xAA\xFF\x10\x02", 6);  // bytes between frames
                    break;
            }
            break;
        case Kind::avr:
            switch (piece % 4) {
                case 0:
                    out += "*8D4840D6;\r\n";
                    break;
                case 1:
                    out += avrLineWithoutSemicolon(squitter);
                    break;
                case 2:
                    out += "# soak: not a frame\r\n";
                    break;
                default:
                    out += "@0123;\r\n";
                    break;
            }
            break;
        case Kind::msg:
            switch (piece % 4) {
                case 0:
                    out +=
                        "MSG,3,1,1,ZZZZZZ,1,2024/01/01,00:00:00.000,2024/01/01,00:00:00.000,,12000,,,51.5,"
                        "-0.1,,,0,0,0,0\r\n";
                    break;
                case 1:
                    out += "MSG,9,0,0,F00001,0,,,,,,,,,,,,,,,,\r\n";
                    break;
                case 2:
                    out += "STA,,5,179,F00002,10103,2008/11/28,14:58:51.153,2008/11/28,14:58:51.153,RM\r\n";
                    break;
                default:
                    out += "MSG,1,0,0\r\n";
                    break;
            }
            break;
        case Kind::sbs:
            switch (piece % 3) {
                case 0:
                    out += sbsWithWrongCheck(squitter);
                    break;
                case 1:
                    out += sbsAcknowledgement();
                    break;
                default:
                    out += std::string("\x55\xAA\x00\xFF", 4);  // bytes between frames
                    break;
            }
            break;
    }
}

// The addresses of the DF 17 frames among the first 5000 the generator makes; the set keeps each
// address once.
std::set<uint32_t> aircraftAddresses(uint64_t seed) {
    StreamGenerator generator(seed);
    std::set<uint32_t> addresses;
    for (int i = 0; i < 5000; ++i) {
        const ModesMessage frame = generator.next();
        if (isSquitter(frame)) {
            addresses.insert(squitterAddress(frame));
        }
    }
    return addresses;
}

}  // namespace vantrel::test

/*
 * Checks how ModesMessage moves between wire formats: init parsing Beast, SBS, AVR,
 * AVR-with-timestamp, MSG and binary input, and the toBeast, toSbs, toAvr, toAvrMlat and toMessage
 * writers. Helper functions build unescaped Beast frames and copy each reader's unframing (Beast
 * 0x1A undoubling, SBS DLE stripping and CRC-16 check), so a written buffer can be turned back
 * into what init takes. A table of inputs fixes which lengths each format accepts and the data
 * length that results. Exact-byte cases pin the encoders' output. Round trips send pseudo-random,
 * escape-heavy frames through each writer, its reader and init, then compare the fields that
 * format carries.
 */
#include "pipeline/ModesMessage.h"

#include "core/Crc.h"
#include "tests/support/frames/HexText.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::fromHex;
using test::text;

using Bytes = std::vector<uint8_t>;
using Timestamp = std::array<uint8_t, 6>;

// Copies the characters without a terminating zero, so a text input's length is its character
// count: "avr 6" is '*', four digits and ';'.
Bytes fromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A null buffer becomes an empty vector, so a writer that refuses a message fails the byte
// comparison instead of dereferencing null.
Bytes toBytes(const SharedBuffer& buffer) {
    return buffer ? Bytes(buffer->begin(), buffer->end()) : Bytes{};
}

Bytes frameOf(const ModesMessage& message) {
    return Bytes(message.data.begin(), message.data.end());
}

// Sets the fields directly rather than through init, so encoders can be checked on formats init
// refuses, such as none or msg, while receiveTime and the flags keep their defaults.
ModesMessage makeMessage(MessageFormat format, const Bytes& data, Timestamp timestamp = {},
                         uint8_t signal = 0) {
    ModesMessage message;
    message.format = format;
    message.data.assign(data.begin(), data.end());
    message.timestamp = timestamp;
    message.signal = signal;
    return message;
}

// An unescaped Beast frame: 0x1A, type, timestamp, signal, reply.
Bytes beastFrame(char type, const Bytes& reply, Timestamp timestamp = {}, uint8_t signal = 0) {
    Bytes frame;
    // Start byte and type, six timestamp bytes, one signal byte, then the reply: 2 + 6 + 1 + 2 =
    // 11 bytes for a Mode A/C reply, 16 for a 7-byte reply and 23 for a 14-byte one, the sizes the
    // init table accepts.
    frame.reserve(2 + timestamp.size() + 1 + reply.size());
    frame.push_back(0x1A);
    frame.push_back(static_cast<uint8_t>(type));
    frame.insert(frame.end(), timestamp.begin(), timestamp.end());
    frame.push_back(signal);
    frame.insert(frame.end(), reply.begin(), reply.end());
    return frame;
}

// What the Beast reader does with a written frame: every 0x1A 0x1A after the start byte becomes one.
Bytes unescapeBeast(const Bytes& wire) {
    // The first byte is copied as is, since the start byte itself is never doubled.
    Bytes frame{wire.at(0)};
    for (size_t i = 1; i < wire.size(); ++i) {
        frame.push_back(wire[i]);
        if (wire[i] == 0x1A) {
            // A 0x1A that is the last byte, or that is followed by anything else, records a
            // failure; otherwise the pair collapses to one byte by skipping the next.
            EXPECT_LT(i + 1, wire.size());
            EXPECT_EQ(wire[i + 1], 0x1A) << "lone 0x1A at " << i;
            ++i;
        }
    }
    return frame;
}

// What the SBS reader does with a written frame: strips DLE STX ... DLE ETX, undoubles every DLE
// and checks the CRC-16 trailer. Returns the payload, or nothing when the frame is malformed.
std::optional<Bytes> unframeSbs(const Bytes& wire) {
    // Six bytes is the least a frame can be: DLE STX, DLE ETX and the two trailer bytes around an
    // empty payload.
    if (wire.size() < 6 || wire[0] != 0x10 || wire[1] != 0x02) {
        return std::nullopt;
    }
    Bytes payload;
    size_t i = 2;
    // Scans for the closing DLE ETX: a doubled DLE adds one 0x10, while a DLE before any other
    // byte, or running out of bytes before ETX, rejects the frame.
    for (;; ++i) {
        if (i + 1 >= wire.size()) {
            return std::nullopt;
        }
        if (wire[i] != 0x10) {
            payload.push_back(wire[i]);
        } else if (wire[i + 1] == 0x10) {
            payload.push_back(0x10);
            ++i;
        } else if (wire[i + 1] == 0x03) {
            i += 2;
            break;
        } else {
            return std::nullopt;
        }
    }
    // The trailer after ETX is DLE-doubled too, so 10 10 02 undoubles to 10 02.
    Bytes check;
    for (; i < wire.size(); ++i) {
        check.push_back(wire[i]);
        if (wire[i] == 0x10) {
            if (i + 1 >= wire.size() || wire[i + 1] != 0x10) {
                return std::nullopt;
            }
            ++i;
        }
    }
    // The trailer is read high byte first, so bytes 58 70 must equal a CRC-16 of 0x5870; any
    // trailer length other than two is rejected.
    if (check.size() != 2 ||
        crc16(payload.data(), static_cast<uint32_t>(payload.size())) != ((check[0] << 8) | check[1])) {
        return std::nullopt;
    }
    return payload;
}

// ---- init: accepted lengths per format ----

struct InitCase {
    const char* name;
    MessageFormat format;
    Bytes input;
    bool accepted;
    // Expected length() after init; every refused case expects 0, so a rejection also leaves no
    // data behind.
    size_t dataLength;
};

std::string hexDigits(size_t count, char digit = 'A') {
    return std::string(count, digit);
}

std::vector<InitCase> initCases() {
    const Bytes modeAc = fromHex("1A10");
    const Bytes shortFrame = fromHex("28000A00307200");
    const Bytes longFrame = fromHex("8D4840D6202CC371C32CE0576098");
    auto truncated = [](Bytes bytes) {
        bytes.pop_back();
        return bytes;
    };
    auto extended = [](Bytes bytes) {
        bytes.push_back(0x55);
        return bytes;
    };
    // The type byte, then 0x10 bytes; init gets the payload already unframed, so these count as
    // plain data. Types 1 and 5 need 1 + 1 + 3 + 14 = 19 bytes, type 7 needs 12 and type 9 needs
    // 7.
    auto sbs = [](uint8_t type, size_t count) {
        Bytes payload(count, 0x10);
        payload[0] = type;
        return payload;
    };
    // Start character, digits and ';': four digits give a 2-byte Mode A/C reply in a 6-character
    // line.
    auto avr = [](char start, size_t digits) { return fromText(start + hexDigits(digits) + ";"); };
    // '@', twelve zero timestamp digits, the reply digits and ';', so a 2-byte reply makes an
    // 18-character line.
    auto avrMlat = [](size_t digits) { return fromText("@" + hexDigits(12, '0') + hexDigits(digits) + ";"); };

    using F = MessageFormat;
    // For Beast the type byte fixes the length: one byte too many is ignored, one too few or a
    // mismatched type is refused. AVR ignores text after ';' and reads 14 bytes without one. A msg
    // line keeps all 48 characters, and an empty msg is accepted though an empty bin is not.
    return {
        {"beast type 1, 11 bytes", F::beast, beastFrame('1', modeAc), true, 2},
        {"beast type 1, 10 bytes", F::beast, truncated(beastFrame('1', modeAc)), false, 0},
        {"beast type 1, 12 bytes reads 2", F::beast, extended(beastFrame('1', modeAc)), true, 2},
        {"beast type 2, 16 bytes", F::beast, beastFrame('2', shortFrame), true, 7},
        {"beast type 2, 15 bytes", F::beast, truncated(beastFrame('2', shortFrame)), false, 0},
        {"beast type 2 with 11 bytes", F::beast, beastFrame('2', modeAc), false, 0},
        {"beast type 3, 23 bytes", F::beast, beastFrame('3', longFrame), true, 14},
        {"beast type 3, 22 bytes", F::beast, truncated(beastFrame('3', longFrame)), false, 0},
        {"beast type 4", F::beast, beastFrame('4', longFrame), false, 0},
        {"beast without start byte", F::beast,
         [&] {
             // Any first byte other than 0x1A is refused, even in front of an otherwise valid
             // frame.
             Bytes frame = beastFrame('3', longFrame);
             frame[0] = 0x1B;
             return frame;
         }(),
         false, 0},
        {"beast empty", F::beast, {}, false, 0},
        {"beast start byte only", F::beast, {0x1A}, false, 0},
        {"sbs type 1, 19 bytes", F::sbs10001, sbs(1, 19), true, 14},
        {"sbs type 5, 19 bytes", F::sbs10001, sbs(5, 19), true, 14},
        {"sbs type 5, 18 bytes", F::sbs10001, sbs(5, 18), false, 0},
        {"sbs type 7, 12 bytes", F::sbs10001, sbs(7, 12), true, 7},
        {"sbs type 7, 11 bytes", F::sbs10001, sbs(7, 11), false, 0},
        {"sbs type 9, 7 bytes", F::sbs10001, sbs(9, 7), true, 2},
        {"sbs type 9, 6 bytes", F::sbs10001, sbs(9, 6), false, 0},
        {"sbs type 3", F::sbs10001, sbs(3, 19), false, 0},
        {"sbs empty", F::sbs10001, {}, false, 0},
        {"sbs30006 is never read", F::sbs30006, sbs(5, 19), false, 0},
        {"avr 6", F::avr, avr('*', 4), true, 2},
        {"avr 5", F::avr, avr('*', 3), false, 0},
        {"avr 7", F::avr, avr('*', 5), false, 0},
        {"avr 16", F::avr, avr('*', 14), true, 7},
        {"avr 15", F::avr, avr('*', 13), false, 0},
        {"avr 17", F::avr, avr('*', 15), false, 0},
        {"avr 30", F::avr, avr('*', 28), true, 14},
        {"avr 29", F::avr, avr('*', 27), false, 0},
        {"avr 31", F::avr, avr('*', 29), false, 0},
        {"avr colon start", F::avr, avr(':', 28), true, 14},
        {"avr at-sign start", F::avr, avr('@', 28), false, 0},
        {"avr with line end", F::avr, fromText("*" + hexDigits(28) + ";\r\n"), true, 14},
        {"avr text after semicolon", F::avr, fromText("*" + hexDigits(14) + ";" + hexDigits(13)), true, 7},
        {"avr without semicolon", F::avr, fromText("*" + hexDigits(29)), true, 14},
        {"avr early semicolon", F::avr, fromText("*12;" + hexDigits(26) + ";"), false, 0},
        {"avrmlat 18", F::avrmlat, avrMlat(4), true, 2},
        {"avrmlat 17", F::avrmlat, avrMlat(3), false, 0},
        {"avrmlat 19", F::avrmlat, avrMlat(5), false, 0},
        {"avrmlat 28", F::avrmlat, avrMlat(14), true, 7},
        {"avrmlat 27", F::avrmlat, avrMlat(13), false, 0},
        {"avrmlat 29", F::avrmlat, avrMlat(15), false, 0},
        {"avrmlat 42", F::avrmlat, avrMlat(28), true, 14},
        {"avrmlat 41", F::avrmlat, avrMlat(27), false, 0},
        {"avrmlat 43", F::avrmlat, avrMlat(29), false, 0},
        {"avrmlat star start", F::avrmlat, fromText("*" + hexDigits(40) + ";"), false, 0},
        {"avrmlat semicolon short of 18", F::avrmlat, fromText("@" + hexDigits(14) + ";" + hexDigits(10)),
         false, 0},
        {"msg line", F::msg, fromText("MSG,3,,,4840D6,,,,,,,35000,,,51.5,-0.1,,,0,0,0,0"), true, 48},
        {"msg empty", F::msg, {}, true, 0},
        {"bin empty", F::bin, {}, false, 0},
        {"bin 1 byte", F::bin, {0x42}, true, 1},
        {"bin 20 bytes", F::bin, Bytes(20, 0x5A), true, 20},
        {"fatsv", F::fatsv, fromText("clock\t1"), false, 0},
        {"unknown format", static_cast<MessageFormat>(9), longFrame, false, 0},
    };
}

TEST(ModesMessageInitTest, AcceptedLengthsPerFormat) {
    for (const auto& c : initCases()) {
        SCOPED_TRACE(c.name);
        ModesMessage message;
        // Stale bytes and the synthesized flag are set first to show that init clears both,
        // whether it accepts the input or not.
        message.data.assign(3, 0xEE);  // left over from an earlier frame
        message.synthesized = true;
        // receiveTime must lie between two clock readings taken around init, so every format in
        // the table stamps the current time, even on refusal.
        uint32_t before = static_cast<uint32_t>(std::time(nullptr));
        EXPECT_EQ(message.init(c.format, c.input.data(), static_cast<uint32_t>(c.input.size())), c.accepted);
        EXPECT_EQ(message.length(), c.dataLength);
        // format takes the requested value even when the input is refused.
        EXPECT_EQ(message.format, c.format);
        EXPECT_FALSE(message.synthesized);
        EXPECT_GE(message.receiveTime, before);
        EXPECT_LE(message.receiveTime, static_cast<uint32_t>(std::time(nullptr)));
    }
}

TEST(ModesMessageInitTest, LongFrameFitsInline) {
    ModesMessage message;
    // A 14-byte long frame fits without growing data only if its capacity starts at 14 or more.
    EXPECT_GE(message.data.capacity(), 14u);
}

TEST(ModesMessageInitTest, NoneIsRefusedAndChangesNothingElse) {
    // Unlike the formats in the table, none leaves format and receiveTime as they were; only the
    // data is cleared.
    ModesMessage message = makeMessage(MessageFormat::beast, fromHex("1A10"));
    message.receiveTime = 7;
    const Bytes input = fromHex("00");
    EXPECT_FALSE(message.init(MessageFormat::none, input.data(), 1));
    EXPECT_EQ(message.length(), 0u);
    EXPECT_EQ(message.format, MessageFormat::beast);
    EXPECT_EQ(message.receiveTime, 7u);
}

TEST(ModesMessageInitTest, ReadsOnlyTheBytesGiven) {
    // Each input is copied into a buffer of exactly its size so that AddressSanitizer catches a
    // read past the end, for every prefix of every case.
    for (const auto& c : initCases()) {
        // count runs from 0 to the full size, so init sees every truncation, the empty buffer
        // included; its result is ignored, since only out-of-bounds reads matter here.
        for (size_t count = 0; count <= c.input.size(); ++count) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[count]);
            std::copy(c.input.begin(), c.input.begin() + static_cast<std::ptrdiff_t>(count), exact.get());
            ModesMessage message;
            message.init(c.format, exact.get(), static_cast<uint32_t>(count));
        }
    }
}

TEST(ModesMessageInitTest, BeastFillsTimestampSignalAndReply) {
    // The timestamp holds a raw 0x1A: init takes frames after the reader has undoubled escapes, so
    // this byte must come through as is.
    const Timestamp timestamp{0x01, 0x1A, 0x02, 0x03, 0x04, 0x05};
    const Bytes reply = fromHex("8D4840D6202CC371C32CE0576098");
    const Bytes frame = beastFrame('3', reply, timestamp, 0xC8);
    ModesMessage message;
    ASSERT_TRUE(message.init(MessageFormat::beast, frame.data(), static_cast<uint32_t>(frame.size())));
    EXPECT_EQ(message.timestamp, timestamp);
    EXPECT_EQ(message.signal, 0xC8);
    EXPECT_EQ(frameOf(message), reply);
}

TEST(ModesMessageInitTest, SbsRestoresParityAndReadsLowTimestampBytes) {
    const Bytes reply = fromHex("8D4840D6202CC371C32CE0576098");
    // On the wire the parity field has the CRC-24 of the first 11 bytes taken out.
    Bytes payload = fromHex("05FF785634");
    payload.insert(payload.end(), reply.begin(), reply.end() - 3);
    // init has to XOR the CRC-24 back in to recover the frame's parity 0x576098.
    const uint32_t parity = 0x576098 ^ modesCrc24(reply.data(), 11);
    payload.push_back(static_cast<uint8_t>(parity >> 16));
    payload.push_back(static_cast<uint8_t>(parity >> 8));
    payload.push_back(static_cast<uint8_t>(parity));
    ModesMessage message;
    ASSERT_TRUE(message.init(MessageFormat::sbs10001, payload.data(), static_cast<uint32_t>(payload.size())));
    EXPECT_EQ(frameOf(message), reply);
    EXPECT_EQ(message.timestamp, (Timestamp{0, 0, 0, 0x34, 0x56, 0x78}));
    EXPECT_EQ(message.signal, 0);

    // Written back: the same payload, spare byte 0 and type 1 for a DF17 frame.
    auto written = unframeSbs(toBytes(message.toSbs()));
    ASSERT_TRUE(written);
    // The writer picks the type from the frame rather than copying the type that was read, and
    // writes spare 0 in place of the 0xFF read.
    payload[0] = 1;
    payload[1] = 0;
    EXPECT_EQ(*written, payload);
}

TEST(ModesMessageInitTest, SbsModeAcReplyIsCarriedUnchanged) {
    // Type 9, spare 00, timestamp bytes 03 02 01, then the two reply bytes AB CD.
    const Bytes payload = fromHex("0900030201ABCD");
    ModesMessage message;
    ASSERT_TRUE(message.init(MessageFormat::sbs10001, payload.data(), 7));
    EXPECT_EQ(frameOf(message), fromHex("ABCD"));
    EXPECT_EQ(message.timestamp, (Timestamp{0, 0, 0, 1, 2, 3}));
}

TEST(ModesMessageInitTest, AvrDigitsInEitherCase) {
    const Bytes upper = fromText("*8D4840D6202CC371C32CE0576098;");
    const Bytes lower = fromText("*8d4840d6202cc371c32ce0576098;");
    // Both cases must decode to the same bytes; AVR carries no timestamp, so it stays all zero.
    ModesMessage a;
    ModesMessage b;
    ASSERT_TRUE(a.init(MessageFormat::avr, upper.data(), static_cast<uint32_t>(upper.size())));
    ASSERT_TRUE(b.init(MessageFormat::avr, lower.data(), static_cast<uint32_t>(lower.size())));
    EXPECT_EQ(frameOf(a), fromHex("8D4840D6202CC371C32CE0576098"));
    EXPECT_EQ(frameOf(b), frameOf(a));
    EXPECT_EQ(a.timestamp, Timestamp{});
}

TEST(ModesMessageInitTest, AvrMlatTimestampIsItsTwelveDigits) {
    // The first twelve digits after '@' are the six timestamp bytes, in mixed case; the writer
    // gives them back in upper case.
    const Bytes line = fromText("@00a1B2c3D4e528000A00307200;\r\n");
    ModesMessage message;
    ASSERT_TRUE(message.init(MessageFormat::avrmlat, line.data(), static_cast<uint32_t>(line.size())));
    EXPECT_EQ(message.timestamp, (Timestamp{0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5}));
    EXPECT_EQ(frameOf(message), fromHex("28000A00307200"));
    EXPECT_EQ(text(message.toAvrMlat()), "@00A1B2C3D4E528000A00307200;\r\n");
}

TEST(ModesMessageInitTest, HexToBytesTreatsForeignCharactersAsZero) {
    struct Case {
        const char* text;
        Bytes expected;
    };
    // Each pair of characters makes one byte, and a character that is not a hex digit counts as
    // zero, so "zz1g" gives 00 10. out starts as 0xEE so that an untouched byte would show, and
    // its size sets how many bytes are written.
    const Case cases[] = {
        {"00ff", {0x00, 0xFF}}, {"FFaa", {0xFF, 0xAA}}, {"09AF", {0x09, 0xAF}},
        {"zz1g", {0x00, 0x10}}, {"G:/@", {0x00, 0x00}}, {"\xff\x80", {0x00}},
    };
    for (const auto& c : cases) {
        Bytes out(c.expected.size(), 0xEE);
        hexToBytes(c.text, out.data(), static_cast<uint32_t>(out.size()));
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// ---- encoders: exact bytes ----

TEST(ModesMessageEncoderTest, BeastBytes) {
    struct Case {
        const char* name;
        ModesMessage message;
        Bytes expected;
    };
    // Every 0x1A after the start byte is doubled, in the timestamp, signal and reply alike, while
    // 0x10 is left alone. The type is '1', '2' or '3' (0x31 to 0x33), chosen by the reply length
    // and not by the message's format.
    const Case cases[] = {
        {"escapes in timestamp, signal and reply",
         makeMessage(MessageFormat::beast, fromHex("1A10"), {0x1A, 0x00, 0x10, 0x1A, 0x00, 0x01}, 0x1A),
         fromHex("1A311A1A00101A1A00011A1A1A1A10")},
        {"long frame",
         makeMessage(MessageFormat::beast, fromHex("8D4840D6202CC371C32CE0576098"),
                     {0x00, 0x00, 0x12, 0x34, 0x56, 0x78}, 0x80),
         fromHex("1A33000012345678808D4840D6202CC371C32CE0576098")},
        {"zero timestamp, Mode A/C", makeMessage(MessageFormat::avr, fromHex("0102")),
         fromHex("1A3100000000000000"
                 "0102")},
        {"zero timestamp, short", makeMessage(MessageFormat::sbs10001, fromHex("28000A00307200")),
         fromHex("1A3200000000000000"
                 "28000A00307200")},
        {"bin frame of 14", makeMessage(MessageFormat::bin, fromHex("8D4840D6202CC371C32CE0576098")),
         fromHex("1A3300000000000000"
                 "8D4840D6202CC371C32CE0576098")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toBytes(c.message.toBeast()), c.expected) << c.name;
    }
    // With a zero timestamp and no 0x1A, the written sizes equal the unescaped 11, 16 and 23 bytes
    // that init accepts.
    EXPECT_EQ(toBytes(cases[2].message.toBeast()).size(), 11u);
    EXPECT_EQ(toBytes(cases[3].message.toBeast()).size(), 16u);
    EXPECT_EQ(toBytes(cases[4].message.toBeast()).size(), 23u);
}

TEST(ModesMessageEncoderTest, AvrLines) {
    // The signal 0x1A never appears in AVR text: toAvr drops the timestamp, and toAvrMlat writes
    // it as twelve digits after '@'.
    const ModesMessage longFrame = makeMessage(MessageFormat::beast, fromHex("8D4840D6202CC371C32CE0576098"),
                                               {0x00, 0x00, 0x12, 0x34, 0x56, 0x78}, 0x1A);
    EXPECT_EQ(text(longFrame.toAvr()), "*8D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(text(longFrame.toAvrMlat()), "@0000123456788D4840D6202CC371C32CE0576098;\r\n");

    // A 3-byte frame has no Beast form but still gets AVR lines.
    const ModesMessage oddBin = makeMessage(MessageFormat::bin, fromHex("ABCDEF"));
    EXPECT_EQ(text(oddBin.toAvr()), "*ABCDEF;\r\n");
    EXPECT_EQ(text(oddBin.toAvrMlat()), "@000000000000ABCDEF;\r\n");

    // Hex digits are written in upper case: bytes 0A 1F give 0A1F.
    const ModesMessage modeAc = makeMessage(MessageFormat::sbs10001, fromHex("0a1f"));
    EXPECT_EQ(text(modeAc.toAvr()), "*0A1F;\r\n");
}

TEST(ModesMessageEncoderTest, SbsBytes) {
    // Expected frames worked out independently of the writer: type, spare 0, timestamp bytes 5, 4, 3,
    // the reply with the CRC-24 taken out of the parity field, DLE doubling, CRC-16 trailer.
    struct Case {
        const char* name;
        Bytes reply;
        Timestamp timestamp;
        Bytes expected;
    };
    // In the first case the parity field goes out as 000000 because the frame's parity equals the
    // CRC-24 of its first 11 bytes. In the second, three timestamp bytes of 0x10 become six on the
    // wire. The last two cases show a trailer byte of 0x10 doubled like any other.
    const Case cases[] = {
        {"DF17 gives type 1, timestamp 78 56 34",
         fromHex("8D4840D6202CC371C32CE0576098"),
         {0x00, 0x00, 0x12, 0x34, 0x56, 0x78},
         fromHex("10020100785634 8D4840D6202CC371C32CE0000000 10035870")},
        {"DF11 long gives type 5, DLE in timestamp",
         fromHex("5D4840D6202CC371C32CE0576098"),
         {0x00, 0x00, 0x00, 0x10, 0x10, 0x10},
         fromHex("10020500101010101010 5D4840D6202CC371C32CE05D74A0 10034E92")},
        {"short frame gives type 7",
         fromHex("28000A00307200"),
         {},
         fromHex("1002070000000028000A007C7DCE 10035850")},
        {"Mode A/C gives type 9, DLE in reply",
         fromHex("1010"),
         {0, 0, 0, 1, 2, 3},
         fromHex("100209000302011010 1010 1003 0E04")},
        {"DLE as CRC high byte",
         fromHex("0210"),
         {0, 0, 0, 0, 0, 0xAF},
         fromHex("10020900AF0000021010 1003 101002")},
        {"DLE as CRC low byte",
         fromHex("0210"),
         {0, 0, 0, 0, 0, 0xE2},
         fromHex("10020900E20000021010 1003 201010")},
    };
    for (const auto& c : cases) {
        // Every message is built as beast, so the SBS type can only come from the reply.
        ModesMessage message = makeMessage(MessageFormat::beast, c.reply, c.timestamp);
        EXPECT_EQ(toBytes(message.toSbs()), c.expected) << c.name;
    }
}

TEST(ModesMessageEncoderTest, NoBufferWithoutFrameForm) {
    struct Case {
        const char* name;
        ModesMessage message;
        bool beastAndSbs;
        bool avr;
    };
    // Beast and SBS frames need a reply of 2, 7 or 14 bytes, so a bin of 5 or 15 bytes gets only
    // AVR lines; msg text and none get no buffer at all.
    const Case cases[] = {
        {"msg line", makeMessage(MessageFormat::msg, fromText("MSG,8,,,4840D6,,,,,,,,,,,,,,,,,")), false,
         false},
        {"none", makeMessage(MessageFormat::none, fromHex("28000A00307200")), false, false},
        {"bin of 5", makeMessage(MessageFormat::bin, fromHex("0102030405")), false, true},
        {"bin of 15", makeMessage(MessageFormat::bin, Bytes(15, 0x1A)), false, true},
        {"bin of 14", makeMessage(MessageFormat::bin, Bytes(14, 0x1A)), true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message.toBeast() != nullptr, c.beastAndSbs) << c.name;
        EXPECT_EQ(c.message.toSbs() != nullptr, c.beastAndSbs) << c.name;
        EXPECT_EQ(c.message.toAvr() != nullptr, c.avr) << c.name;
        EXPECT_EQ(c.message.toAvrMlat() != nullptr, c.avr) << c.name;
    }
}

TEST(ModesMessageEncoderTest, ToMessageIsAViewOfTheFrame) {
    ModesMessage frame =
        makeMessage(MessageFormat::beast, fromHex("8D4840D6202CC371C32CE0576098"), {1, 2, 3, 4, 5, 6}, 0x33);
    frame.mlat = true;
    frame.synthesized = true;
    frame.receiveTime = 1234;
    frame.tagged = true;
    frame.tag = "north";
    Message view = frame.toMessage();
    // The view points at the message's own storage instead of copying it, so it is valid only
    // while frame lives on unchanged.
    EXPECT_EQ(view.data, frame.data.data());
    EXPECT_EQ(view.length, 14u);
    EXPECT_EQ(view.signal, 0x33);
    EXPECT_EQ(view.timestamp, frame.timestamp);
    EXPECT_FALSE(view.isText);
    EXPECT_TRUE(view.synthesized);
    EXPECT_EQ(view.receiveTime, 1234u);
    EXPECT_TRUE(view.tagged);
    ASSERT_NE(view.tag, nullptr);
    EXPECT_EQ(*view.tag, "north");
    EXPECT_TRUE(view.mlat);

    // A msg line gives a text view, unlike the binary reply above.
    EXPECT_TRUE(makeMessage(MessageFormat::msg, fromText("MSG,8")).toMessage().isText);
}

// ---- round trips: init(toX(m)) == m ----

// Frames of every length, rich in 0x1A and 0x10, with timestamps and signals that need escaping.
std::vector<ModesMessage> escapeRichMessages(MessageFormat format, size_t timestampBytes, bool withSignal) {
    std::vector<ModesMessage> messages;
    // A fixed seed makes every run test the same messages.
    std::mt19937 random(1090);
    const uint8_t special[] = {0x1A, 0x10, 0x02, 0x03, 0x00, 0xFF};
    // 40 messages each for lengths 2, 7 and 14, 120 per format.
    for (size_t length : {2, 7, 14}) {
        for (int round = 0; round < 40; ++round) {
            Bytes data(length);
            for (auto& byte : data) {
                // About half the bytes come from the special table (0x1A, DLE, STX, ETX and the
                // two extreme values) and the rest are random.
                byte = (random() % 2) ? special[random() % 6] : static_cast<uint8_t>(random());
            }
            // Rounds 0 and 1 make frames of nothing but 0x1A or 0x10, the case that doubles every
            // byte.
            if (round == 0) {
                std::fill(data.begin(), data.end(), 0x1A);
            } else if (round == 1) {
                std::fill(data.begin(), data.end(), 0x10);
            } else if (round == 2 && length == 14) {
                data[0] = 0x8D;  // DF17 goes out as SBS type 1
            }
            Timestamp timestamp{};
            // Only the low timestampBytes bytes are filled and the rest stay zero, because the
            // round trip compares whole timestamps and SBS carries just three bytes.
            for (size_t i = timestamp.size() - timestampBytes; i < timestamp.size(); ++i) {
                timestamp[i] = (random() % 2) ? special[random() % 2] : static_cast<uint8_t>(random());
            }
            // Signals are only 0x1A or 0x10, and zero for formats that carry no signal.
            uint8_t signal = withSignal ? special[random() % 2] : 0;
            messages.push_back(makeMessage(format, data, timestamp, signal));
        }
    }
    return messages;
}

// How each format's reader gets back the input that init takes from a written buffer.
std::optional<Bytes> asWritten(const Bytes& wire) {
    // Text formats go back into init exactly as they were written.
    return wire;
}
std::optional<Bytes> beastReader(const Bytes& wire) {
    return unescapeBeast(wire);
}

// Pairs one writer with the reader that undoes its framing; timestampBytes and withSignal limit
// the generated messages to what that format carries.
struct RoundTrip {
    const char* name;
    MessageFormat format;
    size_t timestampBytes;  // low timestamp bytes the format carries
    bool withSignal;
    SharedBuffer (ModesMessage::*write)() const;
    // Returns nothing for a malformed frame, which fails the round trip.
    std::optional<Bytes> (*read)(const Bytes&);
};

TEST(ModesMessageRoundTripTest, InitOfWrittenFrameGivesTheSameFrame) {
    const RoundTrip trips[] = {
        {"beast", MessageFormat::beast, 6, true, &ModesMessage::toBeast, beastReader},
        {"avr", MessageFormat::avr, 0, false, &ModesMessage::toAvr, asWritten},
        {"avr with timestamp", MessageFormat::avrmlat, 6, false, &ModesMessage::toAvrMlat, asWritten},
        {"sbs", MessageFormat::sbs10001, 3, false, &ModesMessage::toSbs, unframeSbs},
    };
    for (const auto& trip : trips) {
        for (const auto& original : escapeRichMessages(trip.format, trip.timestampBytes, trip.withSignal)) {
            SCOPED_TRACE(std::string(trip.name) + " of " + std::to_string(original.length()) + " bytes");
            // Writes the message, undoes the framing, then parses the result with init into a
            // fresh copy.
            auto input = trip.read(toBytes((original.*trip.write)()));
            ASSERT_TRUE(input);
            ModesMessage copy;
            ASSERT_TRUE(copy.init(trip.format, input->data(), static_cast<uint32_t>(input->size())));
            EXPECT_EQ(copy.format, original.format);
            EXPECT_EQ(copy.timestamp, original.timestamp);
            EXPECT_EQ(copy.signal, original.signal);
            EXPECT_EQ(frameOf(copy), frameOf(original));
        }
    }
}

}  // namespace
}  // namespace vantrel

// The SBS binary frame: the parser against a table of wire streams, and the writer read back by
// the parser.
#include "pipeline/SbsFrame.h"

#include "core/Crc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

using Bytes = std::vector<uint8_t>;

// A completed frame as the parser reports it; the defaulted == compares both payload bytes and
// CRC, so EXPECT_EQ on vectors of Frame checks each frame, the number of frames and their order.
struct Frame {
    Bytes payload;
    uint16_t crc;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& frame) {
    out << "{";
    for (uint8_t b : frame.payload) {
        // Used only to print a Frame in failure messages; std::hex stays set on the stream after
        // the call.
        out << ' ' << std::hex << int{b};
    }
    return out << " crc " << std::hex << frame.crc << "}";
}

// Every frame the parser completes in the stream, fed byte by byte.
std::vector<Frame> parseAll(const Bytes& stream, int* overflows = nullptr) {
    // A new parser for each stream, so no state carries between table rows; payload and CRC are
    // copied at the frame event, while the parser still holds that frame.
    SbsFrameParser parser;
    std::vector<Frame> frames;
    for (uint8_t b : stream) {
        switch (parser.feed(b)) {
            case SbsFrameParser::Event::frame:
                frames.push_back(
                    {Bytes(parser.payload(), parser.payload() + parser.length()), parser.receivedCrc()});
                break;
            // Overflows are counted only when the caller passes a counter; either way parsing goes
            // on with the next byte.
            case SbsFrameParser::Event::overflow:
                if (overflows != nullptr) {
                    ++*overflows;
                }
                break;
            case SbsFrameParser::Event::none:
                break;
        }
    }
    return frames;
}

Bytes written(const Bytes& payload) {
    ByteBuffer out;
    // The CRC is computed over the unescaped payload and handed to the writer, so a frame parsed
    // back should report crc16 of its own payload as its received CRC.
    appendSbsFrame(out, payload.data(), payload.size(),
                   crc16(payload.data(), static_cast<uint32_t>(payload.size())));
    return Bytes(out.begin(), out.end());
}

// A two-byte payload (neither byte 0x10) whose CRC-16 has the byte 0x10 at the given position
// (0 high, 1 low) and not at the other.
Bytes payloadWithCrcByte0x10(int position) {
    // Brute-force search over type bytes 1 to 255 and every value byte. The first pair that fits
    // is returned, and an empty result means no pair fits, which the callers assert against before
    // using the bytes.
    for (unsigned type = 1; type < 256; ++type) {
        for (unsigned value = 0; value < 256; ++value) {
            const Bytes payload{static_cast<uint8_t>(type), static_cast<uint8_t>(value)};
            if (type == 0x10 || value == 0x10) {
                continue;
            }
            const uint16_t crc = crc16(payload.data(), 2);
            const uint8_t high = static_cast<uint8_t>(crc >> 8);
            const uint8_t low = static_cast<uint8_t>(crc);
            if ((position == 0 && high == 0x10 && low != 0x10) ||
                (position == 1 && low == 0x10 && high != 0x10)) {
                return payload;
            }
        }
    }
    return {};
}

TEST(SbsFrameTest, ParserReadsTheWireStreamsOfTheTable) {
    const Bytes crcHigh = payloadWithCrcByte0x10(0);
    const Bytes crcLow = payloadWithCrcByte0x10(1);
    ASSERT_FALSE(crcHigh.empty());
    ASSERT_FALSE(crcLow.empty());
    const uint16_t crcHighValue = crc16(crcHigh.data(), 2);
    const uint16_t crcLowValue = crc16(crcLow.data(), 2);
    // Low byte of crcHigh's CRC, sent unescaped after the doubled high byte; lowHigh below is the
    // high byte of crcLow's CRC, sent before its doubled low byte.
    const uint8_t highLow = static_cast<uint8_t>(crcHighValue);
    const uint8_t lowHigh = static_cast<uint8_t>(crcLowValue >> 8);

    // Each row pairs a raw byte stream with the frames it must yield: the payload without the DLE
    // STX and DLE ETX framing, and the two CRC bytes read after DLE ETX. The table CRCs are
    // written by hand, not computed, and are compared with receivedCrc as read.
    const struct {
        const char* name;
        Bytes stream;
        std::vector<Frame> frames;
    } cases[] = {
        {"plain frame",
         {0x10, 0x02, 0x07, 0xAA, 0xBB, 0x10, 0x03, 0x12, 0x34},
         {{{0x07, 0xAA, 0xBB}, 0x1234}}},
        {"garbage before the frame is skipped",
         {0x00, 0xFF, 0x03, 0x02, 0x10, 0x02, 0x09, 0x10, 0x03, 0x00, 0x01},
         {{{0x09}, 0x0001}}},
        {"doubled 0x10 in the payload is stored once",
         {0x10, 0x02, 0x05, 0x10, 0x10, 0x20, 0x10, 0x10, 0x10, 0x03, 0xAB, 0xCD},
         {{{0x05, 0x10, 0x20, 0x10}, 0xABCD}}},
        {"CRC high byte 0x10 arrives doubled",
         {0x10, 0x02, crcHigh[0], crcHigh[1], 0x10, 0x03, 0x10, 0x10, highLow},
         {{crcHigh, crcHighValue}}},
        {"CRC low byte 0x10 arrives doubled",
         {0x10, 0x02, crcLow[0], crcLow[1], 0x10, 0x03, lowHigh, 0x10, 0x10},
         {{crcLow, crcLowValue}}},
        {"both CRC bytes 0x10", {0x10, 0x02, 0x07, 0x10, 0x03, 0x10, 0x10, 0x10, 0x10}, {{{0x07}, 0x1010}}},
        {"0x10 as the type byte aborts the frame",
         {0x10, 0x02, 0x10, 0x10, 0x03, 0x00, 0x00, 0x10, 0x02, 0x07, 0x10, 0x03, 0x00, 0x02},
         {{{0x07}, 0x0002}}},
        {"DLE followed by anything but STX leaves at once",
         {0x10, 0x07, 0x01, 0x10, 0x03, 0x00, 0x00, 0x10, 0x10, 0x02, 0x01, 0x10, 0x03, 0x00, 0x00},
         {}},
        {"bad escape in the payload drops the frame",
         {0x10, 0x02, 0x07, 0x10, 0x05, 0x10, 0x03, 0x00, 0x00, 0x10, 0x02, 0x09, 0x10, 0x03, 0x00, 0x03},
         {{{0x09}, 0x0003}}},
        {"bad escape as CRC high byte drops the frame",
         {0x10, 0x02, 0x07, 0x10, 0x03, 0x10, 0x05, 0x00, 0x10, 0x02, 0x09, 0x10, 0x03, 0x00, 0x04},
         {{{0x09}, 0x0004}}},
        {"bad escape as CRC low byte drops the frame",
         {0x10, 0x02, 0x07, 0x10, 0x03, 0x00, 0x10, 0x05, 0x10, 0x02, 0x09, 0x10, 0x03, 0x00, 0x05},
         {{{0x09}, 0x0005}}},
        {"two frames back to back",
         {0x10, 0x02, 0x07, 0x10, 0x03, 0x00, 0x01, 0x10, 0x02, 0x09, 0x10, 0x03, 0x00, 0x02},
         {{{0x07}, 0x0001}, {{0x09}, 0x0002}}},
    };
    // Each row gets its own parser through parseAll, and the row name is appended to any failure.
    for (const auto& row : cases) {
        EXPECT_EQ(parseAll(row.stream), row.frames) << row.name;
    }
}

// The payloads put 0x10 in the payload, in the CRC's high byte and in the CRC's low byte, each of
// which the writer must double for the parser to read the frame back.
TEST(SbsFrameTest, WriterDoublesEvery0x10AndTheParserReadsItBack) {
    const Bytes crcHigh = payloadWithCrcByte0x10(0);
    const std::vector<Bytes> payloads = {
        {0x07, 0x00, 0x01, 0x02, 0x03},
        {0x05, 0x10, 0x10, 0x10},
        crcHigh,
        payloadWithCrcByte0x10(1),
    };
    for (const Bytes& payload : payloads) {
        const Bytes wire = written(payload);
        const auto frames = parseAll(wire);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].payload, payload);
        EXPECT_EQ(frames[0].crc, crc16(payload.data(), static_cast<uint32_t>(payload.size())));
        // maxSbsFrameSize must cover the escaped size actually written, doubled bytes included.
        EXPECT_LE(wire.size(), maxSbsFrameSize(payload.size()));
    }
    // Exact wire bytes for a payload ending in 0x10: DLE STX, the payload with that 0x10 doubled,
    // DLE ETX, then the CRC high byte before the low byte.
    EXPECT_EQ(written({0x05, 0x10}), (Bytes{0x10, 0x02, 0x05, 0x10, 0x10, 0x10, 0x03,
                                            static_cast<uint8_t>(crc16(Bytes{0x05, 0x10}.data(), 2) >> 8),
                                            static_cast<uint8_t>(crc16(Bytes{0x05, 0x10}.data(), 2))}));
}

TEST(SbsFrameTest, AFrameSplitIntoSingleBytesAcrossCallsIsWhole) {
    const Bytes payload{0x07, 0x10, 0x55, 0x10};
    const Bytes wire = written(payload);
    SbsFrameParser parser;
    int frames = 0;
    for (uint8_t b : wire) {
        if (parser.feed(b) == SbsFrameParser::Event::frame) {
            ++frames;
        } else {
            // Every byte short of the last keeps the parser inside a frame, the opening 0x10
            // included; after the last byte it is out again.
            EXPECT_TRUE(parser.inFrame());
        }
    }
    EXPECT_EQ(frames, 1);
    EXPECT_FALSE(parser.inFrame());
}

TEST(SbsFrameTest, APayloadThatFillsTheBufferIsDroppedAndParsingStartsOver) {
    // A type byte of 0x07 plus capacity - 1 bytes of 0x55 fill the buffer with no 0x10 among them,
    // so no DLE sequence can end the frame before it overflows.
    Bytes stream{0x10, 0x02, 0x07};
    stream.reserve(SbsFrameParser::capacity + 16);
    stream.insert(stream.end(), SbsFrameParser::capacity - 1, 0x55);  // 1024 bytes held
    const Bytes next = written({0x09, 0x01, 0x02});
    // The byte that finds the buffer full is read as the first byte after the dropped frame.
    stream.insert(stream.end(), next.begin(), next.end());
    int overflows = 0;
    const auto frames = parseAll(stream, &overflows);
    // One overflow, and the frame after it is still found intact.
    EXPECT_EQ(overflows, 1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].payload, (Bytes{0x09, 0x01, 0x02}));

    // 1023 bytes still fit.
    Bytes largest(SbsFrameParser::capacity - 1, 0x44);
    largest[0] = 0x07;
    overflows = 0;
    // It is written and parsed back whole with no overflow, so a payload of capacity - 1 bytes is
    // kept, while capacity held bytes overflowed above.
    EXPECT_EQ(parseAll(written(largest), &overflows).size(), 1u);
    EXPECT_EQ(overflows, 0);
}

}  // namespace
}  // namespace vantrel

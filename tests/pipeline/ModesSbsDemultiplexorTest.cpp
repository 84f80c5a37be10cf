// The SBS binary demultiplexor: data frames written by toSbs read back, the CRC error count and
// its re-login, the SBS-3 answer, and the SBS-1 login with a test playing the receiver.
#include "pipeline/ModesSbsDemultiplexor.h"

#include "core/Crc.h"
#include "pipeline/SbsLoginSecrets.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/PipelineDoubles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::fromHex;

using Bytes = std::vector<uint8_t>;
using Secrets = SbsLoginSecrets;

// Every log line the demultiplexor writes begins with this session name, so the expected texts
// below are built from it.
const std::string sessionName = "inConnect(127.0.0.1:10001)";

// The wire frame of a plain payload, scrambled with the keys when given.
Bytes frameOf(Bytes payload, std::optional<Secrets::KeyPair> keys = std::nullopt, bool goodCrc = true) {
    // The CRC is taken over the plain payload before scrambling; receivedPayload undoes this in
    // the same order: unscramble first, then check the CRC.
    uint16_t crc = crc16(payload.data(), static_cast<uint32_t>(payload.size()));
    if (!goodCrc) {
        // Flipping one bit in each CRC byte makes the sent CRC differ from the payload's, so the
        // frame arrives whole but fails its check.
        crc ^= 0x0101;
    }
    if (keys) {
        Secrets::scramble(payload.data(), payload.size(), *keys);
    }
    ByteBuffer out;
    // The payload and CRC are wrapped as one wire frame, then copied out of the ByteBuffer.
    appendSbsFrame(out, payload.data(), payload.size(), crc);
    return Bytes(out.begin(), out.end());
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// What the receiver reads from one frame sent to it: the payload unscrambled with the keys, or
// nothing when the frame is not one whole SBS frame with a matching CRC.
std::optional<Bytes> receivedPayload(const SharedBuffer& buffer, Secrets::KeyPair keys) {
    // A fresh parser on each call, so bytes left from another buffer never join this frame.
    SbsFrameParser parser;
    for (size_t i = 0; i < buffer->size(); ++i) {
        if (parser.feed((*buffer)[i]) == SbsFrameParser::Event::frame) {
            // A frame that ends before the last byte means the buffer held more than one frame,
            // which is not one whole frame.
            if (i + 1 != buffer->size()) {
                return std::nullopt;
            }
            // Unscrambling in place before the CRC check mirrors frameOf, which took the CRC of
            // the plain payload.
            Secrets::unscramble(parser.payload(), parser.length(), keys);
            if (crc16(parser.payload(), static_cast<uint32_t>(parser.length())) != parser.receivedCrc()) {
                return std::nullopt;
            }
            return Bytes(parser.payload(), parser.payload() + parser.length());
        }
    }
    // Reached when the buffer holds no complete frame at all, for example one that was cut off.
    return std::nullopt;
}

// The plain login request that sendLogin is expected to send, copied from the template bytes.
const Bytes loginRequest(Secrets::loginTemplate.begin(), Secrets::loginTemplate.end());

// An SBS-3 login answer of the given size: serial "AB1234  ", model "SBS-3", firmware 1300,
// FPGA 2.5, UI 1.7.
Bytes sbs3Answer(size_t size = 35) {
    // Built at full length first so every field can be written, then cut to the asked size; sizes
    // 33 and 34 below probe where an answer becomes too short.
    Bytes answer(35, 0);
    answer[0] = 0x26;
    const std::string serial = "AB1234  ";
    const std::string model = "SBS-3           ";
    std::copy(serial.begin(), serial.end(), answer.begin() + 2);
    std::copy(model.begin(), model.end(), answer.begin() + 10);
    // Firmware 1300 is stored low byte first in bytes 26 and 27.
    answer[26] = 1300 & 0xFF;
    answer[27] = 1300 >> 8;
    // The FPGA and UI versions are two bytes each and are logged as major.minor with two digits,
    // so 2 and 5 appear as 2.05.
    answer[28] = 2;
    answer[29] = 5;
    answer[32] = 1;
    answer[33] = 7;
    answer.resize(size);
    return answer;
}

class ModesSbsDemultiplexorTest : public ::testing::Test {
  protected:
    // The receiver line is logged once per process, so that memory is cleared for each test;
    // otherwise an SBS-3 test running after another would see no receiver line.
    ModesSbsDemultiplexorTest() { ModesSbsDemultiplexor::forgetReceiverInfo(); }

    // Returns the demultiplexor's frame count for the chunk, which includes frames of other types
    // and frames dropped as bad.
    int feed(const Bytes& bytes) { return demux.process(bytes.data(), bytes.size()); }

    test::LogCapture log;
    test::RecordingSink sink;
    test::FakeSession session{sessionName};
    ModesSbsDemultiplexor demux{sink, session};
};

TEST_F(ModesSbsDemultiplexorTest, DataFramesWrittenByToSbsComeBackWithTheirParityRestored) {
    const struct {
        const char* frame;
        uint8_t type;
    } cases[] = {
        {"8D4840D6202CC371C32CE0576098", 1},  // DF17
        {"A0001838CA3E51F0A8000047A1E8", 5},  // DF20
        {"5D4840D6A1B2C3", 7},                // DF11
        {"1010", 9},                          // Mode A/C, every byte 0x10
        {"2010101010101010101010101010", 5},  // 0x10 in the frame and its parity
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.frame);
        sink.frames.clear();
        ModesMessage original;
        original.format = MessageFormat::beast;
        const Bytes frame = fromHex(row.frame);
        original.data.assign(frame.begin(), frame.end());
        // Only the three low timestamp bytes survive SBS, and the 0x10 among them forces the
        // writer to escape it on the wire.
        original.timestamp = {0x00, 0x00, 0x12, 0x10, 0x56, 0x78};
        const SharedBuffer wire = original.toSbs();
        ASSERT_TRUE(wire);
        // Byte 2 follows DLE STX, so it is the type toSbs chose for this kind of frame.
        ASSERT_EQ((*wire)[2], row.type);

        EXPECT_EQ(feed(Bytes(wire->begin(), wire->end())), 1);
        ASSERT_EQ(sink.frames.size(), 1u);
        const ModesMessage& read = *sink.frames[0];
        EXPECT_EQ(read.format, MessageFormat::sbs10001);
        EXPECT_EQ(Bytes(read.data.begin(), read.data.end()), frame);
        // The two high timestamp bytes come back as zero.
        EXPECT_EQ(read.timestamp, (std::array<uint8_t, 6>{0, 0, 0, 0x10, 0x56, 0x78}));
        EXPECT_FALSE(read.tagged);
        // Written again, the frame is the same on the wire.
        const SharedBuffer again = read.toSbs();
        // Writing the read frame again gives the same bytes, so the parity cleared on the wire is
        // restored exactly when the frame is read.
        EXPECT_EQ(*again, *wire);
    }
    // Data frames never make the demultiplexor send anything to the receiver.
    EXPECT_TRUE(session.sent.empty());
}

TEST_F(ModesSbsDemultiplexorTest, FramesAcrossChunksAndOtherTypesAreCountedButOnlyDataBecomeMessages) {
    const Bytes data = frameOf(concat({{0x07, 0x00, 0x01, 0x02, 0x03}, fromHex("5D4840D6A1B2C3")}));
    const Bytes typeThree = frameOf({0x03, 0x00, 0x01, 0x02, 0x03});
    const Bytes stream = concat({data, typeThree, data});
    // The cut falls three bytes into the type 3 frame, just after its DLE STX and type byte, so
    // the first chunk holds one whole data frame and one started frame.
    const size_t cut = data.size() + 3;
    EXPECT_EQ(feed(Bytes(stream.begin(), stream.begin() + cut)), 1);
    EXPECT_TRUE(demux.hasPartialFrame());
    // The rest of the type 3 frame and the second data frame make two counted frames, but the type
    // 3 one gives no message, so the sink holds only the two data frames.
    EXPECT_EQ(feed(Bytes(stream.begin() + cut, stream.end())), 2);
    EXPECT_FALSE(demux.hasPartialFrame());
    EXPECT_EQ(sink.frames.size(), 2u);

    // A data frame too short for its type is counted and dropped.
    EXPECT_EQ(feed(frameOf({0x01, 0x00, 0x01, 0x02})), 1);
    EXPECT_EQ(sink.frames.size(), 2u);
}

TEST_F(ModesSbsDemultiplexorTest, The101stCrcErrorInARowLogsAndSendsTheLoginAgain) {
    // With a baud rate set, the re-login also carries the baud frame, so three frames go out below
    // instead of two.
    demux.setBaudRate(115200);
    const Bytes bad = frameOf(concat({{0x07, 0x00, 0x01, 0x02, 0x03}, fromHex("5D4840D6A1B2C3")}), {}, false);
    const std::string tryLogin = sessionName + " SBS try login";
    // One hundred CRC errors in a row stay under the limit: nothing is logged and nothing is sent.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(feed(bad), 1);
    }
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
    EXPECT_TRUE(session.sent.empty());
    EXPECT_TRUE(sink.frames.empty());

    // The 101st error in a row triggers the re-login and its ERROR line.
    feed(bad);
    EXPECT_EQ(log.count(tryLogin), 1u);
    // Sent again as at start: the login request twice, then the baud frame.
    ASSERT_EQ(session.sent.size(), 3u);
    EXPECT_EQ(receivedPayload(session.sent[0], Secrets::loginKeys), loginRequest);
    EXPECT_EQ(receivedPayload(session.sent[1], Secrets::loginKeys), loginRequest);

    // The count starts over; a good frame in between resets it too.
    for (int i = 0; i < 99; ++i) {
        feed(bad);
    }
    // This good frame, after 99 errors, resets the run; the next 100 errors then stay quiet, which
    // shows the count did not carry over.
    feed(frameOf(concat({{0x07, 0x00, 0x01, 0x02, 0x03}, fromHex("5D4840D6A1B2C3")})));
    EXPECT_EQ(sink.frames.size(), 1u);
    for (int i = 0; i < 100; ++i) {
        feed(bad);
    }
    EXPECT_EQ(session.sent.size(), 3u);
    feed(bad);
    // Three more frames: the login request twice and the baud frame again.
    EXPECT_EQ(session.sent.size(), 6u);
    // The login goes out again, with its ERROR line as the input's line log allows.
    EXPECT_EQ(log.count(tryLogin), 2u);
}

TEST_F(ModesSbsDemultiplexorTest, LoginAtStartSendsTheRequestTwiceAndTheBaudFrameOnSerialPorts) {
    // No baud rate is set yet, so only the two login requests go out.
    demux.sendLogin();
    ASSERT_EQ(session.sent.size(), 2u);
    for (const SharedBuffer& frame : session.sent) {
        EXPECT_EQ(receivedPayload(frame, Secrets::loginKeys), loginRequest);
        // Byte 2 is read straight off the wire, right after DLE STX, with no unscrambling.
        EXPECT_EQ((*frame)[2], Secrets::loginRequestType) << "the type byte is never scrambled";
    }
    // The request is scrambled on the wire.
    EXPECT_NE(Bytes(session.sent[0]->begin() + 3, session.sent[0]->begin() + 12),
              Bytes(loginRequest.begin() + 1, loginRequest.end()));

    session.sent.clear();
    // 3000000 is 0x2DC6C0, which the baud frame carries low byte first after its two head bytes:
    // C0 C6 2D 00.
    demux.setBaudRate(3000000);
    demux.sendLogin();
    ASSERT_EQ(session.sent.size(), 3u);
    EXPECT_EQ(receivedPayload(session.sent[2], Secrets::loginKeys),
              (Bytes{Secrets::baudHead[0], Secrets::baudHead[1], 0xC0, 0xC6, 0x2D, 0x00}));
}

TEST_F(ModesSbsDemultiplexorTest, AnSbs3AnswerLogsLoginOkAndTheReceiverLineOncePerProcess) {
    Bytes answer = sbs3Answer();
    // Both bytes lie inside the model field, which starts at byte 10, and each appears as '?' in
    // the logged line.
    answer[15] = 0x07;  // a control character and a byte above ASCII inside the model field
    answer[16] = 0xE9;
    EXPECT_EQ(feed(frameOf(answer)), 1);
    EXPECT_EQ(log.texts(LOG_INFO), (std::vector<std::string>{
                                       sessionName + " SBS-3 LOGIN OK",
                                       "SBS-3?? S/N:AB1234   FW version: 1300 FPGA: 2.05 UI Version: 1.07",
                                   }));
    feed(frameOf(sbs3Answer()));
    // A second answer logs LOGIN OK again but does not repeat the receiver line, which leaves
    // three INFO lines.
    EXPECT_EQ(log.count(sessionName + " SBS-3 LOGIN OK"), 2u);
    EXPECT_EQ(log.texts(LOG_INFO).size(), 3u);
    EXPECT_TRUE(sink.frames.empty());
    EXPECT_TRUE(session.sent.empty());
}

TEST_F(ModesSbsDemultiplexorTest, AnSbs3AnswerTooShortOrWithABadCrcIsRefused) {
    // A 33-byte answer is too short, and a full answer with a bad CRC is refused as well; neither
    // logs anything.
    feed(frameOf(sbs3Answer(33)));
    feed(frameOf(sbs3Answer(), {}, false));
    EXPECT_TRUE(log.texts(LOG_INFO).empty());
    // 34 bytes is already long enough to be accepted.
    feed(frameOf(sbs3Answer(34)));
    EXPECT_EQ(log.count(sessionName + " SBS-3 LOGIN OK"), 1u);
}

// The test plays an SBS-1 receiver with the documented keys.
class Sbs1LoginTest : public ModesSbsDemultiplexorTest {
  protected:
    // These match the keys the challenge carries at bytes 2 to 5; the reply must be scrambled with
    // them.
    static constexpr Secrets::KeyPair replyKeys{0x1234, 0xBEEF};
    // These match the keys the challenge carries at bytes 10 to 13; the confirmation and every
    // later frame are scrambled with them.
    static constexpr Secrets::KeyPair sessionKeys{0x0F1E, 0x2D3C};

    // A challenge carrying the reply keys at bytes 2-5 and the session keys at 10-13 (low byte
    // first), and the reply bytes 10 to 17.
    static Bytes challenge(size_t size = 20) {
        // 0x34 0x12 0xEF 0xBE are 0x1234 and 0xBEEF low byte first; 0x1E 0x0F 0x3C 0x2D are 0x0F1E
        // and 0x2D3C.
        Bytes payload{0x27, 0x99, 0x34, 0x12, 0xEF, 0xBE, 1,    2,    3, 4,
                      0x1E, 0x0F, 0x3C, 0x2D, 0x10, 0x55, 0x66, 0x77, 8, 9};
        // Shortened challenges probe the minimum length; 17 bytes is refused.
        payload.resize(size);
        return payload;
    }
    static Bytes confirmation(size_t size = 17) {
        // Only the type byte 0x28 matters; the 0x42 filler just sets the length, and 16 bytes is
        // refused.
        Bytes payload(size, 0x42);
        payload[0] = 0x28;
        return payload;
    }
    static Bytes dataPayload() { return concat({{0x07, 0x00, 0x01, 0x02, 0x03}, fromHex("5D4840D6A1B2C3")}); }

    // Completes the SBS-1 exchange: the challenge must draw exactly one reply, then the
    // confirmation must log LOGIN OK.
    void logIn() {
        feed(frameOf(challenge(), Secrets::challengeKeys));
        ASSERT_EQ(session.sent.size(), 1u);
        feed(frameOf(confirmation(), sessionKeys));
        ASSERT_TRUE(log.contains(sessionName + " SBS-1 LOGIN OK"));
    }
};

TEST_F(Sbs1LoginTest, TheExchangeRoundTripsAndLaterFramesAreUnscrambledWithTheSessionKeys) {
    demux.sendLogin();
    ASSERT_EQ(session.sent.size(), 2u);
    ASSERT_EQ(receivedPayload(session.sent[0], Secrets::loginKeys), loginRequest);
    session.sent.clear();

    EXPECT_EQ(feed(frameOf(challenge(), Secrets::challengeKeys)), 1);
    ASSERT_EQ(session.sent.size(), 1u);
    // The reply is the two head bytes followed by challenge bytes 10 to 17, scrambled with the
    // keys taken from the challenge.
    const Bytes expectedReply{
        Secrets::replyHead[0], Secrets::replyHead[1], 0x1E, 0x0F, 0x3C, 0x2D, 0x10, 0x55, 0x66, 0x77};
    EXPECT_EQ(receivedPayload(session.sent[0], replyKeys), expectedReply);
    EXPECT_FALSE(log.contains(sessionName + " SBS-1 LOGIN OK"));

    // While the confirmation is awaited other frames are ignored.
    feed(frameOf(dataPayload()));
    EXPECT_TRUE(sink.frames.empty());

    feed(frameOf(confirmation(), sessionKeys));
    EXPECT_TRUE(log.contains(sessionName + " SBS-1 LOGIN OK"));
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());

    // Scrambled with the session keys, a data frame now unscrambles to the plain payload and gives
    // one message.
    feed(frameOf(dataPayload(), sessionKeys));
    ASSERT_EQ(sink.frames.size(), 1u);
    ModesMessage plain;
    // A message built straight from the plain payload supplies the data the demultiplexor should
    // have produced.
    plain.init(MessageFormat::sbs10001, dataPayload().data(), static_cast<uint32_t>(dataPayload().size()));
    EXPECT_EQ(sink.frames[0]->data, plain.data);
    // A plain frame no longer passes.
    feed(frameOf(dataPayload()));
    EXPECT_EQ(sink.frames.size(), 1u);
}

TEST_F(Sbs1LoginTest, AFailedStepLogsItsErrorAndReturnsToPlainFrames) {
    const struct {
        const char* name;
        std::vector<Bytes> frames;
        const char* error;
    } cases[] = {
        {"challenge with the wrong keys",
         {frameOf(challenge(), Secrets::loginKeys)},
         " SBS-1 LOGIN1 crc error"},
        {"challenge of 17 bytes",
         {frameOf(challenge(17), Secrets::challengeKeys)},
         " SBS-1 LOGIN1 incorrect message"},
        {"confirmation with the wrong keys",
         {frameOf(challenge(), Secrets::challengeKeys), frameOf(confirmation(), replyKeys)},
         " SBS-1 LOGIN2 crc error"},
        {"confirmation of 16 bytes",
         {frameOf(challenge(), Secrets::challengeKeys), frameOf(confirmation(16), sessionKeys)},
         " SBS-1 LOGIN2 incorrect message"},
    };
    // Each row gets its own log, sink, session and demultiplexor, so one row's login state and
    // errors never reach the next row.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        test::LogCapture rowLog;
        test::RecordingSink rowSink;
        test::FakeSession rowSession{sessionName};
        ModesSbsDemultiplexor rowDemux{rowSink, rowSession};
        for (const Bytes& frame : row.frames) {
            rowDemux.process(frame.data(), frame.size());
        }
        // Exactly one ERROR line for each failed step, naming the step (LOGIN1 for the challenge,
        // LOGIN2 for the confirmation) and the cause.
        EXPECT_EQ(rowLog.texts(LOG_ERROR), std::vector<std::string>{sessionName + row.error});
        EXPECT_FALSE(rowLog.contains(sessionName + " SBS-1 LOGIN OK"));
        // A plain frame getting through afterwards shows that the failure returned the
        // demultiplexor to unscrambled frames.
        const Bytes data = frameOf(dataPayload());
        rowDemux.process(data.data(), data.size());
        EXPECT_EQ(rowSink.frames.size(), 1u);
    }
}

TEST_F(Sbs1LoginTest, CrcErrorsAfterTheLoginAreCountedAndThe101stSendsTheLoginAgain) {
    logIn();
    session.sent.clear();
    // Scrambled with the session keys but with a broken CRC, so every frame fails its check after
    // unscrambling.
    const Bytes bad = frameOf(dataPayload(), sessionKeys, false);
    for (int i = 0; i < 100; ++i) {
        feed(bad);
    }
    EXPECT_TRUE(session.sent.empty());
    EXPECT_TRUE(log.texts(LOG_ERROR).empty());
    feed(bad);
    EXPECT_EQ(log.texts(LOG_ERROR), std::vector<std::string>{sessionName + " SBS try login"});
    // This fixture sets no baud rate, so the re-login is just the request twice.
    ASSERT_EQ(session.sent.size(), 2u);
    EXPECT_EQ(receivedPayload(session.sent[0], Secrets::loginKeys), loginRequest);

    // A new challenge starts the exchange over; an SBS-3 answer ends the SBS-1 login.
    session.sent.clear();
    // A fresh challenge after the re-login is answered again with one reply.
    feed(frameOf(challenge(), Secrets::challengeKeys));
    EXPECT_EQ(session.sent.size(), 1u);
    // An SBS-3 answer in the middle of the exchange drops the SBS-1 state, so the plain data frame
    // after it is accepted.
    feed(frameOf(sbs3Answer()));
    feed(frameOf(dataPayload()));
    EXPECT_EQ(sink.frames.size(), 1u);
}

TEST_F(ModesSbsDemultiplexorTest, AnOverlongFrameIsDroppedWithAnError) {
    Bytes stream{0x10, 0x02, 0x07};
    // Counting the type byte, the payload is capacity + 1 bytes, one more than the parser holds,
    // so it overflows before DLE ETX arrives.
    stream.insert(stream.end(), SbsFrameParser::capacity, 0x55);
    stream.push_back(0x10);
    stream.push_back(0x03);
    // The overlong frame is not counted.
    EXPECT_EQ(feed(stream), 0);
    EXPECT_EQ(log.texts(LOG_ERROR),
              std::vector<std::string>{sessionName + " ModesSbsDemultiplexor too big message"});
    // The parser recovers, and the next whole frame is read normally.
    EXPECT_EQ(feed(frameOf(concat({{0x07, 0x00, 0x01, 0x02, 0x03}, fromHex("5D4840D6A1B2C3")}))), 1);
    EXPECT_EQ(sink.frames.size(), 1u);
}

TEST(SbsLoginSecretsTest, UnscrambleUndoesScrambleAndTheTypeByteStaysPlain) {
    Bytes plain(40);
    for (size_t i = 0; i < plain.size(); ++i) {
        // Multiplying by 37, wrapping at 256, spreads the input over many byte values instead of a
        // run of equal bytes.
        plain[i] = static_cast<uint8_t>(i * 37 + 5);
    }
    // For each key pair the first byte stays plain, the rest change, and unscramble restores the
    // input exactly.
    for (Secrets::KeyPair keys : {Secrets::loginKeys, Secrets::challengeKeys, Secrets::KeyPair{0, 0}}) {
        Bytes bytes = plain;
        Secrets::scramble(bytes.data(), bytes.size(), keys);
        EXPECT_EQ(bytes[0], plain[0]);
        EXPECT_NE(bytes, plain);
        Secrets::unscramble(bytes.data(), bytes.size(), keys);
        EXPECT_EQ(bytes, plain);
    }
    Bytes withLogin = plain;
    Bytes withChallenge = plain;
    Secrets::scramble(withLogin.data(), withLogin.size(), Secrets::loginKeys);
    Secrets::scramble(withChallenge.data(), withChallenge.size(), Secrets::challengeKeys);
    // The same input scrambled with two different key pairs gives different bytes.
    EXPECT_NE(withLogin, withChallenge);
}

}  // namespace
}  // namespace vantrel

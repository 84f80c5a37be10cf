#include "pipeline/ServerManager.h"

#include "core/Crc.h"
#include "tests/support/HexText.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace vantrel {
namespace {

using test::fromHex;
using test::text;
using test::toHex;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t aircraft = 0x4840D6;
const char* const identification = "8D4840D6202CC371C32CE0576098";  // DF17, KLM1023

// Completes a frame given without its last three bytes: the parity field becomes the CRC of the
// rest exclusive-or the address (0 for frames that announce their address).
std::string withParity(const std::string& head, uint32_t address) {
    Bytes bytes = fromHex(head);
    const uint32_t parity = modesCrc24(bytes.data(), static_cast<uint32_t>(bytes.size())) ^ address;
    bytes.push_back(static_cast<uint8_t>(parity >> 16));
    bytes.push_back(static_cast<uint8_t>(parity >> 8));
    bytes.push_back(static_cast<uint8_t>(parity));
    return toHex(bytes);
}

std::string flipBit(std::string hex, size_t digit) {
    Bytes bytes = fromHex(hex);
    bytes[digit / 2] ^= digit % 2 ? 0x01 : 0x10;
    return toHex(bytes);
}

class RecordingOutput : public FeedOutput {
  public:
    RecordingOutput(std::string outputName, std::vector<std::string>& events)
        : name(std::move(outputName)), events(events) {}
    void start() override { events.push_back("start " + name); }
    void stop() override { events.push_back("stop " + name); }
    const std::string& getName() const override { return name; }
    bool isMlat() const override { return mlat; }
    void setMlat(bool on) { mlat = on; }
    void send(const SharedBuffer& buffer) override {
        if (throwOnSend) {
            throw std::runtime_error("send failed");
        }
        received.push_back(buffer);
    }
    bool takesSingleFrames() const override { return singleFrames; }

    // Everything received, in order, as one text.
    std::string stream() const {
        std::string all;
        for (const SharedBuffer& buffer : received) {
            all += text(buffer);
        }
        return all;
    }

    std::vector<SharedBuffer> received;
    bool throwOnSend = false;
    bool singleFrames = false;  // set before registering

  private:
    std::string name;
    bool mlat = false;
    std::vector<std::string>& events;
};

class RecordingInput : public FeedEndpoint {
  public:
    RecordingInput(std::string inputName, std::vector<std::string>& events)
        : name(std::move(inputName)), events(events) {}
    void start() override { events.push_back("start " + name); }
    void stop() override { events.push_back("stop " + name); }
    const std::string& getName() const override { return name; }

  private:
    std::string name;
    std::vector<std::string>& events;
};

struct RecordingStatistics : StatisticsSink {
    void update(const Message&, const ModesData& data) override { decoded.push_back(data.icao); }
    void countModeAc() override { ++modeAc; }
    void addOutputBytes(uint64_t count) override { outputBytes += count; }

    std::vector<uint32_t> decoded;
    int modeAc = 0;
    uint64_t outputBytes = 0;
};

struct RecordingSink : DecodedFrameSink {
    void update(const ModesData& data) override { addresses.push_back(data.icao); }
    std::vector<uint32_t> addresses;
};

// Stands in for the BaseStation text writer: one line naming the address.
struct AddressLineWriter : MsgLineWriter {
    bool writeMessage(std::string& line, const ModesData& data) override {
        char text[32];
        std::snprintf(text, sizeof text, "MSG,%06X\r\n", data.icao);
        line = text;
        return true;
    }
};

const std::vector<std::pair<std::string, MessageFormat>> outputSetup = {
    {"beast", MessageFormat::beast},       {"beastmlat", MessageFormat::beast},
    {"sbs10001", MessageFormat::sbs10001}, {"sbs30006", MessageFormat::sbs30006},
    {"avr", MessageFormat::avr},           {"avrmlat", MessageFormat::avrmlat},
    {"msg", MessageFormat::msg},           {"msgmlat", MessageFormat::msg},
    {"fatsv", MessageFormat::fatsv},
};

class ServerManagerTest : public testing::Test {
  protected:
    ServerManagerTest() {
        ModesFilterSettings settings;
        settings.adsbCount = 1;
        modesFilter.configure(settings);
        manager.setStatistics(&statistics);
        manager.setWeatherStore(&weather);
        manager.setFatsvProducer(&fatsv);
        manager.setMsgWriter(&lineWriter);
        for (const auto& [name, format] : outputSetup) {
            auto output = std::make_shared<RecordingOutput>(name, events);
            output->setMlat(name == "beastmlat" || name == "msgmlat");
            outputs[name] = output;
            manager.addOutput(format, output);
        }
    }

    ModesMessagePtr message(MessageFormat format, const Bytes& data, bool mlat = false) {
        auto m = std::make_shared<ModesMessage>();
        m->format = format;
        m->data.assign(data.begin(), data.end());
        m->mlat = mlat;
        m->timestamp = {0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
        m->signal = 0x1A;
        m->receiveTime = now;
        return m;
    }
    ModesMessagePtr frame(const std::string& hex, bool mlat = false) {
        return message(MessageFormat::beast, fromHex(hex), mlat);
    }

    // One frame as one handler: the frame, then the flush that the handler posted.
    void process(const ModesMessagePtr& m) {
        manager.processMessage(m);
        io.poll();
        io.restart();
    }

    void clearRecordings() {
        for (auto& [name, output] : outputs) {
            output->received.clear();
        }
        statistics = RecordingStatistics{};
        weather.addresses.clear();
    }

    std::set<std::string> reached() const {
        std::set<std::string> names;
        for (const auto& [name, output] : outputs) {
            if (!output->received.empty()) {
                names.insert(name);
            }
        }
        return names;
    }

    test::LogCapture log;
    std::vector<std::string> events;
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    boost::asio::io_context io;
    ModesFilter modesFilter{io};
    DuplicateFilter duplicateFilter;
    ModesDecoder decoder;
    ServerManager manager{io, modesFilter, duplicateFilter, decoder, std::chrono::milliseconds(5)};
    RecordingStatistics statistics;
    RecordingSink weather;
    RecordingSink fatsv;
    AddressLineWriter lineWriter;
    std::map<std::string, std::shared_ptr<RecordingOutput>> outputs;
};

using Names = std::set<std::string>;
const Names binaryAndAvr = {"beast", "sbs10001", "sbs30006", "avr", "avrmlat"};
const Names everyFrameOutput = {"beast", "sbs10001", "sbs30006", "avr", "avrmlat", "msg"};
const Names everyMlatOutput = {"beast", "beastmlat", "sbs10001", "sbs30006",
                               "avr",   "avrmlat",   "msg",      "msgmlat"};

TEST_F(ServerManagerTest, EveryFormatGetsItsOwnBytesOfAnAcceptedFrame) {
    process(frame(identification));

    EXPECT_EQ(reached(), everyFrameOutput);
    EXPECT_EQ(
        toHex(Bytes(outputs["beast"]->received.at(0)->begin(), outputs["beast"]->received.at(0)->end())),
        "1A3300001234567"
        "81A1A8D4840D6202CC371C32CE0576098");
    EXPECT_EQ(text(outputs["avr"]->received.at(0)), "*8D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(text(outputs["avrmlat"]->received.at(0)), "@0000123456788D4840D6202CC371C32CE0576098;\r\n");
    EXPECT_EQ(text(outputs["msg"]->received.at(0)), "MSG,4840D6\r\n");

    // SBS: type 1, spare byte, the timestamp's three low bytes least significant first, the frame
    // with its parity field cleared of the CRC, then DLE ETX and the CRC-16 of the payload.
    const Bytes payload = fromHex(
        "0100785634"
        "8D4840D6202CC371C32CE0"
        "000000");
    const uint16_t crc = crc16(payload.data(), static_cast<uint32_t>(payload.size()));
    Bytes sbs = {0x10, 0x02};
    for (const uint8_t b : payload) {
        sbs.push_back(b);
    }
    sbs.insert(sbs.end(), {0x10, 0x03});
    for (const uint8_t b : {static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}) {
        sbs.insert(sbs.end(), b == 0x10 ? 2 : 1, b);
    }
    const SharedBuffer& sbsBuffer = outputs["sbs10001"]->received.at(0);
    EXPECT_EQ(Bytes(sbsBuffer->begin(), sbsBuffer->end()), sbs);
    // sbs10001 and sbs30006 are separate formats, each with its own buffer of the same bytes.
    EXPECT_EQ(text(outputs["sbs30006"]->received.at(0)), text(sbsBuffer));
}

struct MixRow {
    const char* name;
    MessageFormat format;
    std::string frame;  // hexadecimal, or the text of a msg line
    bool mlat;
    Names reaches;
    bool decoded;
    int modeAc = 0;
    bool synthesized = false;
};

TEST_F(ServerManagerTest, FrameMixReachesTheRightOutputsAndCounters) {
    const uint32_t other = 0x3C6444;  // never tracked
    const std::vector<MixRow> rows = {
        {"DF17 identification", MessageFormat::beast, identification, false, everyFrameOutput, true},
        {"DF17 marked mlat", MessageFormat::beast, identification, true, everyMlatOutput, true},
        {"Mode A/C reply", MessageFormat::beast, "1234", false, binaryAndAvr, false, 1},
        {"DF0", MessageFormat::beast, withParity("02E19718", aircraft), false, everyFrameOutput, true},
        {"DF4", MessageFormat::beast, withParity("20001838", aircraft), false, everyFrameOutput, true},
        {"DF5", MessageFormat::beast, withParity("28000A1F", aircraft), false, everyFrameOutput, true},
        {"DF11 short", MessageFormat::beast, withParity("5D4840D6", 0), false, everyFrameOutput, true},
        {"DF11 long: gate passes, decoder refuses, still forwarded", MessageFormat::beast,
         withParity("5D4840D600000000000000", 0), false, binaryAndAvr, false},
        {"DF16", MessageFormat::beast, withParity("80E1973858B5D2E5A2AE01", aircraft), false,
         everyFrameOutput, true},
        {"DF20", MessageFormat::beast, withParity("A000183820000000000000", aircraft), false,
         everyFrameOutput, true},
        {"DF21", MessageFormat::beast, withParity("A8000A1F20000000000000", aircraft), false,
         everyFrameOutput, true},
        {"DF24: undecodable, still forwarded", MessageFormat::beast,
         withParity("C7000000000000000000AA", aircraft), false, binaryAndAvr, false},
        {"first byte 0xC8 fails the gate",
         MessageFormat::beast,
         withParity("C8000000000000000000AA", aircraft),
         false,
         {},
         false},
        {"corrupt DF17", MessageFormat::beast, flipBit(identification, 20), false, {}, false},
        {"DF17 in a short frame", MessageFormat::beast, "8D4840D6202CC3", false, {}, false},
        {"DF4 of an untracked aircraft",
         MessageFormat::beast,
         withParity("20001838", other),
         false,
         {},
         false},
        {"DF5 with a 14-byte length",
         MessageFormat::beast,
         withParity("28000A1F00000000000000", aircraft),
         false,
         {},
         false},
        {"frame synthesized from a text line", MessageFormat::bin, identification, false, binaryAndAvr, true,
         0, true},
        {"no data", MessageFormat::beast, "", false, {}, false},
        {"format none", MessageFormat::none, identification, false, {}, false},
    };

    // Track the aircraft first (one clean announced frame is enough here).
    process(frame(identification));
    for (const MixRow& row : rows) {
        SCOPED_TRACE(row.name);
        clearRecordings();
        const auto m = message(row.format, fromHex(row.frame), row.mlat);
        m->synthesized = row.synthesized;
        process(m);

        EXPECT_EQ(reached(), row.reaches);
        EXPECT_EQ(statistics.decoded.size(), row.decoded ? 1u : 0u);
        EXPECT_EQ(weather.addresses.size(), row.decoded ? 1u : 0u);
        EXPECT_EQ(statistics.modeAc, row.modeAc);

        uint64_t expectedBytes = 0;
        for (const auto& [name, format] : outputSetup) {
            const SharedBuffer expected = format == MessageFormat::msg || format == MessageFormat::fatsv
                                              ? nullptr
                                              : manager.getMessageOfType(*m, ModesData{}, format);
            if (row.reaches.empty() || !expected) {
                continue;
            }
            expectedBytes += expected->size();
            const auto& received = outputs[name]->received;
            if (!received.empty()) {
                EXPECT_EQ(text(received.at(0)), text(expected)) << name;
            }
        }
        if (row.reaches.count("msg")) {
            expectedBytes += 2 * text(outputs["msg"]->received.at(0)).size();
        }
        EXPECT_EQ(statistics.outputBytes, expectedBytes) << "every output of a format counted, mlat ones too";
        if (row.reaches.count("beastmlat")) {
            EXPECT_EQ(text(outputs["beast"]->received.at(0)), text(outputs["beastmlat"]->received.at(0)));
        }
    }
    EXPECT_TRUE(outputs["fatsv"]->received.empty());
}

TEST_F(ServerManagerTest, TextLinesGoOnlyToMsgOutputsAsTheyCame) {
    const std::string line =
        "MSG,3,1,1,4840D6,1,2021/01/05,13:43:07.045,2021/01/05,13:43:07.045,,37000,,,52.25,3.92,,,0,0,0,0";
    const auto mlatLine = "MLAT" + line.substr(3);
    for (const auto& [text_, mlat] : {std::pair{line, false}, std::pair{mlatLine, true}}) {
        clearRecordings();
        process(message(MessageFormat::msg, Bytes(text_.begin(), text_.end()), mlat));
        EXPECT_EQ(reached(), (mlat ? Names{"msg", "msgmlat"} : Names{"msg"}));
        EXPECT_EQ(text(outputs["msg"]->received.at(0)), text_ + "\r\n");
        EXPECT_TRUE(statistics.decoded.empty());
    }
}

TEST_F(ServerManagerTest, DecodedFramesGiveNoMsgLineWithoutTheTextWriter) {
    manager.setMsgWriter(nullptr);
    process(frame(identification));
    EXPECT_EQ(reached(), binaryAndAvr);
}

TEST_F(ServerManagerTest, DuplicateFilterDropsTheTwinBeforeAnyOutputOrCounter) {
    duplicateFilter.setThreshold(1);
    const uint32_t twin = aircraft ^ 1;
    process(frame(identification));
    process(frame(withParity("8D4840D7202CC371C32CE0", 0)));  // tracks the twin
    const std::string squawkOf = "28000A1F";
    process(frame(withParity(squawkOf, aircraft)));
    process(frame(withParity(squawkOf, aircraft)));
    clearRecordings();

    process(frame(withParity(squawkOf, twin)));
    EXPECT_TRUE(reached().empty());
    EXPECT_TRUE(statistics.decoded.empty());
    EXPECT_EQ(statistics.outputBytes, 0u);
    EXPECT_TRUE(weather.addresses.empty());
}

TEST_F(ServerManagerTest, KeepaliveNullFrameGoesToEveryBeastOutputEachPeriod) {
    manager.start(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (outputs["beastmlat"]->received.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(50));
    }
    const auto& beast = outputs["beast"]->received;
    ASSERT_GE(beast.size(), 3u);
    for (const auto& buffer : beast) {
        EXPECT_EQ(toHex(Bytes(buffer->begin(), buffer->end())),
                  "1A310000000000000000"
                  "00");
    }
    EXPECT_EQ(reached(), (Names{"beast", "beastmlat"}));
    EXPECT_EQ(statistics.outputBytes, 11u * (beast.size() + outputs["beastmlat"]->received.size()));

    manager.stop();
    io.restart();
    io.run_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(io.stopped()) << "the cycle ends with stop";
}

TEST_F(ServerManagerTest, NoKeepaliveWithoutTheOption) {
    manager.start(false);
    io.run_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(outputs["beast"]->received.empty());
}

TEST_F(ServerManagerTest, StartsOutputsBeforeInputsAndStopsThemOnceInTheSameOrder) {
    manager.addInput(std::make_shared<RecordingInput>("in", events));
    events.clear();
    manager.start(false);
    ASSERT_EQ(events.size(), outputSetup.size() + 1);
    EXPECT_EQ(events.back(), "start in");
    events.clear();
    manager.stop();
    manager.stop();
    ASSERT_EQ(events.size(), outputSetup.size() + 1);
    EXPECT_EQ(events.front(), "stop beast");
    EXPECT_EQ(events.back(), "stop in");
    EXPECT_EQ(manager.outputCount(MessageFormat::beast), 0u);
    EXPECT_EQ(manager.inputCount(), 0u);
}

TEST_F(ServerManagerTest, FatsvLinesAreCopiedToEveryFatsvOutputOnly) {
    auto second = std::make_shared<RecordingOutput>("fatsv2", events);
    manager.addOutput(MessageFormat::fatsv, second);
    manager.sendFatsv("clock\t1609855387\thexid\t4840D6\n");
    ASSERT_EQ(outputs["fatsv"]->received.size(), 1u);
    ASSERT_EQ(second->received.size(), 1u);
    EXPECT_EQ(text(second->received[0]), "clock\t1609855387\thexid\t4840D6\n");
    EXPECT_EQ(text(outputs["fatsv"]->received[0]), text(second->received[0]));
    EXPECT_EQ(statistics.outputBytes, 2u * 30u);
    EXPECT_EQ(reached(), Names{"fatsv"});
}

TEST_F(ServerManagerTest, AnOutputWhoseSendThrowsLosesOnlyItsOwnBlock) {
    outputs["avr"]->throwOnSend = true;
    process(frame(identification));
    EXPECT_EQ(log.count("ServerManager: avr send failed: send failed"), 1u);
    EXPECT_EQ(reached(), (Names{"beast", "sbs10001", "sbs30006", "avrmlat", "msg"}));
    outputs["avr"]->throwOnSend = false;
    clearRecordings();
    process(frame(identification));
    EXPECT_EQ(reached(), everyFrameOutput);
}

// The frames of one handler: one block per format (and one for the mlat-only outputs, with
// only the mlat frames), the frames in order; nothing is sent before the handler is done.
TEST_F(ServerManagerTest, FramesOfOneHandlerLeaveAsOneBlockPerFormatInOrder) {
    process(frame(identification));  // tracks the aircraft
    clearRecordings();
    const std::vector<std::pair<std::string, bool>> frames = {
        {identification, false},
        {withParity("28000A1F", aircraft), true},
        {withParity("20001838", aircraft), false},
        {withParity("5D4840D6", 0), true},
    };
    std::map<std::string, std::string> expected;
    for (const auto& [hex, mlat] : frames) {
        const auto m = frame(hex, mlat);
        for (const auto& [name, format] : outputSetup) {
            const bool mlatOnly = name == "beastmlat" || name == "msgmlat";
            if (format != MessageFormat::fatsv && format != MessageFormat::msg && (mlat || !mlatOnly)) {
                expected[name] += text(manager.getMessageOfType(*m, ModesData{}, format));
            }
        }
        manager.processMessage(m);
    }
    EXPECT_TRUE(reached().empty()) << "sent only once the handler is done";
    io.poll();

    EXPECT_EQ(reached(), everyMlatOutput);
    for (const auto& [name, bytes] : expected) {
        SCOPED_TRACE(name);
        ASSERT_EQ(outputs[name]->received.size(), 1u);
        EXPECT_EQ(text(outputs[name]->received[0]), bytes);
    }
    EXPECT_EQ(text(outputs["msg"]->received.at(0)),
              "MSG,4840D6\r\nMSG,4840D6\r\nMSG,4840D6\r\nMSG,4840D6\r\n");
    EXPECT_EQ(text(outputs["msgmlat"]->received.at(0)), "MSG,4840D6\r\nMSG,4840D6\r\n");
}

TEST_F(ServerManagerTest, AFullBlockLeavesAtOnceWithinTheHandler) {
    const std::string line = text(frame(identification)->toAvr());
    std::string expected;
    while (outputs["avr"]->received.empty()) {
        ASSERT_LT(expected.size(), ServerManager::blockBytes + line.size()) << "the block never left";
        manager.processMessage(frame(identification));
        expected += line;
    }
    EXPECT_GE(outputs["avr"]->received[0]->size(), ServerManager::blockBytes);
    manager.processMessage(frame(identification));
    expected += line;
    io.poll();
    ASSERT_EQ(outputs["avr"]->received.size(), 2u);
    EXPECT_EQ(outputs["avr"]->received[1]->size(), line.size()) << "the rest with the posted flush";
    EXPECT_TRUE(outputs["avr"]->stream() == expected);
}

// A UDP output sends a datagram per buffer: it gets every frame on its own, at once; the mlat
// flag still chooses its frames.
TEST_F(ServerManagerTest, OutputsThatTakeSingleFramesGetOneBufferPerFrame) {
    std::map<std::string, std::shared_ptr<RecordingOutput>> single;
    for (const auto& [name, format, mlat] : {std::tuple{"udp beast", MessageFormat::beast, false},
                                             std::tuple{"udp beastmlat", MessageFormat::beast, true},
                                             std::tuple{"udp avr", MessageFormat::avr, false}}) {
        auto output = std::make_shared<RecordingOutput>(name, events);
        output->singleFrames = true;
        output->setMlat(mlat);
        manager.addOutput(format, output);
        single[name] = output;
    }
    const std::vector<std::pair<std::string, bool>> frames = {
        {identification, false}, {withParity("5D4840D6", 0), true}, {identification, false}};
    for (const auto& [hex, mlat] : frames) {
        manager.processMessage(frame(hex, mlat));
    }
    ASSERT_EQ(single["udp beast"]->received.size(), 3u) << "at once, without waiting for the flush";
    ASSERT_EQ(single["udp beastmlat"]->received.size(), 1u);
    ASSERT_EQ(single["udp avr"]->received.size(), 3u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto m = frame(frames[i].first);
        EXPECT_EQ(text(single["udp beast"]->received[i]), text(m->toBeast()));
        EXPECT_EQ(text(single["udp avr"]->received[i]), text(m->toAvr()));
    }
    EXPECT_EQ(text(single["udp beastmlat"]->received[0]), text(frame(frames[1].first)->toBeast()));
    io.poll();
    EXPECT_EQ(single["udp beast"]->received.size(), 3u) << "no block for them";
    EXPECT_EQ(outputs["beast"]->received.size(), 1u);
}

// The keep-alive frame goes through the blocks: behind the frames pending, before the later
// ones; the mlat-only outputs and the single-frame outputs get it too.
TEST_F(ServerManagerTest, KeepaliveStaysInOrderWithTheFrames) {
    auto udp = std::make_shared<RecordingOutput>("udp beast", events);
    udp->singleFrames = true;
    manager.addOutput(MessageFormat::beast, udp);
    const std::string keepalive = text(toBuffer(std::string("\x1A\x31\0\0\0\0\0\0\0\0\0", 11)));
    const std::string first = text(frame(identification)->toBeast());
    const std::string second = text(frame(withParity("5D4840D6", 0))->toBeast());

    manager.processMessage(frame(identification));
    manager.sendKeepalive();
    manager.processMessage(frame(withParity("5D4840D6", 0)));
    io.poll();

    EXPECT_EQ(outputs["beast"]->stream(), first + keepalive + second);
    EXPECT_EQ(outputs["beastmlat"]->stream(), keepalive);
    ASSERT_EQ(udp->received.size(), 3u);
    EXPECT_EQ(text(udp->received[1]), keepalive);
    EXPECT_EQ(udp->stream(), first + keepalive + second);
}

TEST_F(ServerManagerTest, DebugDumpOnlyWhenDebugIsKept) {
    process(frame(identification));
    const auto debug = log.texts(LOG_DEBUG);
    EXPECT_NE(std::find(debug.begin(), debug.end(), "*8D4840D6202CC371C32CE0576098;"), debug.end());
    EXPECT_NE(std::find_if(debug.begin(), debug.end(),
                           [](const std::string& t) { return t.rfind("DF17 Type 4", 0) == 0; }),
              debug.end());

    Logger::setConsole(false, LOG_INFO);
    Logger::clear();
    process(frame(identification));
    process(frame("C8"));
    EXPECT_TRUE(log.texts().empty());
}

TEST_F(ServerManagerTest, GateRefusalsAndMissingFormsAreLoggedAtDebug) {
    process(frame(flipBit(identification, 3)));
    EXPECT_EQ(log.count("Wrong message"), 1u);
    const std::string line = "MSG,8,1,1,4840D6,1,,,,,,,,,,,,,,,,";
    process(message(MessageFormat::msg, Bytes(line.begin(), line.end())));
    for (const char* format : {"beast", "sbs10001", "sbs30006", "avr", "avrmlat"}) {
        EXPECT_EQ(
            log.count(std::string("ServerManager::passMessageToOutputs(): unable to get message of type ") +
                      format),
            1u);
    }
}

}  // namespace
}  // namespace vantrel

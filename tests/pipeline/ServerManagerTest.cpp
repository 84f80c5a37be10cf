/*
 * Drives ServerManager from the frame in to every consumer behind it. One received frame first
 * passes the gate (the ModesFilter, the duplicate filter and the decoder), then goes to the
 * recording outputs of every output type, the statistics, the weather store, the FATSV producer
 * and the msg line writer attached in the fixture's constructor. process() runs the flush the
 * manager posts on the io_context, so each test sees the outputs right after a frame. Further
 * tests cover per-batch hand-over to services within a chunk, pass-through of text lines,
 * keep-alive, start and stop order, and which log sinks trigger the DEBUG dump.
 */
#include "pipeline/ServerManager.h"

#include "core/Crc.h"
#include "core/Logger.h"
#include "pipeline/DecodedFrameSink.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "tests/support/frames/FrameParity.h"
#include "tests/support/frames/HexText.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/OutputDoubles.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/IoLoop.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace vantrel {
namespace {

using test::fromHex;
using test::text;
using test::toHex;

using Bytes = std::vector<uint8_t>;
using Names = std::set<std::string>;

constexpr uint32_t aircraft = 0x4840D6;
// A clean DF17 frame whose parity is complete; processing it tracks aircraft, so replies that
// carry that address only in their parity are accepted.
const char* const identification = "8D4840D6202CC371C32CE0576098";  // DF17, KLM1023

// Flips one bit of hex digit digit: an even digit toggles 0x10 of its byte, an odd digit toggles
// 0x01; e.g. digit 3 toggles bit 0x01 of byte 1.
std::string flipBit(std::string hex, size_t digit) {
    Bytes bytes = fromHex(hex);
    bytes[digit / 2] ^= digit % 2 ? 0x01 : 0x10;
    return toHex(bytes);
}

// Records each update's address and each chunk bracket in order; serves as both the weather store
// and the FATSV producer.
struct RecordingSink : DecodedFrameSink {
    void update(const ModesData& data) override { addresses.push_back(data.icao); }
    void beginChunk() override { chunkEvents.push_back("begin"); }
    void endChunk() override { chunkEvents.push_back("end"); }
    std::vector<uint32_t> addresses;
    std::vector<std::string> chunkEvents;
};

class ServerManagerTest : public testing::Test {
  protected:
    // An adsbCount of 1 lets one clean announced frame of an address track it, as the mix test
    // relies on.
    ServerManagerTest() {
        ModesFilterSettings settings;
        settings.adsbCount = 1;
        modesFilter.configure(settings);
        manager.setStatistics(&statistics);
        manager.setWeatherStore(&weather);
        manager.setFatsvProducer(&fatsv);
        manager.setMsgWriter(&lineWriter);
        // Registers one recording output of each output type with the manager; events and outputs
        // below are references into it.
        every.registerWith(manager);
    }

    ModesMessagePtr message(MessageFormat format, const Bytes& data, bool mlat = false) {
        // Each message is stamped with the fixture's now.
        return test::dispatchedFrame(format, data, mlat, now);
    }
    ModesMessagePtr frame(const std::string& hex, bool mlat = false) {
        return message(MessageFormat::beast, fromHex(hex), mlat);
    }

    // One frame as one handler: the frame, then the flush that the handler posted; whether the
    // manager took it.
    bool process(const ModesMessagePtr& m) {
        const bool taken = manager.processMessage(m);
        // poll runs the flush the manager posted; restart is required because poll leaves the
        // io_context stopped once it runs out of work, and a later poll would then run nothing.
        io.poll();
        io.restart();
        return taken;
    }

    // Clears only the recordings; the tracking held by the filters and decoder stays, so later
    // rows still find aircraft tracked.
    void clearRecordings() {
        every.clear();
        statistics = test::RecordingStatistics{};
        weather.addresses.clear();
    }

    Names reached() const { return every.reached(); }

    test::LogCapture log;
    uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    boost::asio::io_context io;
    ModesFilter modesFilter{io};
    DuplicateFilter duplicateFilter;
    ModesDecoder decoder;
    ServerManager manager{io, modesFilter, duplicateFilter, decoder, std::chrono::milliseconds(5)};
    test::RecordingStatistics statistics;
    RecordingSink weather;
    RecordingSink fatsv;
    test::AddressLineWriter lineWriter;
    test::EveryOutputType every;
    std::vector<std::string>& events = every.events;
    std::map<std::string, std::shared_ptr<test::RecordingOutput>>& outputs = every.outputs;
};

const Names& binaryAndAvr = test::EveryOutputType::binaryAndAvr;
const Names& everyFrameOutput = test::EveryOutputType::everyFrameOutput;
const Names& everyMlatOutput = test::EveryOutputType::everyMlatOutput;

// One frame of the mix: reaches lists the output names it must arrive at, decoded whether the
// statistics and weather store get it, modeAc the expected Mode A/C count, and synthesized marks a
// frame made from a text line.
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
    // Never announced by a clean frame, so its DF4 reply has nothing to match.
    const uint32_t other = 0x3C6444;  // never tracked
    const std::vector<MixRow> rows = {
        {"DF17 identification", MessageFormat::beast, identification, false, everyFrameOutput, true},
        {"DF17 marked mlat", MessageFormat::beast, identification, true, everyMlatOutput, true},
        {"Mode A/C reply", MessageFormat::beast, "1234", false, binaryAndAvr, false, 1},
        {"DF0", MessageFormat::beast, test::appendParity("02E19718", aircraft), false, everyFrameOutput,
         true},
        {"DF4", MessageFormat::beast, test::appendParity("20001838", aircraft), false, everyFrameOutput,
         true},
        {"DF5", MessageFormat::beast, test::appendParity("28000A1F", aircraft), false, everyFrameOutput,
         true},
        {"DF11 short", MessageFormat::beast, test::appendParity("5D4840D6", 0), false, everyFrameOutput,
         true},
        {"DF11 long: gate passes, decoder refuses, still forwarded", MessageFormat::beast,
         test::appendParity("5D4840D600000000000000", 0), false, binaryAndAvr, false},
        {"DF16", MessageFormat::beast, test::appendParity("80E1973858B5D2E5A2AE01", aircraft), false,
         everyFrameOutput, true},
        {"DF20", MessageFormat::beast, test::appendParity("A000183820000000000000", aircraft), false,
         everyFrameOutput, true},
        {"DF21", MessageFormat::beast, test::appendParity("A8000A1F20000000000000", aircraft), false,
         everyFrameOutput, true},
        {"DF24: undecodable, still forwarded", MessageFormat::beast,
         test::appendParity("C7000000000000000000AA", aircraft), false, binaryAndAvr, false},
        {"first byte 0xC8 fails the gate",
         MessageFormat::beast,
         test::appendParity("C8000000000000000000AA", aircraft),
         false,
         {},
         false},
        {"corrupt DF17", MessageFormat::beast, flipBit(identification, 20), false, {}, false},
        {"DF17 in a short frame", MessageFormat::beast, "8D4840D6202CC3", false, {}, false},
        {"DF4 of an untracked aircraft",
         MessageFormat::beast,
         test::appendParity("20001838", other),
         false,
         {},
         false},
        {"DF5 with a 14-byte length",
         MessageFormat::beast,
         test::appendParity("28000A1F00000000000000", aircraft),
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
        // Set after the message is built, so the flag is in place before processMessage sees it.
        m->synthesized = row.synthesized;
        const bool taken = process(m);

        EXPECT_EQ(reached(), row.reaches);
        EXPECT_EQ(taken, !row.reaches.empty()) << "a frame the outputs get is one taken, and only such";
        EXPECT_EQ(statistics.decoded.size(), row.decoded ? 1u : 0u);
        EXPECT_EQ(weather.addresses.size(), row.decoded ? 1u : 0u);
        EXPECT_EQ(statistics.modeAc, row.modeAc);

        // The expected byte count sums what getMessageOfType builds for the frame in each format,
        // for the outputs the row reaches.
        uint64_t expectedBytes = 0;
        for (const FormatInfo& type : formatTable()) {
            // Format entries without option text are not output types and are skipped.
            if (type.optionText == nullptr) {
                continue;
            }
            const std::string name = type.optionText;
            const MessageFormat format = type.format;
            // msg and fatsv bytes do not come from getMessageOfType, so no expected buffer is
            // built for them here.
            const SharedBuffer expected = format == MessageFormat::msg || format == MessageFormat::fatsv
                                              ? nullptr
                                              : manager.outputs().getMessageOfType(*m, ModesData{}, format);
            if (row.reaches.empty() || !expected) {
                continue;
            }
            expectedBytes += expected->size();
            const auto& received = outputs[name]->received;
            // Only outputs that got something are compared byte for byte; reached() has already
            // checked which ones did.
            if (!received.empty()) {
                EXPECT_EQ(text(received.at(0)), text(expected)) << name;
            }
        }
        if (row.reaches.count("msg")) {
            // The msg line comes from the line writer, so its size is taken from what the msg
            // output received and counted twice.
            expectedBytes += 2 * text(outputs["msg"]->received.at(0)).size();
        }
        EXPECT_EQ(statistics.outputBytes, expectedBytes) << "every output of a format counted, mlat ones too";
        if (row.reaches.count("beastmlat")) {
            // An mlat frame gives beastmlat the same bytes as beast.
            EXPECT_EQ(text(outputs["beast"]->received.at(0)), text(outputs["beastmlat"]->received.at(0)));
        }
    }
    EXPECT_TRUE(outputs["fatsv"]->received.empty());
}

// Within a received chunk the frames go to the outputs at once and to the weather store and the
// statistics in batches, in their order, each batch bracketed so that a service takes its lock
// once for it; the chunk's end hands over the rest. The statistics still read each frame's signal
// and input tag, though the received message is gone by then.
TEST_F(ServerManagerTest, TheServicesTakeTheFramesOfAChunkInBatches) {
    // Used through its FrameSink interface, which the Chunk guard needs.
    FrameSink& sink = manager;
    const size_t batch = ServerManager::servicesBatch;
    std::vector<uint32_t> addresses;
    std::vector<uint8_t> signals;
    std::vector<std::string> tags;
    // Feeds a DF17 identification for address aircraft + i, with signal i and a tag on odd i only,
    // and records what the services should later report.
    const auto feed = [&](size_t i) {
        const uint32_t address = aircraft + static_cast<uint32_t>(i);
        char hex[7];
        std::snprintf(hex, sizeof hex, "%06X", address);
        ModesMessagePtr m = frame(test::appendParity(std::string("8D") + hex + "202CC371C32CE0", 0));
        m->signal = static_cast<uint8_t>(i);
        m->tagged = i % 2 == 1;
        m->tag = m->tagged ? "input-" + std::to_string(i) : "";
        manager.processMessage(m);
        addresses.push_back(address);
        signals.push_back(m->signal);
        tags.push_back(m->tag);
    };
    {
        // The guard's scope is the chunk; leaving it hands the unfinished second batch to the
        // services.
        const FrameSink::Chunk chunk(sink);
        // batch - 1 decoded frames, one short of a full batch.
        for (size_t i = 0; i + 1 < batch; ++i) {
            feed(i);
        }
        EXPECT_TRUE(statistics.decoded.empty()) << "the services wait for the batch to fill";
        EXPECT_TRUE(weather.addresses.empty());
        // Though not decoded, the Mode A/C reply counts toward the batch as its last frame, so the
        // services receive one bracketed batch: batch - 1 addresses and one Mode A/C count.
        manager.processMessage(message(MessageFormat::beast, {0x20, 0x00}));  // a Mode A/C reply fills it
        const std::vector<std::string> oneBatch = {"begin", "end"};
        EXPECT_EQ(statistics.chunkEvents, oneBatch);
        EXPECT_EQ(weather.chunkEvents, oneBatch);
        EXPECT_EQ(statistics.decoded, addresses);
        EXPECT_EQ(statistics.modeAc, 1);
        // Three more frames start a second batch that does not fill, so the services still hold
        // only the first batch's batch - 1 frames.
        for (size_t i = batch - 1; i < batch + 2; ++i) {
            feed(i);
        }
        EXPECT_EQ(statistics.decoded.size(), batch - 1);
    }
    // The chunk's end handed over the three held frames as a second bracketed batch.
    const std::vector<std::string> twoBatches = {"begin", "end", "begin", "end"};
    EXPECT_EQ(statistics.chunkEvents, twoBatches);
    EXPECT_EQ(weather.chunkEvents, twoBatches);
    EXPECT_EQ(statistics.decoded, addresses);
    EXPECT_EQ(weather.addresses, addresses);
    // Signal and tag reach the statistics unchanged after batching, even though the messages have
    // been released by then.
    EXPECT_EQ(statistics.signals, signals);
    EXPECT_EQ(statistics.tags, tags);
    EXPECT_TRUE(fatsv.chunkEvents.empty()) << "the FATSV producer takes each frame as it comes";
    EXPECT_EQ(fatsv.addresses, addresses);
    // Only frames reach the outputs directly; their flush runs when the loop is polled.
    io.poll();
    EXPECT_FALSE(outputs["beast"]->received.empty());
}

// A text line of the msg format goes, with "\r\n" appended, only to msg, plus msgmlat when marked
// mlat; it is never decoded.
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

TEST_F(ServerManagerTest, DuplicateFilterDropsTheTwinBeforeAnyOutputOrCounter) {
    // The twin address differs from aircraft in its lowest bit; both are tracked, and aircraft's
    // squawk reply is sent twice before the twin's same reply.
    duplicateFilter.setThreshold(1);
    const uint32_t twin = aircraft ^ 1;
    process(frame(identification));
    process(frame(test::appendParity("8D4840D7202CC371C32CE0", 0)));  // tracks the twin
    const std::string squawkOf = "28000A1F";
    process(frame(test::appendParity(squawkOf, aircraft)));
    process(frame(test::appendParity(squawkOf, aircraft)));
    clearRecordings();

    // The twin's reply is refused before anything downstream sees it: no output, no counted byte,
    // no decode, no weather update.
    EXPECT_FALSE(process(frame(test::appendParity(squawkOf, twin))));
    EXPECT_TRUE(reached().empty());
    EXPECT_TRUE(statistics.decoded.empty());
    EXPECT_EQ(statistics.outputBytes, 0u);
    EXPECT_TRUE(weather.addresses.empty());
}

// The keep-alive cycle runs only with the option (the router's tests check what it sends).
TEST_F(ServerManagerTest, NoKeepaliveWithoutTheOption) {
    // Without the option, 30 ms of running the loop leave the beast output empty.
    manager.start(false);
    io.run_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(outputs["beast"]->received.empty());
}

TEST_F(ServerManagerTest, KeepaliveWithTheOption) {
    manager.start(true);
    // With the option, the loop runs until the beast output receives something; stop ends the
    // cycle.
    EXPECT_TRUE(test::runIoUntil(io, [&] { return !outputs["beast"]->received.empty(); }));
    manager.stop();
}

TEST_F(ServerManagerTest, StartsOutputsBeforeInputsAndStopsThemOnceInTheSameOrder) {
    // Adding the input records an event of its own, so events is cleared before start.
    manager.addInput(std::make_shared<test::RecordingInput>("in", events));
    events.clear();
    manager.start(false);
    // One start per output and then the input last.
    ASSERT_EQ(events.size(), outputs.size() + 1);
    EXPECT_EQ(events.back(), "start in");
    events.clear();
    manager.stop();
    // A second stop adds no events; afterwards the manager counts no outputs and no inputs.
    manager.stop();
    ASSERT_EQ(events.size(), outputs.size() + 1);
    EXPECT_EQ(events.front(), "stop beast");
    EXPECT_EQ(events.back(), "stop in");
    EXPECT_EQ(manager.outputCount(MessageFormat::beast), 0u);
    EXPECT_EQ(manager.inputCount(), 0u);
}

// The frame's two DEBUG lines (its AVR line and its decoded fields) are made for the console or
// the log file at DEBUG, and are then remembered for the web log as every line up to the console
// level is; a web log read at DEBUG with the console off does not ask for them.
TEST_F(ServerManagerTest, DebugDumpOnlyForTheConsoleOrTheFileAtDebug) {
    test::TempDir dir;
    // Each case sets the console on or off, a console level and a file level; dumped says whether
    // the frame's DEBUG lines must appear.
    const struct {
        const char* name;
        test::LogSinks sinks;
        bool dumped;
    } cases[] = {
        {"console at DEBUG", {true, LOG_DEBUG, 0}, true},
        {"console off, web log at DEBUG", {false, LOG_DEBUG, 0}, false},
        {"console off, file at DEBUG", {false, LOG_DEBUG, LOG_DEBUG}, true},
        {"console at INFO", {true, LOG_INFO, 0}, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.sinks.apply(dir.file("vantrel.log"));
        // Remembered log lines are dropped before each case and the log is closed after it, so the
        // cases do not see each other's lines.
        Logger::clear();
        testing::internal::CaptureStdout();
        process(frame(identification));
        const std::string printed = testing::internal::GetCapturedStdout();
        Logger::close();
        const auto debug = log.texts(LOG_DEBUG);
        // The AVR text of the identification frame: its hex between "*" and ";".
        const bool avrLine =
            std::find(debug.begin(), debug.end(), "*8D4840D6202CC371C32CE0576098;") != debug.end();
        const bool fieldsLine = std::any_of(
            debug.begin(), debug.end(), [](const std::string& t) { return t.rfind("DF17 Type 4", 0) == 0; });
        EXPECT_EQ(avrLine, row.dumped);
        EXPECT_EQ(fieldsLine, row.dumped);
        // The AVR line reaches stdout only when it is dumped and the console is on.
        EXPECT_EQ(printed.find("*8D4840D6202CC371C32CE0576098;") != std::string::npos,
                  row.dumped && row.sinks.consoleOn);
    }
}

TEST_F(ServerManagerTest, GateRefusalsAreLoggedAtDebug) {
    // With one flipped bit the frame fails the gate: it is logged once as "Wrong message" and
    // reaches no output.
    process(frame(flipBit(identification, 3)));
    EXPECT_EQ(log.count("Wrong message"), 1u);
    EXPECT_TRUE(reached().empty());
}

}  // namespace
}  // namespace vantrel

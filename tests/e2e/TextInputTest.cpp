// Text feeders: BaseStation lines and AVR lines pushed into an inServer port reach the consumers,
// the lines themselves on msg ports and the frames on beast ports.
#include "core/PeerLineLog.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/SbsMsg.h"
#include "tests/support/frames/TestFrames.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::escapeRegex;
using test::sessionLine;
using test::TcpTestClient;
using test::text;
using test::VantrelProcess;

std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& field : fields) {
        out += (out.empty() ? "" : ",") + field;
    }
    return out;
}

const std::string day = "2024/03/05";
const std::string clock = "07:08:09.123";

// One aircraft's lines of every kind, as a BaseStation feed writes them; the first one (an
// all-call reply, which announces the address) gets the aircraft accepted by the address filter.
std::vector<std::string> baseStationLines(const std::string& icao) {
    const auto msg = [&](const std::string& type, std::vector<std::string> rest) {
        std::vector<std::string> fields{"MSG", type, "0", "0", icao, "0", day, clock, day, clock};
        fields.insert(fields.end(), rest.begin(), rest.end());
        return join(fields);
    };
    return {
        msg("8", {"", "", "", "", "", "", "", "", "", "", "", "0"}),
        msg("1", {"DLH9LF", "", "", "", "", "", "", "", "", "", "", "0"}),
        msg("3", {"", "38000", "", "", "52.257202", "3.919373", "", "", "0", "0", "0", "0"}),
        msg("3", {"", "37975", "", "", "", "", "", "", "0", "-1", "0", "0"}),
        msg("4", {"", "", "420.5", "275.3", "", "", "-1088", "", "", "", "", "0"}),
        msg("5", {"", "38000", "", "", "", "", "", "", "0", "", "0", "0"}),
        msg("6", {"", "", "", "", "", "", "", "7700", "0", "-1", "0", "0"}),
        msg("7", {"", "38000", "", "", "", "", "", "", "", "", "", "0"}),
        msg("2", {"", "0", "12.0", "90.0", "52.308000", "4.764000", "", "", "", "", "", "-1"}),
        join({"MLAT", "3",      "1",     "1",   icao,  "1",       day,      clock,   day,
              clock,  "DLH9LF", "38025", "420", "275", "52.2600", "3.9100", "-1088", "7700",
              "0",    "-1",     "0",     "0",   "",    "",        ""}),
    };
}

// The Mode S frames synthesized from a line.
std::vector<ModesMessage> framesOf(const std::string& line) {
    SbsMsg msg;
    EXPECT_TRUE(msg.parse(line.data(), line.size())) << line;
    SbsMsg::FrameBytes bytes;
    const size_t written = msg.toAvr(bytes);
    EXPECT_GT(written, 0u) << line;
    const size_t size = written == 7 ? 7 : 14;
    std::vector<ModesMessage> frames;
    for (size_t at = 0; at + size <= written; at += size) {
        frames.emplace_back();
        frames.back().init(MessageFormat::bin, bytes.data() + at, static_cast<uint32_t>(size));
    }
    return frames;
}

class TextInputTest : public testing::Test {
  protected:
    const uint16_t in = test::freeTcpPort();
    const std::string inName = "inServer(" + std::to_string(in) + ")";

    // Connects a consumer to an outServer port of the format and waits until the program has it.
    void connectConsumer(VantrelProcess& vantrel, TcpTestClient& client, const std::string& format,
                         uint16_t port) {
        ASSERT_TRUE(client.connect(port));
        const std::string server = "outServer(" + format + ":" + std::to_string(port) + ")";
        ASSERT_TRUE(vantrel.waitForLine(sessionLine(server, client, "connected"))) << vantrel.output();
    }

    // The program with the inServer port and a beast output, and a consumer of that output.
    void startWithBeastConsumer(std::unique_ptr<VantrelProcess>& vantrel, TcpTestClient& consumer) {
        const uint16_t beastPort = test::freeTcpPort();
        vantrel = std::make_unique<VantrelProcess>(
            std::vector<std::string>{"--inServer", std::to_string(in), "--outServer",
                                     "beast:" + std::to_string(beastPort), "--valid-adsb", "1:2"});
        ASSERT_TRUE(vantrel->waitForLine(escapeRegex(inName + " started"))) << vantrel->output();
        connectConsumer(*vantrel, consumer, "beast", beastPort);
    }
};

// Lines that must cost themselves only: bytes outside the text alphabet, lines too short, too
// long (the tail past the cut is a good line, which must not be read), and BaseStation lines
// with a field that fails its check (each would pass through to the consumers otherwise).
std::vector<std::string> hostileLines(const std::string& icao) {
    const std::string head = "MSG,3,0,0," + icao + ",0," + day + "," + clock + "," + day + "," + clock + ",";
    return {
        "~" + head + ",38000,,,52.257202,3.919373,,,0,0,0,0",
        head +
            ",38000,,,52.25\x01"
            "7202,3.919373,,,0,0,0,0",
        head +
            ",38000,,,52.25\xC3\xA9"
            "7202,3.919373,,,0,0,0,0",
        "ab",
        std::string(256, '7') + head + ",38000,,,52.257202,3.919373,,,0,0,0,0",
        head + ",38000,,,1e309,3.919373,,,0,0,0,0",
        head + ",99999999999999999999,,,52.257202,3.919373,,,0,0,0,0",
        head + ",38000,,,51.5xyz,3.919373,,,0,0,0,0",
        head + ",0x10,,,,,,,0,0,0,0",
        "MSG,4,0,0," + icao + ",0," + day + "," + clock + "," + day + "," + clock +
            ",,,1e30,275.3,,,-1088,,,,,0",
        "MSG,6,0,0," + icao + ",0," + day + "," + clock + "," + day + "," + clock + ",,,,,,,,abcd,0,-1,0,0",
        "MSG,6,0,0," + icao + ",0," + day + "," + clock + "," + day + "," + clock + ",,,,,,,,77777,0,-1,0,0",
        "MSG,1,0,0," + icao + ",0," + day + "," + clock + "," + day + "," + clock + "," +
            std::string(60, 'K') + ",,,,,,,,,,,0",
        head + ",38000,,,,,,,2,0,0,0",
        head + ",38000,,,,,,,0,x,0,0",
    };
}

// BaseStation lines, many times over so that lines cross the reads: msg consumers get every
// line as it was sent, beast consumers the frames made from the lines and nothing else. Among
// hostile lines, the same: each of them costs itself only, the stream stays text, and the
// overlong lines give a few ERROR lines, then their count with the port's name.
TEST_F(TextInputTest, BaseStationLinesReachMsgAndBeastConsumers) {
    for (const bool hostile : {false, true}) {
        SCOPED_TRACE(hostile ? "among hostile lines" : "clean");
        const uint16_t msgPort = test::freeTcpPort(), beastPort = test::freeTcpPort();
        VantrelProcess vantrel({"--inServer", std::to_string(in), "--outServer",
                                "msg:" + std::to_string(msgPort), "--outServer",
                                "beast:" + std::to_string(beastPort), "--valid-adsb", "1:2"});
        ASSERT_TRUE(vantrel.waitForLine(escapeRegex(inName + " started"))) << vantrel.output();
        TcpTestClient msgConsumer, beastConsumer;
        connectConsumer(vantrel, msgConsumer, "msg", msgPort);
        connectConsumer(vantrel, beastConsumer, "beast", beastPort);

        std::string feed, expectedMsg, expectedBeast;
        size_t hostileSent = 0;
        for (int round = 0; round < 150; ++round) {
            for (const char* icao : {"3C6444", "4840D6"}) {
                for (const std::string& line : baseStationLines(icao)) {
                    feed += line + "\r\n";
                    expectedMsg += line + "\r\n";
                    for (const ModesMessage& frame : framesOf(line)) {
                        expectedBeast += text(frame.toBeast());
                    }
                    if (hostile && round % 10 == 1) {
                        const auto bad = hostileLines(icao);
                        feed += bad[hostileSent++ % bad.size()] + "\r\n";
                    }
                }
                feed += "\r\n";  // an empty line is skipped
            }
        }
        TcpTestClient feeder;
        ASSERT_TRUE(feeder.connect(in));
        ASSERT_TRUE(feeder.send(feed));

        const std::string gotMsg = msgConsumer.read(expectedMsg.size(), 60s);
        EXPECT_EQ(gotMsg.size(), expectedMsg.size());
        EXPECT_TRUE(gotMsg == expectedMsg);
        const std::string gotBeast = beastConsumer.read(expectedBeast.size(), 60s);
        EXPECT_EQ(gotBeast.size(), expectedBeast.size());
        EXPECT_TRUE(gotBeast == expectedBeast);

        EXPECT_TRUE(vantrel.waitForLine(sessionLine(inName, feeder, "connected")));
        // The overlong lines: a few ERROR lines in the minute, their count when the port stops.
        const std::string tooBig = inName + " 127.0.0.1:" + std::to_string(feeder.localPort()) +
                                   " ModesAsciiDemultiplexor too big string";
        const auto errorTexts = [&] {
            std::vector<std::string> errors;
            for (const auto& line : vantrel.lines()) {
                EXPECT_EQ(line.find("data stream detected"), std::string::npos) << line;
                const size_t at = line.find("  ERROR    ");
                if (at != std::string::npos) {
                    errors.push_back(line.substr(at + 11));
                }
            }
            return errors;
        };
        EXPECT_EQ(errorTexts(), hostile ? std::vector<std::string>(PeerLineLog::linesPerMinute, tooBig)
                                        : std::vector<std::string>{});
        test::expectCleanStop(vantrel);
        if (hostile) {
            const auto errors = errorTexts();
            ASSERT_EQ(errors.size(), PeerLineLog::linesPerMinute + 1);
            EXPECT_EQ(errors.back().rfind(inName + " ModesAsciiDemultiplexor too big string: " +
                                              std::to_string(hostileSent / 15 - PeerLineLog::linesPerMinute) +
                                              " more in the last ",
                                          0),
                      0u)
                << errors.back();
        }
    }
}

// The frames of the lines above sent as AVR lines of every form: "*" and ":" lines, upper and
// lower case, with CR LF or LF alone, and "@" lines with timestamps. Beast consumers get every
// frame, with its timestamp.
TEST_F(TextInputTest, AvrLinesReachBeastConsumers) {
    std::unique_ptr<VantrelProcess> program;
    TcpTestClient beastConsumer;
    ASSERT_NO_FATAL_FAILURE(startWithBeastConsumer(program, beastConsumer));
    VantrelProcess& vantrel = *program;

    std::vector<ModesMessage> frames;
    for (const std::string& line : baseStationLines("3C6444")) {
        for (ModesMessage& frame : framesOf(line)) {
            frames.push_back(std::move(frame));
        }
    }
    std::string feed, expectedBeast;
    uint64_t ticks = 0x0000AB000000;
    size_t sent = 0;
    for (int round = 0; round < 300; ++round) {
        for (ModesMessage frame : frames) {
            std::string line;
            switch (sent++ % 4) {
                case 0:
                    line = text(frame.toAvr());
                    break;
                case 1:
                    line = text(frame.toAvr());
                    line[0] = ':';
                    for (char& c : line) {
                        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    }
                    line.erase(line.size() - 2, 1);  // LF alone
                    break;
                default:
                    ++ticks;
                    for (int i = 0; i < 6; ++i) {
                        frame.timestamp[i] = static_cast<uint8_t>(ticks >> (40 - 8 * i));
                    }
                    line = text(frame.toAvrMlat());
                    break;
            }
            feed += line;
            expectedBeast += text(frame.toBeast());
        }
    }
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(feed));

    const std::string gotBeast = beastConsumer.read(expectedBeast.size(), 60s);
    EXPECT_EQ(gotBeast.size(), expectedBeast.size());
    EXPECT_TRUE(gotBeast == expectedBeast);
    test::expectCleanStop(vantrel);
}

// A peer that opens a new connection for every overlong line, or for every burst of random
// bytes, fills the log no faster than one that stays connected: the port logs a few of each
// kind of line a minute and their count when it stops; a feeder that comes afterwards is served
// as usual.
TEST_F(TextInputTest, ANewConnectionPerBadLineCannotFloodTheLog) {
    std::unique_ptr<VantrelProcess> program;
    TcpTestClient beastConsumer;
    ASSERT_NO_FATAL_FAILURE(startWithBeastConsumer(program, beastConsumer));
    VantrelProcess& vantrel = *program;
    const size_t linesBefore = vantrel.lineCount();

    const size_t connections = 200;
    std::string overlong(300, '8');  // built piecewise: g++ 12 warns falsely on "*" + std::string(...)
    overlong.insert(0, 1, '*');
    overlong += ";\n";
    std::mt19937 random(38);
    for (size_t i = 0; i < 2 * connections; ++i) {
        std::string bytes = overlong;
        if (i >= connections) {
            bytes.assign(4096, '\0');
            for (char& byte : bytes) {
                byte = static_cast<char>(random());
            }
        }
        TcpTestClient attacker;
        ASSERT_TRUE(attacker.connect(in));
        attacker.send(bytes);  // the program may already have closed a stream it cannot read
    }
    const ModesMessage frame = framesOf(baseStationLines("3C6444")[1]).front();
    TcpTestClient feeder;
    ASSERT_TRUE(feeder.connect(in));
    ASSERT_TRUE(feeder.send(text(frame.toAvr())));
    // Random bytes hold frames of their own (Mode A/C ones have no check): the feeder's comes after.
    const std::string expected = text(frame.toBeast());
    const auto arrived = [&](const std::string& got) { return got.find(expected) != std::string::npos; };
    EXPECT_TRUE(arrived(beastConsumer.readUntil(arrived, 30s)));

    test::expectCleanStop(vantrel);
    const auto lines = vantrel.lines();
    size_t tooBig = 0, detected = 0, bytes = 0;
    for (size_t i = linesBefore; i < lines.size(); ++i) {
        bytes += lines[i].size() + 1;
        tooBig += lines[i].find(" 127.0.0.1:") != std::string::npos &&
                  lines[i].find("ModesAsciiDemultiplexor too big string") != std::string::npos;
        detected += lines[i].find("data stream detected") != std::string::npos;
    }
    EXPECT_EQ(tooBig, PeerLineLog::linesPerMinute) << vantrel.output();
    EXPECT_LE(detected, PeerLineLog::linesPerMinute) << vantrel.output();
    EXPECT_LT(bytes, 100'000u);
    EXPECT_TRUE(vantrel.waitForLine(escapeRegex(inName + " ModesAsciiDemultiplexor too big string: ") +
                                    "[0-9]+ more in the last [0-9]+ seconds$"))
        << vantrel.output();
}

}  // namespace
}  // namespace vantrel

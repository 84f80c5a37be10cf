// fuzz_seed_corpus DIR: writes the seed corpus of every fuzz target into DIR/<target>/, made by the
// project's own producers: the stream generator's frames, the encoders of every wire format, the
// BaseStation text writer's lines and the coverage file's writer. The same build always writes
// the same seeds.
#include "core/Crc.h"
#include "core/Logger.h"
#include "http/Gzip.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/SbsFrame.h"
#include "pipeline/SbsLoginSecrets.h"
#include "pipeline/SbsMsgWriter.h"
#include "stats/PolarDistancesDumper.h"
#include "tools/support/StreamGenerator.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vantrel;
using tools::StreamGenerator;

namespace fs = std::filesystem;

constexpr uint8_t resetStep = 0xFF;  // the stream targets' detection reset

class SeedWriter {
  public:
    explicit SeedWriter(fs::path root) : root(std::move(root)) {}

    void write(const std::string& target, const std::string& bytes) {
        const fs::path dir = root / target;
        fs::create_directories(dir);
        const fs::path file = dir / ("seed-" + std::to_string(++counts[target]));
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

  private:
    fs::path root;
    std::map<std::string, int> counts;
};

void appendBuffer(std::string& out, const SharedBuffer& buffer) {
    if (buffer) {
        out.append(buffer->begin(), buffer->end());
    }
}

// The stream targets read their steps from the back: chunk sizes (a byte c feeds c + 1 bytes) in
// turn, a detection reset after every fourth chunk, and last of all the setup byte.
std::string withSteps(std::string stream, std::initializer_list<uint8_t> chunkSteps, uint8_t setup) {
    std::vector<uint8_t> steps;
    size_t covered = 0;
    for (size_t i = 0; covered < stream.size(); ++i) {
        const uint8_t step = chunkSteps.begin()[i % chunkSteps.size()];
        steps.push_back(step);
        covered += size_t{step} + 1;
        if (i % 4 == 3) {
            steps.push_back(resetStep);
        }
    }
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        stream.push_back(static_cast<char>(*it));
    }
    stream.push_back(static_cast<char>(setup));
    return stream;
}

// The message with a DF 18 first byte (control field 2: a multilateration result) and its parity
// made again; other frames are returned as they are.
ModesMessage asMlatResult(ModesMessage message) {
    if (message.length() == 14 && (message.data[0] >> 3) == 17) {
        message.data[0] = 0x92;
        const uint32_t parity = modesCrc24(message.data.data(), 11);
        message.data[11] = static_cast<uint8_t>(parity >> 16);
        message.data[12] = static_cast<uint8_t>(parity >> 8);
        message.data[13] = static_cast<uint8_t>(parity);
    }
    return message;
}

// BaseStation lines ("MSG" and "MLAT", with "\r\n") that the text writer makes of generated frames.
std::vector<std::string> writerLines(size_t frames) {
    StreamGenerator generator(5);
    ModesDecoder decoder;
    SbsMsgWriter writer(
        [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); });
    std::vector<std::string> lines;
    ModesData decoded;
    std::string line;
    for (size_t i = 0; i < frames; ++i) {
        ModesMessage message = generator.next();
        if (i % 3 == 2) {
            message = asMlatResult(message);
        }
        Message view = message.toMessage();
        view.receiveTime = 1700000000 + static_cast<uint32_t>(i);
        if (decoder.decode(view, decoded) && writer.writeMessage(line, decoded)) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string withoutLineEnd(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ';')) {
        line.pop_back();
    }
    return line;
}

// The SBS payload (type, spare, timestamp, reply without the CRC) inside an encoded SBS frame.
std::string sbsPayload(const SharedBuffer& frame) {
    SbsFrameParser parser;
    for (const uint8_t byte : *frame) {
        if (parser.feed(byte) == SbsFrameParser::Event::frame) {
            break;
        }
    }
    return std::string(parser.payload(), parser.payload() + parser.length());
}

// An SBS frame of the plain payload, scrambled with the keys when given, the CRC-16 that of the
// plain payload.
std::string loginFrame(std::vector<uint8_t> payload, std::optional<SbsLoginSecrets::KeyPair> keys) {
    const uint16_t crc = crc16(payload.data(), static_cast<uint32_t>(payload.size()));
    if (keys) {
        SbsLoginSecrets::scramble(payload.data(), payload.size(), *keys);
    }
    ByteBuffer frame;
    appendSbsFrame(frame, payload.data(), payload.size(), crc);
    return std::string(frame.begin(), frame.end());
}

// An SBS-3 login answer: serial, model, firmware, FPGA and UI versions.
std::vector<uint8_t> sbs3Answer() {
    using Answer = SbsLoginSecrets::Answer;
    std::vector<uint8_t> answer(Answer::size, 0);
    answer[0] = SbsLoginSecrets::loginAnswerType;
    const std::string serial = "FZ0001  ";
    const std::string model = "SBS-3           ";
    std::copy(serial.begin(), serial.end(), answer.begin() + Answer::serialOffset);
    std::copy(model.begin(), model.end(), answer.begin() + Answer::modelOffset);
    answer[Answer::firmwareOffset] = 0x14;
    answer[Answer::fpgaOffset] = 2;
    answer[Answer::uiOffset] = 1;
    return answer;
}

// A key pair as the SBS-1 challenge carries it: two 16-bit values, low byte first.
void putKeys(std::vector<uint8_t>& payload, size_t at, SbsLoginSecrets::KeyPair keys) {
    payload[at] = static_cast<uint8_t>(keys.first);
    payload[at + 1] = static_cast<uint8_t>(keys.first >> 8);
    payload[at + 2] = static_cast<uint8_t>(keys.second);
    payload[at + 3] = static_cast<uint8_t>(keys.second >> 8);
}

void writeStreamSeeds(SeedWriter& out) {
    StreamGenerator beast(1);
    out.write("fuzz_decoder_beast",
              withSteps(beast.stream(40, MessageFormat::beast), {0x3F, 0x07, 0xFE, 0x00}, 0));
    out.write("fuzz_decoder_beast", withSteps(beast.stream(40, MessageFormat::beast), {0x0A, 0x15}, 1));
    // A text line, then Beast: the detection moves from text to binary.
    out.write(
        "fuzz_decoder_beast",
        withSteps("*8D4840D6202CC371C32CE0576098;\r\n" + beast.stream(20, MessageFormat::beast), {0x1F}, 0));

    StreamGenerator text(2);
    out.write("fuzz_decoder_text", withSteps(text.stream(30, MessageFormat::avr), {0x3F, 0x04, 0xFE}, 0));
    out.write("fuzz_decoder_text", withSteps(text.stream(30, MessageFormat::avrmlat), {0x11, 0x80}, 1));
    std::string lines;
    for (const std::string& line : writerLines(60)) {
        lines += line;
    }
    out.write("fuzz_decoder_text", withSteps(lines, {0xFE, 0x21}, 0));

    // SBS binary: plain data frames; the SBS-3 login answer, then data frames; the SBS-1 challenge
    // and confirmation, then data frames scrambled with the session keys.
    StreamGenerator sbs(3);
    std::string plain;
    for (int i = 0; i < 30; ++i) {
        appendBuffer(plain, sbs.next().toSbs());
    }
    out.write("fuzz_decoder_sbs", withSteps(plain, {0x3F, 0x02, 0xFE}, 0));

    std::string sbs3 = loginFrame(sbs3Answer(), std::nullopt);
    for (int i = 0; i < 10; ++i) {
        appendBuffer(sbs3, sbs.next().toSbs());
    }
    out.write("fuzz_decoder_sbs", withSteps(sbs3, {0x07, 0x30}, 2));  // a serial port

    const SbsLoginSecrets::KeyPair replyKeys{0x1234, 0x5678};
    const SbsLoginSecrets::KeyPair sessionKeys{0x9ABC, 0xDEF0};
    std::vector<uint8_t> challenge(18, 0);
    challenge[0] = SbsLoginSecrets::challengeType;
    putKeys(challenge, 2, replyKeys);
    putKeys(challenge, 10, sessionKeys);
    challenge[14] = 0x10;  // an escaped byte among the bytes the reply echoes
    std::vector<uint8_t> confirmation(17, 0);
    confirmation[0] = SbsLoginSecrets::confirmationType;
    std::string sbs1 =
        loginFrame(challenge, SbsLoginSecrets::challengeKeys) + loginFrame(confirmation, sessionKeys);
    for (int i = 0; i < 10; ++i) {
        const std::string payload = sbsPayload(sbs.next().toSbs());
        sbs1 += loginFrame(std::vector<uint8_t>(payload.begin(), payload.end()), sessionKeys);
    }
    out.write("fuzz_decoder_sbs", withSteps(sbs1, {0x0C, 0x40, 0x01}, 0));
}

void writeMessageSeeds(SeedWriter& out) {
    for (const std::string& line : writerLines(40)) {
        out.write("fuzz_sbs_msg", withoutLineEnd(line));
    }

    const auto seed = [](MessageFormat format, const std::string& bytes) {
        return std::string(1, static_cast<char>(format)) + bytes;
    };
    StreamGenerator generator(4);
    for (int i = 0; i < 6; ++i) {
        const ModesMessage message = generator.next();
        std::string beastFrame{static_cast<char>(0x1A), static_cast<char>(message.length() == 2   ? '1'
                                                                          : message.length() == 7 ? '2'
                                                                                                  : '3')};
        beastFrame.append(message.timestamp.begin(), message.timestamp.end());
        beastFrame.push_back(static_cast<char>(message.signal));
        beastFrame.append(message.data.begin(), message.data.end());
        out.write("fuzz_modes_message", seed(MessageFormat::beast, beastFrame));
        std::string avr;
        appendBuffer(avr, message.toAvr());
        out.write("fuzz_modes_message", seed(MessageFormat::avr, withoutLineEnd(avr) + ";"));
        std::string avrMlat;
        appendBuffer(avrMlat, message.toAvrMlat());
        out.write("fuzz_modes_message", seed(MessageFormat::avrmlat, withoutLineEnd(avrMlat) + ";"));
        out.write("fuzz_modes_message", seed(MessageFormat::sbs10001, sbsPayload(message.toSbs())));
        out.write("fuzz_modes_message",
                  seed(MessageFormat::bin, std::string(message.data.begin(), message.data.end())));
    }
    const std::vector<std::string> lines = writerLines(6);
    for (const std::string& line : lines) {
        out.write("fuzz_modes_message", seed(MessageFormat::msg, withoutLineEnd(line)));
    }
}

void writeDecoderSeeds(SeedWriter& out) {
    // Setup: no location, a fixed one (51.5, -0.5 as the target scales them), the estimate.
    const std::string setups[] = {std::string(1, '\0'), std::string("\x01\x33\x80\xFF\xC0", 5),
                                  std::string(1, '\x02')};
    uint64_t seed = 10;
    for (const std::string& setup : setups) {
        StreamGenerator generator(seed++, 4);
        std::string input = setup;
        for (int i = 0; i < 60; ++i) {
            ModesMessage message = generator.next();
            if (i % 7 == 6) {
                message = asMlatResult(message);
            }
            const uint8_t lengthBits = message.length() == 2 ? 0 : message.length() == 7 ? 1 : 2;
            const uint8_t seconds = static_cast<uint8_t>(i % 3);
            input.push_back(static_cast<char>(lengthBits | (seconds << 3)));
            input.append(message.data.begin(), message.data.end());
        }
        out.write("fuzz_modes_decoder", input);
    }
}

void writeCommandLineSeeds(SeedWriter& out) {
    const std::initializer_list<std::initializer_list<const char*>> commandLines = {
        {"--inServer", "30004", "--outServer", "beast:30005", "--outServer", "avr:30002", "--outServer",
         "msg:30003"},
        {"--inConnect", "127.0.0.1:30005", "--inConnectId", "127.0.0.1:30006:north", "--inServerId",
         "30010:south", "--outServer", "sbs10001:10001", "--outServer", "fatsv:10002", "--keep"},
        {"--inSerial", "/dev/ttyUSB0:921600:hardware", "--inServerUdp", "30100", "--outConnectUdp",
         "avrmlat:127.0.0.1:30101", "--outConnect", "beastmlat:localhost:30102", "--outConnectId",
         "127.0.0.1:30103:name:51.5:-0.1:TEXT:1090"},
        {"--location",
         "51.5:-0.12",
         "--add-reference-point",
         "52.0:0.5:Tower",
         "--add-points",
         "50:1:A",
         "49:2",
         "--valid-adsb",
         "2:10",
         "--valid-modes",
         "0:5",
         "--filter-expire",
         "30",
         "--filter-dup",
         "2",
         "--filter-nocountry",
         "--log-level",
         "5",
         "--localtime",
         "--metric",
         "--flight-expire-time",
         "600"},
        {"--web",
         "8080",
         "--web-auth",
         "user:secret",
         "--quorvex",
         "30200:table:station",
         "--db",
         "base.sqb",
         "--frdb",
         "routes.sqb",
         "--silhouettes",
         "sil/",
         "--pictures",
         "pic/",
         "--google-key",
         "key",
         "--disable-web-log",
         "--log-noconsole",
         "--log-file",
         "vantrel.log"},
        {"--help"},
    };
    for (const auto& commandLine : commandLines) {
        std::string input;
        for (const char* argument : commandLine) {
            if (!input.empty()) {
                input.push_back('\0');
            }
            input += argument;
        }
        out.write("fuzz_command_line", input);
    }
}

// The first byte picks the server: 0 without credentials, 1 with them.
void writeHttpSeeds(SeedWriter& out) {
    const std::string json = R"({"req":"ver","data":{"statsType":"ver"}})";
    const std::string post = "POST /json HTTP/1.1\r\nHost: h\r\nAccept-Encoding: gzip\r\nContent-Length: " +
                             std::to_string(json.size()) + "\r\n\r\n" + json;
    const std::string echo = R"({"req":"echo","data":{"a":[1,2,{"b":"x"}]}})";
    const std::string seeds[] = {
        std::string(1, '\0') + "GET / HTTP/1.1\r\nHost: h\r\n\r\n",
        std::string(1, '\0') + post +
            "HEAD /js/app.js HTTP/1.1\r\nIf-None-Match: 0.6\r\n\r\nGET /x HTTP/1.0\r\n\r\n",
        std::string(1, '\0') +
            "POST /json HTTP/1.1\r\nTransfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n" +
            "8\r\n{\"req\":\"\r\n5\r\necho\"\r\n1\r\n}\r\n0\r\n\r\n",
        std::string(1, '\0') + "POST /json HTTP/1.1\r\nContent-Length: " + std::to_string(echo.size()) +
            "\r\n\r\n" + echo,
        std::string(1, '\1') +
            "GET /index.html?a=%41 HTTP/1.1\r\nAuthorization: Basic YWRtaW46cHc=\r\n"
            "If-Modified-Since: Tue, 05 Jan 2021 10:00:00 GMT\r\n\r\n",
        std::string(1, '\1') + "GET / HTTP/1.1\r\nAuthorization: Basic YWRt*W46\r\n\r\n",
        // Sent in pieces of 5 and 1 bytes: a pipelined pair, and a chunked body.
        std::string(1, 5 << 1) + post + post,
        std::string(1, 1 << 1) + "POST /json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" +
            "8\r\n{\"req\":\"\r\n5\r\necho\"\r\n1\r\n}\r\n0\r\n\r\n",
        // A body behind a coding the server does not read (refused), and an HTTP/1.0 client of a
        // reply completed later (a plain body, ended by the close).
        std::string(1, '\0') + "POST /json HTTP/1.1\r\nTransfer-Encoding: xchunked, chunked\r\n\r\n" +
            "GET / HTTP/1.1\r\n\r\n",
        std::string(1, '\0') + "POST /json HTTP/1.0\r\nContent-Length: " + std::to_string(echo.size()) +
            "\r\n\r\n" + echo,
    };
    for (const std::string& seed : seeds) {
        out.write("fuzz_http_request", seed);
    }
}

// The first byte says how the connection ends (3: cleanly), the second the size of the pieces.
void writeHttpResponseSeeds(SeedWriter& out) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    const std::string metar = gzip("2024/03/05 10:20\nEGLL 051020Z 24012KT 9999 FEW040 08/03 Q1021\n");
    const std::string seeds[] = {
        "\x03\x07" + ok + "Content-Length: 13\r\n\r\n{\"photos\":[]}",
        "\x03\xff" + ok + "\r\nEGLL 051020Z 24012KT 9999 FEW040 08/03 Q1021",
        "\x01\x10" + ok + "Content-Encoding: gzip\r\n\r\n" + gzip("{\"name\":\"Heathrow\"}"),
        std::string("\x03\x00", 2) + "HTTP/1.0 301 Moved Permanently\r\nLocation: https://elsewhere/\r\n\r\n",
        std::string("\x00\x03", 2) + ok +
            "x-twice: 1\r\nX-Twice: 2\r\nno colon\r\nContent-Length: 4\r\n\r\nabcdef",
        // Text answers (bit 2), one of them compressed with its length given.
        "\x07\x20" + ok + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(metar.size()) +
            "\r\n\r\n" + metar,
        "\x07\x40" + ok + "\r\nKJFK 051051Z 31015G25KT 10SM FEW250 M02/M17 A3012\n\rRMK AO2\b",
        "\x03\x40" + ok + "\r\n" +
            R"({"status":200,"data":[{"image":"https:\/\/x\/1.jpg","photographer":"A. B\u00e9"}]})",
    };
    for (const std::string& seed : seeds) {
        out.write("fuzz_http_response", seed);
    }
}

// Files as the program writes them: never heard, and heard in a few directions.
void writePolarDistancesSeeds(SeedWriter& out) {
    PolarDistances distances;
    out.write("fuzz_polar_distances", PolarDistancesDumper::toText(distances));
    distances.raise(0, 123.4567f, 51.912345f, -1.204567f);
    distances.raise(90, 0.25f, 50.0f, 8.000001f);
    distances.raise(359, 349.99f, -33.865143f, 151.2099f);
    out.write("fuzz_polar_distances", PolarDistancesDumper::toText(distances));
}

// JSON bodies as the browser and the outside services send them, and what the guard refuses.
void writeJsonBodySeeds(SeedWriter& out) {
    const std::string seeds[] = {
        R"({"req":"getStats","data":{"statsType":"flights","id":"12","tid":3,"icao":"4CA1F2"}})",
        R"({"req":"api","data":{"api":"notam","q":"EGLL","offset":"0"}})",
        R"([1,-2.5e3,true,null,"a\"b\\c\/\u00e9\n",{"":[]},{}])",
        std::string(70, '[') + std::string(70, ']'),
        R"({"a":"[[[[[[[[","b":{"c":[{"d":"\"]"}]}})",
    };
    for (const std::string& seed : seeds) {
        out.write("fuzz_json_body", seed);
    }
}

// Trees in the writer target's instructions: 0 child, 1 element, 2 data, 3 back; texts are a
// length byte and the bytes.
void writeJsonWriterSeeds(SeedWriter& out) {
    auto text = [](const std::string& bytes) {
        return std::string(1, static_cast<char>(bytes.size())) + bytes;
    };
    auto child = [&text](const std::string& key) { return std::string(1, '\0') + text(key); };
    auto value = [&text](const std::string& bytes) { return std::string(1, '\2') + text(bytes); };
    const std::string element(1, '\1');
    const std::string back(1, '\3');
    out.write("fuzz_json_writer", child("status") + value("OK") + back + child("stats") + child("epoch") +
                                      value("1234") + back + child("flights") + element + child("I") +
                                      value("4CA1F2"));
    out.write("fuzz_json_writer", child("data") + value("line\nfeed\r\b\f\t/\"\\ \xc3\xa9") + back +
                                      child("n") + value("-0.25") + back + child("t") + value("true") + back +
                                      child("e") + element + back + element);
    out.write("fuzz_json_writer", value("root data") + child("k"));
}

// Bitmaps of both depths, and a header that claims more rows than it holds.
void writeBmpSeeds(SeedWriter& out) {
    auto bitmap = [](uint32_t width, uint32_t height, uint16_t bits, size_t dropped) {
        const uint32_t stride = (width * (bits / 8) + 3) / 4 * 4;
        std::string file(54 + stride * height, '\0');
        auto put = [&file](size_t at, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) {
                file[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
            }
        };
        file[0] = 'B';
        file[1] = 'M';
        put(2, static_cast<uint32_t>(file.size()), 4);
        put(10, 54, 4);
        put(14, 40, 4);
        put(18, width, 4);
        put(22, height, 4);
        put(26, 1, 2);
        put(28, bits, 2);
        for (size_t i = 54; i < file.size(); ++i) {
            file[i] = static_cast<char>(i * 7);
        }
        file.resize(file.size() - dropped);
        return file;
    };
    out.write("fuzz_bmp_to_png", bitmap(3, 2, 24, 0));
    out.write("fuzz_bmp_to_png", bitmap(4, 3, 32, 0));
    out.write("fuzz_bmp_to_png", bitmap(5, 4, 24, 3));
}

// Aircraft rows: per column a length byte (top bit: NULL) and the bytes.
void writeAircraftInfoSeeds(SeedWriter& out) {
    const char* fields[] = {"Netherlands", "Netherlands",
                            "PH-BXA",      "Boeing",
                            "B738",        "737-8K2",
                            "29595",       "737",
                            "Boeing 737",  "L2J",
                            "2",           "Private",
                            "KLM",         "79010",
                            "2000",        "note\nwith \"quotes\" and \xc3\xa9",
                            "tag",         "https://example.net/x?a=1&b=2",
                            "KLM"};
    std::string row;
    for (const char* field : fields) {
        row += static_cast<char>(std::string(field).size());
        row += field;
    }
    out.write("fuzz_aircraft_info_json", row);
    out.write("fuzz_aircraft_info_json", std::string("\x80\x00\x06PH-BXA\x80\x03\x00\xff\x01", 14));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seed_corpus DIR\n");
        return 1;
    }
    Logger::setConsole(false, LOG_ERROR);
    SeedWriter out(argv[1]);
    writeStreamSeeds(out);
    writeMessageSeeds(out);
    writeDecoderSeeds(out);
    writeCommandLineSeeds(out);
    writeHttpSeeds(out);
    writeHttpResponseSeeds(out);
    writePolarDistancesSeeds(out);
    writeJsonBodySeeds(out);
    writeJsonWriterSeeds(out);
    writeBmpSeeds(out);
    writeAircraftInfoSeeds(out);
    return 0;
}

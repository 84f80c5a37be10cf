// bench_sky_replies: what the services answer on a recorded sky, for showing that a change to
// the services' message path leaves their answers as they were. Feeds the sky generator's frames
// (seed 2024; the same every run) through the decoder, the weather store and the statistics (which
// hand them on to the aircraft table) with a clock that follows the frames' sky time, and every
// 30 seconds of sky time writes to one file what the browser and the weather table client would
// read at that moment: the flights view since 0 and since the last one (with the track of one
// aircraft), the tracks view, the counters, df, chart and polarDistances statistics, the track
// chart of two aircraft, and every row of the weather table. Run it on two builds and compare the
// files (cmp): they are byte-identical when the services compute and send the same.
//
//   bench_sky_replies --out FILE [--aircraft N] [--seconds N] [--record FILE]
//
// --record also writes the sky's frames as a Beast stream (with their timestamps), for feeding
// the real program (bench_mixer --traffic sky makes the same frames itself).
#include "bench/TableAroundReceiver.h"
#include "bench/TrafficMix.h"
#include "core/Logger.h"
#include "http/JsonTinyWriter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ReceiverLocation.h"
#include "stats/Stats.h"
#include "tools/support/SkyGenerator.h"
#include "tools/support/StreamGenerator.h"
#include "tracking/AirInfoQueue.h"
#include "weather/MeteoStore.h"
#include "web/CommandGetStats.h"

#include <boost/asio/io_context.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vantrel {
namespace {

using boost::property_tree::ptree;
using tools::SkyGenerator;

constexpr uint32_t dumpEvery = 30;  // seconds of sky time

class SkyReplies {
  public:
    SkyReplies(const std::string& distancesFile, std::ofstream& out) : out_(out) {
        StatsSettings settings;
        settings.hasReceiverLocation = true;
        settings.receiverLatitude = SkyGenerator::defaultLatitude;
        settings.receiverLongitude = SkyGenerator::defaultLongitude;
        settings.distancesFile = distancesFile;
        settings.clock = [this] { return now_; };
        settings.utcOffset = 0;
        stats_ = std::make_unique<Stats>(io_, settings, bench::tableAroundReceiver(settings, queue_));
        GetStatsSettings commandSettings;
        commandSettings.referencePoint = MapPoint{"", static_cast<float>(settings.receiverLatitude),
                                                  static_cast<float>(settings.receiverLongitude)};
        command_ = std::make_unique<CommandGetStats>(*stats_, commandSettings);
    }

    // One frame received at the given time.
    void feed(ModesMessage& message, uint32_t time) {
        now_ = time;
        message.receiveTime = time;
        message.receiverLocation = &location_;
        const Message frame = message.toMessage();
        data_.clear();
        if (decoder_.decode(frame, data_)) {
            meteo_.update(data_);
            stats_->update(frame, data_);
            if (firstAircraft_ == 0) {
                firstAircraft_ = data_.icao;
            }
            lastAircraft_ = data_.icao;
        } else if (frame.length == 2) {
            stats_->countModeAc();
        }
    }

    // Writes every view as of the current time.
    void dump() {
        section("flights since 0");
        text(R"({"req":"getStats","data":{"statsType":"flights","id":0}})");
        section("flights since the last");
        const std::string since = std::to_string(lastEpoch_);
        const std::string flights = text(R"({"req":"getStats","data":{"statsType":"flights","id":)" + since +
                                         R"(,"icao":")" + hex(firstAircraft_) + R"(","tid":0}})");
        if (const size_t at = flights.find("\"epoch\":"); at != std::string::npos) {
            lastEpoch_ = std::strtoull(flights.c_str() + at + 8, nullptr, 10);
        }
        section("tracks");
        text(R"({"req":"getStats","data":{"statsType":"tracks"}})");
        for (const char* type : {"counters", "df", "chart", "polarDistances"}) {
            section(type);
            tree(std::string(R"({"req":"getStats","data":{"statsType":")") + type + "\"}}");
        }
        for (const uint32_t icao : {firstAircraft_, lastAircraft_}) {
            section("track " + hex(icao));
            tree(R"({"req":"getStats","data":{"statsType":"track","icao":")" + hex(icao) + "\"}}");
        }
        section("weather table");
        const MeteoStore::Snapshot snapshot = meteo_.snapshot([this] { return now_; });
        std::string rows;
        for (const AircraftMeteo& record : snapshot.records) {
            record.writeTableRow(snapshot.now, "ST1", rows);
        }
        out_ << rows;
    }

    void finish() { stats_->stop(); }

  private:
    static std::string hex(uint32_t icao) {
        char text[8];
        std::snprintf(text, sizeof text, "%06X", icao);
        return text;
    }
    static ptree request(const std::string& json) {
        ptree tree;
        std::istringstream in(json);
        boost::property_tree::read_json(in, tree);
        return tree;
    }
    void section(const std::string& name) { out_ << "== " << now_ << " " << name << "\n"; }
    std::string text(const std::string& json) {
        std::string reply;
        if (!command_->executeText(request(json), reply)) {
            reply = "(no text reply)\n";
        }
        out_ << reply;
        return reply;
    }
    void tree(const std::string& json) {
        ptree reply;
        command_->execute(request(json), reply);
        out_ << jsonTinyText(reply) << "\n";
    }

    std::ofstream& out_;
    uint32_t now_ = bench::startTime;
    boost::asio::io_context io_;
    NullAirInfoQueue queue_;
    std::unique_ptr<Stats> stats_;
    std::unique_ptr<CommandGetStats> command_;
    MeteoStore meteo_;
    ModesDecoder decoder_;
    ReceiverLocation location_;  // estimated from the positions, as for an input session
    ModesData data_;
    uint32_t firstAircraft_ = 0;
    uint32_t lastAircraft_ = 0;
    ChangeSerial lastEpoch_ = 0;
};

int run(const std::string& outFile, const std::string& recordFile, uint32_t aircraft, uint32_t seconds) {
    std::ofstream out(outFile, std::ios::binary);
    std::ofstream record;
    if (!out || (!recordFile.empty() && (record.open(recordFile, std::ios::binary), !record))) {
        std::fprintf(stderr, "bench_sky_replies: cannot write %s\n", (out ? recordFile : outFile).c_str());
        return 1;
    }
    const std::string distancesFile = outFile + ".distances.json";
    {
        SkyReplies replies(distancesFile, out);
        SkyGenerator sky(2024, aircraft);
        uint32_t lastDump = 0;
        std::string wire;
        for (;;) {
            ModesMessage message = sky.next();
            const uint32_t second = sky.second();
            if (second != lastDump && second % dumpEvery == 0) {
                replies.dump();
                lastDump = second;
            }
            if (second >= seconds) {
                break;
            }
            if (record.is_open()) {
                wire.clear();
                tools::StreamGenerator::appendWire(message, MessageFormat::beast, wire);
                record << wire;
            }
            replies.feed(message, bench::startTime + second);
        }
        replies.finish();
    }
    std::filesystem::remove(distancesFile);
    return out && (!record.is_open() || record) ? 0 : 1;
}

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
    std::string out, record;
    long aircraft = vantrel::tools::SkyGenerator::defaultAircraft, seconds = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (option == "--record" && i + 1 < argc) {
            record = argv[++i];
        } else if (option == "--aircraft" && i + 1 < argc) {
            aircraft = std::atol(argv[++i]);
        } else if (option == "--seconds" && i + 1 < argc) {
            seconds = std::atol(argv[++i]);
        } else {
            out.clear();
            break;
        }
    }
    if (out.empty() || aircraft < 1 || aircraft > 100000 || seconds < 1) {
        std::fprintf(stderr,
                     "usage: bench_sky_replies --out FILE [--aircraft N (1 to 100000)] [--seconds N] "
                     "[--record FILE]\n");
        return 1;
    }
    vantrel::Logger::setConsole(false, vantrel::LOG_INFO);
    return vantrel::run(out, record, static_cast<uint32_t>(aircraft), static_cast<uint32_t>(seconds));
}

// streamgen: writes a generated receiver stream (Beast binary, AVR or AVR-with-timestamp lines,
// SBS binary) of valid, CRC-correct frames from a set of synthetic aircraft; the same seed gives the same
// bytes. Used by tests, benchmarks and demonstrations together with `replay`.
#include "tools/support/StreamGenerator.h"

#include <boost/program_options.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

namespace po = boost::program_options;
using vantrel::MessageFormat;

constexpr const char* usage =
    "usage: streamgen [options]\n"
    "Writes a generated receiver stream of valid, CRC-correct frames (DF17 identification,\n"
    "airborne CPR positions in even/odd pairs, velocities, target state and operational status,\n"
    "DF4/5/20/21/11 replies, Mode A).\n"
    "  --format F      beast (default), avr, avrmlat or sbs (SBS binary)\n"
    "  --frames N      number of frames (default 1000)\n"
    "  --aircraft N    number of synthetic aircraft (default 20)\n"
    "  --seed N        generator seed (default 1); the same seed gives the same bytes\n"
    "  --output FILE   write to FILE instead of standard output\n"
    "  --help          this text\n"
    "examples:\n"
    "  streamgen --format beast --frames 100000 --output beast.bin\n"
    "  streamgen --format avr --frames 10 --seed 7\n";

bool parseFormat(const std::string& text, MessageFormat& format) {
    if (text == "beast") {
        format = MessageFormat::beast;
    } else if (text == "avr") {
        format = MessageFormat::avr;
    } else if (text == "avrmlat") {
        format = MessageFormat::avrmlat;
    } else if (text == "sbs") {
        format = MessageFormat::sbs10001;
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    po::options_description options;
    options.add_options()("format", po::value<std::string>()->default_value("beast"))(
        "frames", po::value<uint64_t>()->default_value(1000))(
        "aircraft", po::value<uint32_t>()->default_value(vantrel::tools::StreamGenerator::defaultAircraft))(
        "seed", po::value<uint64_t>()->default_value(1))("output", po::value<std::string>())("help", "");
    po::variables_map values;
    try {
        po::store(po::parse_command_line(argc, argv, options), values);
        po::notify(values);
    } catch (const std::exception& error) {
        std::cerr << "streamgen: " << error.what() << "\n" << usage;
        return 1;
    }
    if (values.count("help")) {
        std::cout << usage;
        return 0;
    }
    MessageFormat format = MessageFormat::none;
    if (!parseFormat(values["format"].as<std::string>(), format)) {
        std::cerr << "streamgen: unknown format " << values["format"].as<std::string>() << "\n" << usage;
        return 1;
    }
    const uint32_t aircraftCount = values["aircraft"].as<uint32_t>();
    if (aircraftCount == 0) {
        std::cerr << "streamgen: --aircraft must be at least 1\n";
        return 1;
    }

    FILE* out = stdout;
    if (values.count("output")) {
        out = std::fopen(values["output"].as<std::string>().c_str(), "wb");
        if (out == nullptr) {
            std::perror(values["output"].as<std::string>().c_str());
            return 1;
        }
    }
    vantrel::tools::StreamGenerator generator(values["seed"].as<uint64_t>(), aircraftCount);
    std::string block;
    const uint64_t frames = values["frames"].as<uint64_t>();
    for (uint64_t i = 0; i < frames; ++i) {
        vantrel::tools::StreamGenerator::appendWire(generator.next(), format, block);
        if (block.size() >= 65536 || i + 1 == frames) {
            if (std::fwrite(block.data(), 1, block.size(), out) != block.size()) {
                std::perror("streamgen: write");
                return 1;
            }
            block.clear();
        }
    }
    if ((out != stdout ? std::fclose(out) : std::fflush(out)) != 0) {
        std::perror("streamgen: write");
        return 1;
    }
    return 0;
}

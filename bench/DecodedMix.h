// DecodedMix: the traffic of the benchmarks of what reads the decoded record (the aircraft table,
// the statistics), decoded: the frames the decoder reads, each with its record, signal level and
// kind. Two kinds of traffic, chosen on the command line (--traffic mix|sky, read by
// takeTrafficOption): the stream generator's receiver mix at its pace of 1000 frames a second of
// receive time (the default), or the sky generator's aircraft flying around the receiver at 50 N,
// 8 E with their frames at their own times. Header-only, for the benchmark programs.
#pragma once

#include "bench/TrafficMix.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"
#include "tools/support/SkyGenerator.h"
#include "tools/support/StreamGenerator.h"

#include <cstring>
#include <string>

#include <cstdint>
#include <vector>

namespace vantrel::bench {

struct DecodedFrame {
    ModesData data;
    uint8_t signal = 0;
    Kind kind = Kind::other;

    // The message as the dispatcher hands it on with the record.
    Message message() const {
        Message out;
        out.signal = signal;
        return out;
    }
};

enum class Traffic { mix, sky };

inline Traffic& trafficChoice() {
    static Traffic traffic = Traffic::mix;
    return traffic;
}

// Reads and removes "--traffic mix|sky" from the command line; false (after a message) for
// another traffic name.
inline bool takeTrafficOption(int& argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--traffic") != 0 || i + 1 == argc) {
            continue;
        }
        const std::string name = argv[i + 1];
        if (name != "mix" && name != "sky") {
            std::fprintf(stderr, "--traffic: mix or sky, not %s\n", name.c_str());
            return false;
        }
        trafficChoice() = name == "sky" ? Traffic::sky : Traffic::mix;
        for (int j = i; j + 2 <= argc; ++j) {
            argv[j] = argv[j + 2];
        }
        argc -= 2;
        return true;
    }
    return true;
}

// The receiver of the sky traffic.
constexpr double skyLatitude = tools::SkyGenerator::defaultLatitude;
constexpr double skyLongitude = tools::SkyGenerator::defaultLongitude;

// Decodes one generated message and keeps it when it decodes.
inline void appendDecoded(ModesDecoder& decoder, const ModesMessage& message,
                          std::vector<DecodedFrame>& out) {
    DecodedFrame frame;
    if (decoder.decode(message.toMessage(), frame.data)) {
        frame.signal = message.signal;
        frame.kind = kindOf(message);
        out.push_back(frame);
    }
}

// The decoded frames of the sky generator's `aircraft` aircraft, `seconds` of sky time long.
inline std::vector<DecodedFrame> decodedSky(uint32_t aircraft, uint32_t seconds) {
    tools::SkyGenerator generator(2024, aircraft);
    ModesDecoder decoder;
    ReceiverLocation location;  // estimated from the positions, as for an input session
    std::vector<DecodedFrame> out;
    for (;;) {
        ModesMessage message = generator.next();
        if (generator.second() >= seconds) {
            return out;
        }
        message.receiveTime = startTime + generator.second();
        message.receiverLocation = &location;
        appendDecoded(decoder, message, out);
    }
}

// The decoded frames of the generator's mix of `aircraft` aircraft, `seconds` long.
inline std::vector<DecodedFrame> decodedMix(uint32_t aircraft, uint32_t seconds) {
    tools::StreamGenerator generator(2024, aircraft);
    ModesDecoder decoder;
    decoder.setCheckReferenceDistance(false);
    ReceiverLocation location;
    std::vector<DecodedFrame> out;
    const size_t count = size_t{seconds} * tools::StreamGenerator::framesPerSecond;
    for (size_t i = 0; i < count; ++i) {
        ModesMessage message = generator.next();
        message.receiveTime = startTime + static_cast<uint32_t>(i / tools::StreamGenerator::framesPerSecond);
        message.receiverLocation = &location;
        appendDecoded(decoder, message, out);
    }
    return out;
}

// The decoded frames of the traffic chosen: `aircraft` aircraft, `seconds` long.
inline std::vector<DecodedFrame> decodedTraffic(uint32_t aircraft, uint32_t seconds) {
    return trafficChoice() == Traffic::sky ? decodedSky(aircraft, seconds) : decodedMix(aircraft, seconds);
}

// The frames of the traffic that pass the filter. Those of the mix are renumbered in time at the
// generator's pace, so that per-second work (the table's walk over its records) comes once per
// 1000 frames whatever is kept; those of the sky keep their times (their positions go with them).
template <typename Keep>
std::vector<DecodedFrame> pacedSelection(const std::vector<DecodedFrame>& mix, Keep keep) {
    std::vector<DecodedFrame> frames;
    for (const DecodedFrame& frame : mix) {
        if (keep(frame)) {
            frames.push_back(frame);
            if (trafficChoice() == Traffic::sky) {
                continue;
            }
            frames.back().data.receiveTime =
                startTime +
                static_cast<uint32_t>((frames.size() - 1) / tools::StreamGenerator::framesPerSecond);
        }
    }
    return frames;
}

}  // namespace vantrel::bench

// DecodedMix: the stream generator's receiver mix decoded, for the benchmarks of what reads the
// decoded record (the aircraft table, the statistics): the frames the decoder reads, each with
// its record, signal level and kind, at the generator's pace of 1000 frames a second of receive
// time. Header-only, for the benchmark programs.
#pragma once

#include "bench/TrafficMix.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesMessage.h"
#include "pipeline/ReceiverLocation.h"
#include "tools/support/StreamGenerator.h"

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
        DecodedFrame frame;
        if (decoder.decode(message.toMessage(), frame.data)) {
            frame.signal = message.signal;
            frame.kind = kindOf(message);
            out.push_back(frame);
        }
    }
    return out;
}

// The frames of the mix that pass the filter, renumbered in time at the generator's pace, so that
// per-second work (the table's walk over its records) comes once per 1000 frames whatever is kept.
template <typename Keep>
std::vector<DecodedFrame> pacedSelection(const std::vector<DecodedFrame>& mix, Keep keep) {
    std::vector<DecodedFrame> frames;
    for (const DecodedFrame& frame : mix) {
        if (keep(frame)) {
            frames.push_back(frame);
            frames.back().data.receiveTime =
                startTime +
                static_cast<uint32_t>((frames.size() - 1) / tools::StreamGenerator::framesPerSecond);
        }
    }
    return frames;
}

}  // namespace vantrel::bench

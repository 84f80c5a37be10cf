// TrafficMix: the receiver traffic of the decoder and dispatcher benchmarks: five minutes of the
// stream generator's frames from 200 aircraft at its pace of 1000 frames a second (positions,
// velocities, identification and status squitters, surveillance, Comm-B, all-call and Mode A
// replies, in the proportions a receiver sees), as Beast messages with their receive times. Built
// once, on first use; header-only, for the benchmark programs.
#pragma once

#include "pipeline/ModesMessage.h"
#include "tools/support/StreamGenerator.h"

#include <cstdint>
#include <vector>

namespace vantrel::bench {

constexpr uint32_t startTime = 1700000000;
constexpr uint32_t durationSeconds = 300;
constexpr uint32_t aircraftCount = 200;

inline const std::vector<ModesMessage>& traffic() {
    static const std::vector<ModesMessage> frames = [] {
        using tools::StreamGenerator;
        StreamGenerator generator(2024, aircraftCount);
        const size_t count = size_t{durationSeconds} * StreamGenerator::framesPerSecond;
        std::vector<ModesMessage> out;
        out.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            ModesMessage message = generator.next();
            message.receiveTime = startTime + static_cast<uint32_t>(i / StreamGenerator::framesPerSecond);
            out.push_back(std::move(message));
        }
        return out;
    }();
    return frames;
}

// The parts of the mix that the decoder benchmark also measures on their own.
enum class Kind { position, velocity, identification, status, surveillance, commB, other };

inline Kind kindOf(const ModesMessage& message) {
    if (message.length() < 7) {
        return Kind::other;  // Mode A
    }
    const uint32_t df = message.data[0] >> 3;
    if (df == 4 || df == 5 || df == 11) {
        return Kind::surveillance;
    }
    if (df == 20 || df == 21) {
        return Kind::commB;
    }
    if (df != 17) {
        return Kind::other;
    }
    const uint32_t typeCode = message.data[4] >> 3;
    if (typeCode >= 1 && typeCode <= 4) {
        return Kind::identification;
    }
    if (typeCode >= 9 && typeCode <= 18) {
        return Kind::position;
    }
    if (typeCode == 19) {
        return Kind::velocity;
    }
    return typeCode == 29 || typeCode == 31 ? Kind::status : Kind::other;
}

}  // namespace vantrel::bench

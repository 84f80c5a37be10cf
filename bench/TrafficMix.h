// TrafficMix: a realistic receiver mix of CRC-correct Mode S frames for the benchmarks: 200
// aircraft over five minutes, each second sending an airborne position (alternating CPR halves
// along a moving track), a velocity, an all-call reply, a surveillance reply (DF 4 or 5) and a
// Comm-B reply (DF 20 or 21, cycling through registers 4,0, 5,0, 6,0, 4,4 and 2,0), with
// identification every 5 s and target state / operational status every 10 s. Built once, on
// first use; header-only, for the benchmark programs.
#pragma once

#include "pipeline/CprState.h"
#include "pipeline/Crc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace vantrel::bench {

enum class Kind { position, velocity, identification, status, surveillance, commB };

struct TrafficFrame {
    std::array<uint8_t, 14> bytes{};
    uint32_t length = 14;
    uint32_t time = 0;
    Kind kind = Kind::position;
};

constexpr uint32_t startTime = 1700000000;
constexpr uint32_t durationSeconds = 300;
constexpr int aircraftCount = 200;

// One ME / MB field: bits first..last (numbered 1 to 56) and its value.
struct Field {
    int first;
    int last;
    uint64_t value;
};

class FrameWriter {
  public:
    FrameWriter(uint32_t length, uint32_t df, uint32_t time, Kind kind) {
        frame.length = length;
        frame.time = time;
        frame.kind = kind;
        bits(1, 5, df);
    }
    // Frame bits first..last, bit 1 being the first byte's top bit.
    FrameWriter& bits(int first, int last, uint64_t value) {
        for (int n = last; n >= first; --n, value >>= 1) {
            if (value & 1) {
                frame.bytes[(n - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((n - 1) % 8));
            }
        }
        return *this;
    }
    FrameWriter& field(int first, int last, uint64_t value) { return bits(first + 32, last + 32, value); }
    FrameWriter& fields(std::initializer_list<Field> list) {
        for (const auto& f : list) {
            field(f.first, f.last, f.value);
        }
        return *this;
    }
    // Seals the parity: CRC exclusive-or overlay (0 for squitters, the address for replies).
    TrafficFrame build(uint32_t overlay) {
        const uint32_t n = frame.length;
        const uint32_t parity = modesCrc24(frame.bytes.data(), n - 3) ^ overlay;
        frame.bytes[n - 3] = static_cast<uint8_t>(parity >> 16);
        frame.bytes[n - 2] = static_cast<uint8_t>(parity >> 8);
        frame.bytes[n - 1] = static_cast<uint8_t>(parity);
        return frame;
    }

  private:
    TrafficFrame frame;
};

// An extended squitter (DF 17, capability 5) of the address.
inline FrameWriter squitter(uint32_t icao, uint32_t time, Kind kind) {
    FrameWriter writer(14, 17, time, kind);
    writer.bits(6, 8, 5).bits(9, 32, icao);
    return writer;
}

// Airborne CPR encoding of a position into the 17-bit halves.
inline std::array<uint32_t, 2> encodeCpr(double lat, double lon, bool odd) {
    const double dlat = 360.0 / (odd ? 59 : 60);
    const double yz = std::floor(131072 * std::fmod(lat + 360, dlat) / dlat + 0.5);
    const double rlat = dlat * (yz / 131072 + std::floor(lat / dlat));
    const double dlon = 360.0 / std::max(cprNL(rlat) - (odd ? 1 : 0), 1);
    const double xz = std::floor(131072 * std::fmod(lon + 360, dlon) / dlon + 0.5);
    return {static_cast<uint32_t>(yz) & 0x1FFFF, static_cast<uint32_t>(xz) & 0x1FFFF};
}

// 6-bit identification characters of an up-to-8-character text (letters, digits, blanks).
inline uint64_t encodeCallsign(const char* text) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = *text != '\0' ? *text++ : ' ';
        const uint64_t code =
            (c >= 'A' && c <= 'Z') ? static_cast<uint64_t>(c - 'A' + 1) : static_cast<uint64_t>(c);
        bits = (bits << 6) | (code & 63);
    }
    return bits;
}

// The 13-bit altitude field of a reply in 25-foot steps (Q = 1, M = 0).
inline uint32_t altitudeCode(uint32_t n) {
    return ((n & 0x7E0) << 2) | ((n & 0x10) << 1) | 0x10 | (n & 0xF);
}

struct Aircraft {
    uint32_t icao;
    double lat;
    double lon;
    double heading;  // degrees
    int altitude;    // feet
    char callsign[9];
};

inline void addSecond(std::vector<TrafficFrame>& out, const Aircraft& a, uint32_t t, uint32_t time) {
    const int k = static_cast<int>(a.icao & 0xFF);
    const double metres = 230.0 * t;
    const double rad = a.heading * std::numbers::pi / 180;
    const double lat = a.lat + metres * std::cos(rad) / 111195;
    const double lon = a.lon + metres * std::sin(rad) / (111195 * std::cos(a.lat * std::numbers::pi / 180));
    const bool odd = (t + k) % 2 == 1;
    const auto cpr = encodeCpr(lat, lon, odd);
    const uint32_t n = static_cast<uint32_t>((a.altitude + 1000) / 25);
    out.push_back(squitter(a.icao, time, Kind::position)
                      .fields({{1, 5, 11},
                               {9, 15, n >> 4},
                               {16, 16, 1},
                               {17, 20, n & 15},
                               {22, 22, odd},
                               {23, 39, cpr[0]},
                               {40, 56, cpr[1]}})
                      .build(0));

    const int east = static_cast<int>(std::lround(445 * std::sin(rad)));
    const int north = static_cast<int>(std::lround(445 * std::cos(rad)));
    out.push_back(squitter(a.icao, time, Kind::velocity)
                      .fields({{1, 5, 19},
                               {6, 8, 1},
                               {14, 14, east < 0},
                               {15, 24, static_cast<uint64_t>(std::abs(east) + 1)},
                               {25, 25, north < 0},
                               {26, 35, static_cast<uint64_t>(std::abs(north) + 1)},
                               {36, 36, 1},
                               {38, 46, 1 + (t % 7)}})
                      .build(0));

    out.push_back(FrameWriter(7, 11, time, Kind::surveillance).bits(6, 8, 5).bits(9, 32, a.icao).build(0));
    if (t % 2 == 0) {
        out.push_back(
            FrameWriter(7, 4, time, Kind::surveillance).bits(20, 32, altitudeCode(n)).build(a.icao));
    } else {
        out.push_back(FrameWriter(7, 5, time, Kind::surveillance).bits(20, 32, 0x0808).build(a.icao));
    }

    FrameWriter commB(14, t % 2 == 0 ? 20 : 21, time, Kind::commB);
    commB.bits(20, 32, t % 2 == 0 ? altitudeCode(n) : 0x0808);
    switch ((t + k) % 5) {
        case 0:  // 4,0 selected altitude and pressure setting
            commB.fields({{1, 1, 1}, {2, 13, 35000 / 16}, {27, 27, 1}, {28, 39, 2132}});
            break;
        case 1:  // 5,0 roll, track, ground speed, track rate, true airspeed
            commB.fields({{1, 1, 1},
                          {3, 11, 20},
                          {12, 12, 1},
                          {14, 23, 300},
                          {24, 24, 1},
                          {25, 34, 230},
                          {35, 35, 1},
                          {37, 45, 8},
                          {46, 46, 1},
                          {47, 56, 225}});
            break;
        case 2:  // 6,0 heading, IAS, Mach, vertical rates
            commB.fields({{1, 1, 1},
                          {3, 12, 300},
                          {13, 13, 1},
                          {14, 23, 280},
                          {24, 24, 1},
                          {25, 34, 195},
                          {35, 35, 1},
                          {46, 46, 1}});
            break;
        case 3:  // 4,4 wind and temperature
            commB.fields({{1, 4, 1},
                          {5, 5, 1},
                          {6, 14, 40 + t % 20},
                          {15, 23, 200},
                          {24, 24, 1},
                          {25, 34, 1024 - 200}});
            break;
        default:  // 2,0 identification
            commB.field(1, 8, 0x20).field(9, 56, encodeCallsign(a.callsign));
            break;
    }
    out.push_back(commB.build(a.icao));

    if ((t + k) % 5 == 0) {
        out.push_back(squitter(a.icao, time, Kind::identification)
                          .fields({{1, 5, 4}, {6, 8, 3}, {9, 56, encodeCallsign(a.callsign)}})
                          .build(0));
    }
    if ((t + k) % 10 == 0) {
        out.push_back(squitter(a.icao, time, Kind::status)
                          .fields({{1, 5, 29},
                                   {6, 7, 1},
                                   {10, 20, 1095},
                                   {21, 29, 267},
                                   {30, 30, 1},
                                   {32, 39, 100},
                                   {47, 48, 3}})
                          .build(0));
    } else if ((t + k) % 10 == 5) {
        out.push_back(squitter(a.icao, time, Kind::status).field(1, 5, 31).field(54, 54, 1).build(0));
    }
}

inline const std::vector<TrafficFrame>& traffic() {
    static const std::vector<TrafficFrame> frames = [] {
        std::vector<Aircraft> fleet;
        for (int k = 0; k < aircraftCount; ++k) {
            Aircraft a{0x400000u + (static_cast<uint32_t>(k) * 2654435761u >> 12) % 0x3FFFF,
                       50 + (k % 20) * 0.2,
                       2 + (k / 20) * 0.3,
                       std::fmod(k * 37.0, 360.0),
                       20000 + k * 100,
                       {}};
            std::snprintf(a.callsign, sizeof a.callsign, "VTR%d", 100 + k);
            fleet.push_back(a);
        }
        std::vector<TrafficFrame> out;
        for (uint32_t t = 0; t < durationSeconds; ++t) {
            for (const auto& a : fleet) {
                addSecond(out, a, t, startTime + t);
            }
        }
        return out;
    }();
    return frames;
}

}  // namespace vantrel::bench

#include "tools/support/SkyGenerator.h"

#include "core/CountryTable.h"
#include "pipeline/ModesFrameBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vantrel::tools {

namespace {

constexpr uint64_t timestampMask = (uint64_t{1} << 48) - 1;
constexpr double timestampHz = 12e6;
constexpr double radiansPerDegree = std::numbers::pi / 180;
constexpr uint8_t df17Airborne = 0x8D;
constexpr uint8_t airbornePositionType = 11;
constexpr uint32_t identificationEvery = 5;  // seconds
constexpr uint32_t silentOneIn = 5;

}  // namespace

SkyGenerator::SkyGenerator(uint64_t seed, uint32_t aircraftCount, double receiverLatitude,
                           double receiverLongitude)
    : engine(seed),
      receiverLatitude(receiverLatitude),
      receiverLongitude(receiverLongitude),
      startTicks(engine() % (uint64_t{1} << 40)) {
    aircraft.reserve(std::max<uint32_t>(aircraftCount, 1));
    for (uint32_t i = 0; i < std::max<uint32_t>(aircraftCount, 1); ++i) {
        aircraft.push_back(makeAircraft(0));
    }
}

double SkyGenerator::uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(engine() >> 11) / static_cast<double>(uint64_t{1} << 53);
}

uint32_t SkyGenerator::freshAddress() {
    const auto blocks = countryBlocks();
    for (;;) {
        const CountryBlock& block = blocks[engine() % blocks.size()];
        const auto address = static_cast<uint32_t>(block.first + engine() % (block.last - block.first + 1));
        const auto at = std::lower_bound(usedAddresses.begin(), usedAddresses.end(), address);
        if (at == usedAddresses.end() || *at != address) {
            usedAddresses.insert(at, address);
            return address;
        }
    }
}

SkyGenerator::Aircraft SkyGenerator::makeAircraft(uint32_t now) {
    Aircraft a;
    a.address = freshAddress();
    for (int i = 0; i < 3; ++i) {
        a.callsign.push_back(static_cast<char>('A' + engine() % 26));
    }
    a.callsign += std::to_string(10 + engine() % 9990);
    // Evenly spread over the circle.
    const double range = radiusNauticalMiles * std::sqrt(uniform(0, 1)) / 60;  // degrees of latitude
    const double angle = uniform(0, 2 * std::numbers::pi);
    a.lat = receiverLatitude + range * std::cos(angle);
    a.lon = receiverLongitude + range * std::sin(angle) / std::cos(receiverLatitude * radiansPerDegree);
    a.altitude = 1000 + 25.0 * static_cast<double>(engine() % 1560);
    a.track = uniform(0, 360);
    a.speed = uniform(150, 480);
    a.identificationPhase = static_cast<uint32_t>(engine() % identificationEvery);
    if (engine() % silentOneIn == 0) {
        a.silentAt = now + 60 + static_cast<uint32_t>(engine() % 540);
    }
    return a;
}

void SkyGenerator::startSecond(uint32_t now) {
    const double cosReceiver = std::cos(receiverLatitude * radiansPerDegree);
    for (Aircraft& a : aircraft) {
        if (now > 0) {
            const double degrees = a.speed / 3600 / 60;
            a.lat += degrees * std::cos(a.track * radiansPerDegree);
            a.lon += degrees * std::sin(a.track * radiansPerDegree) / std::cos(a.lat * radiansPerDegree);
        }
        const double north = (a.lat - receiverLatitude) * 60;
        const double east = (a.lon - receiverLongitude) * 60 * cosReceiver;
        if (std::hypot(north, east) > radiusNauticalMiles || (a.silentAt != 0 && now >= a.silentAt)) {
            a = makeAircraft(now);
        }
    }
    pending.clear();
    nextPending = 0;
    for (uint32_t i = 0; i < aircraft.size(); ++i) {
        const double firstPosition = uniform(0, 0.5);
        pending.push_back({firstPosition, i, Kind::evenPosition});
        pending.push_back({firstPosition + 0.5, i, Kind::oddPosition});
        pending.push_back({uniform(0, 1), i, Kind::velocity});
        pending.push_back({uniform(0, 1), i, Kind::allCall});
        if ((now + aircraft[i].identificationPhase) % identificationEvery == 0) {
            pending.push_back({uniform(0, 1), i, Kind::identification});
        }
    }
    std::sort(pending.begin(), pending.end(),
              [](const Pending& a, const Pending& b) { return a.offset < b.offset; });
}

ModesMessage SkyGenerator::next() {
    if (!started || nextPending == pending.size()) {
        if (started) {
            ++second_;
        }
        started = true;
        startSecond(second_);
    }
    return build(pending[nextPending++]);
}

ModesMessage SkyGenerator::build(const Pending& p) {
    const Aircraft& a = aircraft[p.aircraft];
    std::array<uint8_t, 14> frame{};
    size_t length = 0;
    const SquitterHeader squitter{df17Airborne, a.address};
    switch (p.kind) {
        case Kind::evenPosition:
        case Kind::oddPosition: {
            const double degrees = a.speed / 3600 / 60 * p.offset;
            const double lat = a.lat + degrees * std::cos(a.track * radiansPerDegree);
            const double lon =
                a.lon + degrees * std::sin(a.track * radiansPerDegree) / std::cos(lat * radiansPerDegree);
            length = buildAirbornePositionSquitter(frame.data(), squitter, airbornePositionType, 0,
                                                   a.altitude, lat, lon, p.kind == Kind::oddPosition);
            break;
        }
        case Kind::velocity:
            length = buildVelocitySquitter(frame.data(), squitter, a.speed, a.track, 0);
            break;
        case Kind::allCall:
            length = buildAllCallReply(frame.data(), 5, a.address);
            break;
        case Kind::identification:
            length = buildIdentificationSquitter(frame.data(), squitter, a.callsign);
            break;
    }
    ModesMessage message;
    message.format = MessageFormat::beast;
    const double now = second_ + p.offset;
    const uint64_t ticks = startTicks + static_cast<uint64_t>(now * timestampHz);
    for (size_t i = 0; i < message.timestamp.size(); ++i) {
        message.timestamp[i] = static_cast<uint8_t>((ticks & timestampMask) >> (8 * (5 - i)));
    }
    message.signal = static_cast<uint8_t>(1 + engine() % 255);
    message.data.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
    return message;
}

}  // namespace vantrel::tools

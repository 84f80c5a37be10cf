#include "tools/support/StreamGenerator.h"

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
constexpr double knotsToDegreesPerSecond = 1.0 / 3600.0 / 60.0;  // one nautical mile is 1/60 degree

enum class Kind {
    identification,
    position,
    velocity,
    targetState,
    operationalStatus,
    altitudeReply,
    identityReply,
    commBAltitude,
    commBIdentity,
    allCall,
    modeA
};

// Share of each frame kind, in percent.
constexpr std::array<std::pair<Kind, int>, 11> kindWeights{{
    {Kind::identification, 4},
    {Kind::position, 19},
    {Kind::velocity, 18},
    {Kind::targetState, 2},
    {Kind::operationalStatus, 2},
    {Kind::altitudeReply, 9},
    {Kind::identityReply, 9},
    {Kind::commBAltitude, 9},
    {Kind::commBIdentity, 9},
    {Kind::allCall, 14},
    {Kind::modeA, 5},
}};

double positiveModulo(double value, double modulus) {
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

// Extended squitters of an airborne aircraft: DF 17, capability 5.
constexpr uint8_t df17Airborne = 0x8D;
constexpr uint8_t airbornePositionType = 11;

// An angle as a field of `bits` bits whose top bit means 180 degrees or more (the two's complement
// of the angle in (-180, 180]).
uint64_t angleCode(double degrees, int bits) {
    const double steps = static_cast<double>(uint64_t{1} << bits);
    return static_cast<uint64_t>(std::lround(positiveModulo(degrees, 360) * steps / 360)) %
           (uint64_t{1} << bits);
}

// The altitude the crew selected: the flight's altitude to the nearest thousand feet.
double selectedAltitude(double altitude) {
    return std::clamp(std::round(altitude / 1000) * 1000, 1000.0, 45000.0);
}

// Standard atmosphere temperature at an altitude, in quarter degrees Celsius.
long temperatureCode(double altitude) {
    return std::lround(std::max(15 - 1.98 * altitude / 1000, -56.5) * 4);
}

// Target state and status, subtype 1: selected altitude (32-foot steps, from 1), pressure setting
// 1012.8 hPa, target heading, autopilot mode flags valid and the autopilot engaged.
uint64_t targetStateMessage(double altitude, double track) {
    return messageBits({{1, 5, 29},
                        {6, 7, 1},
                        {10, 20, static_cast<uint64_t>(selectedAltitude(altitude) / 32) + 1},
                        {21, 29, 267},
                        {30, 30, 1},
                        {31, 39, angleCode(track, 9)},
                        {47, 48, 3}});
}

// Aircraft operational status, airborne, with the horizontal reference direction bit set.
uint64_t operationalStatusMessage() {
    return messageBits({{1, 5, 31}, {54, 54, 1}});
}

// The Comm-B messages an aircraft answers with, in turn: registers 2,0 (identification), 4,0
// (selected altitude and pressure setting), 5,0 (roll, track, ground speed, track rate, true
// airspeed), 6,0 (heading, indicated airspeed, Mach, vertical rates) and 4,4 (wind and
// temperature).
uint64_t commBMessage(uint32_t turn, const std::string& callsign, double altitude, double track,
                      double speed) {
    switch (turn % 5) {
        case 0:
            return (uint64_t{0x20} << 48) | identificationCharacters(callsign);
        case 1:
            return messageBits({{1, 1, 1},
                                {2, 13, static_cast<uint64_t>(std::lround(selectedAltitude(altitude) / 16))},
                                {27, 27, 1},
                                {28, 39, 2132}});
        case 2:
            return messageBits({{1, 1, 1},
                                {3, 11, 20},
                                {12, 12, 1},
                                {13, 23, angleCode(track, 11)},
                                {24, 24, 1},
                                {25, 34, static_cast<uint64_t>(std::lround(speed / 2))},
                                {35, 35, 1},
                                {37, 45, 8},
                                {46, 46, 1},
                                {47, 56, static_cast<uint64_t>(std::lround(speed * 1.1 / 2))}});
        case 3:
            // An even heading code: with its last bit set the register would fit a track and turn
            // report too, which the decoder tries first.
            return messageBits({{1, 1, 1},
                                {2, 12, angleCode(track, 11) & ~uint64_t{1}},
                                {13, 13, 1},
                                {14, 23, static_cast<uint64_t>(std::lround(speed * 0.6))},
                                {24, 24, 1},
                                {25, 34, static_cast<uint64_t>(std::lround(speed / 573 / 0.004))},
                                {35, 35, 1},
                                {46, 46, 1}});
        default:
            return messageBits({{1, 4, 1},
                                {5, 5, 1},
                                {6, 14, 40},
                                {15, 23, 200},
                                {24, 34, static_cast<uint64_t>(temperatureCode(altitude)) & 0x7FF}});
    }
}

}  // namespace

StreamGenerator::StreamGenerator(uint64_t seed, uint32_t aircraftCount)
    : engine(seed), startTicks(engine() % (uint64_t{1} << 40)) {
    aircraft.reserve(aircraftCount);
    for (uint32_t i = 0; i < std::max<uint32_t>(aircraftCount, 1); ++i) {
        aircraft.push_back(makeAircraft());
    }
}

uint64_t StreamGenerator::random(uint64_t bound) {
    return engine() % bound;
}

double StreamGenerator::uniform(double low, double high) {
    return low + (high - low) * static_cast<double>(engine() >> 11) / static_cast<double>(uint64_t{1} << 53);
}

StreamGenerator::Aircraft StreamGenerator::makeAircraft() {
    Aircraft a;
    do {
        a.address = static_cast<uint32_t>(random(1u << 24));
    } while (findCountryBlock(a.address) == nullptr ||
             std::any_of(aircraft.begin(), aircraft.end(),
                         [&](const Aircraft& other) { return other.address == a.address; }));
    for (int i = 0; i < 3; ++i) {
        a.callsign.push_back(static_cast<char>('A' + random(26)));
    }
    a.callsign += std::to_string(10 + random(9990));
    const auto octal = static_cast<uint32_t>(random(010000));
    a.squawk = ((octal & 07000) << 3) | ((octal & 0700) << 2) | ((octal & 070) << 1) | (octal & 07);
    a.lat = uniform(48.0, 52.0);
    a.lon = uniform(5.0, 11.0);
    a.altitude = 25.0 * static_cast<double>(random(1560));  // up to 39000 ft
    a.track = uniform(0, 360);
    a.speed = uniform(150, 480);
    a.verticalRate = 64 * (static_cast<int>(random(61)) - 30);
    return a;
}

void StreamGenerator::move(Aircraft& a, double now) {
    const double seconds = now - a.lastMove;
    a.lastMove = now;
    const double distance = a.speed * knotsToDegreesPerSecond * seconds;
    const double radians = a.track * std::numbers::pi / 180;
    a.lat = std::clamp(a.lat + distance * std::cos(radians), -85.0, 85.0);
    a.lon =
        positiveModulo(a.lon + 180 + distance * std::sin(radians) / std::cos(a.lat * std::numbers::pi / 180),
                       360.0) -
        180;
    a.altitude = std::clamp(a.altitude + a.verticalRate * seconds / 60, 0.0, 45000.0);
}

ModesMessage StreamGenerator::next() {
    const double now = static_cast<double>(frameCount++) / framesPerSecond;
    Aircraft& a = aircraft[random(aircraft.size())];
    move(a, now);

    int pick = static_cast<int>(random(100));
    Kind kind = kindWeights.back().first;
    for (const auto& [candidate, weight] : kindWeights) {
        if (pick < weight) {
            kind = candidate;
            break;
        }
        pick -= weight;
    }

    std::array<uint8_t, 14> frame{};
    size_t length = 0;
    const SquitterHeader squitter{df17Airborne, a.address};
    switch (kind) {
        case Kind::identification:
            length = buildIdentificationSquitter(frame.data(), squitter, a.callsign);
            break;
        case Kind::position:
            length = buildAirbornePositionSquitter(frame.data(), squitter, airbornePositionType, 0,
                                                   a.altitude, a.lat, a.lon, a.oddPosition);
            a.oddPosition = !a.oddPosition;
            break;
        case Kind::velocity:
            length = buildVelocitySquitter(frame.data(), squitter, a.speed, a.track, a.verticalRate);
            break;
        case Kind::targetState:
            length = buildSquitter(frame.data(), squitter, targetStateMessage(a.altitude, a.track));
            break;
        case Kind::operationalStatus:
            length = buildSquitter(frame.data(), squitter, operationalStatusMessage());
            break;
        case Kind::altitudeReply:
            length = buildSurveillanceReply(frame.data(), 4, 0, altitudeCode13(a.altitude), a.address);
            break;
        case Kind::identityReply:
            length = buildSurveillanceReply(frame.data(), 5, 0, identityCode(a.squawk), a.address);
            break;
        case Kind::commBAltitude:
        case Kind::commBIdentity: {
            const uint64_t mb = commBMessage(a.commBTurn++, a.callsign, a.altitude, a.track, a.speed);
            length = kind == Kind::commBAltitude
                         ? buildCommBReply(frame.data(), 20, 0, altitudeCode13(a.altitude), mb, a.address)
                         : buildCommBReply(frame.data(), 21, 0, identityCode(a.squawk), mb, a.address);
            break;
        }
        case Kind::allCall:
            length = buildAllCallReply(frame.data(), 5, a.address);
            break;
        case Kind::modeA: {
            length = 2;
            const uint32_t code = identityCode(a.squawk);
            frame[0] = static_cast<uint8_t>(code >> 8);
            frame[1] = static_cast<uint8_t>(code);
            break;
        }
    }

    ModesMessage message;
    message.format = MessageFormat::beast;
    const uint64_t ticks = startTicks + static_cast<uint64_t>(now * timestampHz) + random(12000);
    for (size_t i = 0; i < message.timestamp.size(); ++i) {
        message.timestamp[i] = static_cast<uint8_t>((ticks & timestampMask) >> (8 * (5 - i)));
    }
    message.signal = static_cast<uint8_t>(1 + random(255));
    message.data.assign(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length));
    return message;
}

ModesMessage StreamGenerator::identification(uint32_t address, const std::string& callsign) {
    std::array<uint8_t, 14> frame{};
    buildIdentificationSquitter(frame.data(), {df17Airborne, address}, callsign);
    ModesMessage message;
    message.format = MessageFormat::beast;
    message.data.assign(frame.begin(), frame.end());
    return message;
}

void StreamGenerator::appendWire(const ModesMessage& message, MessageFormat format, std::string& out) {
    if (const SharedBuffer buffer = message.toFrameFormat(format)) {
        out.append(buffer->begin(), buffer->end());
    }
}

std::string StreamGenerator::stream(size_t count, MessageFormat format) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        appendWire(next(), format, out);
    }
    return out;
}

}  // namespace vantrel::tools

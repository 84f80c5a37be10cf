#include "tools/support/StreamGenerator.h"

#include "pipeline/CountryTable.h"
#include "pipeline/Crc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace vantrel::tools {

namespace {

constexpr double cprScale = 131072.0;  // 2^17
constexpr int cprLatitudeZones = 15;
constexpr uint64_t timestampMask = (uint64_t{1} << 48) - 1;
constexpr double timestampHz = 12e6;
constexpr double knotsToDegreesPerSecond = 1.0 / 3600.0 / 60.0;  // one nautical mile is 1/60 degree
constexpr char identificationAlphabet[] = "#ABCDEFGHIJKLMNOPQRSTUVWXYZ##### ###############0123456789######";

enum class Kind {
    identification,
    position,
    velocity,
    altitudeReply,
    identityReply,
    commBAltitude,
    commBIdentity,
    allCall,
    modeA
};

// Share of each frame kind, in percent.
constexpr std::array<std::pair<Kind, int>, 9> kindWeights{{
    {Kind::identification, 5},
    {Kind::position, 30},
    {Kind::velocity, 20},
    {Kind::altitudeReply, 10},
    {Kind::identityReply, 8},
    {Kind::commBAltitude, 7},
    {Kind::commBIdentity, 7},
    {Kind::allCall, 8},
    {Kind::modeA, 5},
}};

// Writes bit fields most significant bit first.
class BitWriter {
  public:
    explicit BitWriter(uint8_t* bytes) : bytes(bytes) {}
    void put(uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if ((value >> i) & 1) {
                bytes[position / 8] |= static_cast<uint8_t>(0x80 >> (position % 8));
            }
            ++position;
        }
    }

  private:
    uint8_t* bytes;
    int position = 0;
};

double positiveModulo(double value, double modulus) {
    const double r = std::fmod(value, modulus);
    return r < 0 ? r + modulus : r;
}

uint8_t identificationCharacter(char c) {
    const char* found = std::find(identificationAlphabet, identificationAlphabet + 64, c);
    return found == identificationAlphabet + 64 ? 32 : static_cast<uint8_t>(found - identificationAlphabet);
}

// Eight 6-bit characters of a callsign, padded with blanks.
uint64_t callsignBits(const std::string& callsign) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) {
        bits = (bits << 6) | identificationCharacter(i < callsign.size() ? callsign[i] : ' ');
    }
    return bits;
}

// Puts CRC-24 of the bytes before the parity field, exclusive-or `overlay`, into the last three.
void writeParity(uint8_t* frame, size_t length, uint32_t overlay) {
    const uint32_t parity = modesCrc24(frame, static_cast<uint32_t>(length - 3)) ^ overlay;
    frame[length - 3] = static_cast<uint8_t>(parity >> 16);
    frame[length - 2] = static_cast<uint8_t>(parity >> 8);
    frame[length - 1] = static_cast<uint8_t>(parity);
}

// DF17, capability 5, type code 4 (category set A, no category).
void putIdentification(BitWriter& bits, uint32_t address, const std::string& callsign) {
    bits.put(17, 5), bits.put(5, 3), bits.put(address, 24);
    bits.put(4, 5), bits.put(0, 3), bits.put(callsignBits(callsign), 48);
}

}  // namespace

int cprLongitudeZones(double lat) {
    lat = std::fabs(lat);
    if (lat == 0) {
        return 59;
    }
    if (lat == 87) {
        return 2;
    }
    if (lat > 87) {
        return 1;
    }
    const double pi = std::numbers::pi;
    const double a = 1 - std::cos(pi / (2 * cprLatitudeZones));
    const double b = std::cos(pi / 180 * lat);
    return static_cast<int>(std::floor(2 * pi / std::acos(1 - a / (b * b))));
}

CprPosition encodeAirborneCpr(double lat, double lon, bool odd) {
    const int i = odd ? 1 : 0;
    const double latitudeZone = 360.0 / (4 * cprLatitudeZones - i);
    const double yz = std::floor(cprScale * positiveModulo(lat, latitudeZone) / latitudeZone + 0.5);
    const double rlat = latitudeZone * (yz / cprScale + std::floor(lat / latitudeZone));
    const double longitudeZone = 360.0 / std::max(cprLongitudeZones(rlat) - i, 1);
    const double xz = std::floor(cprScale * positiveModulo(lon, longitudeZone) / longitudeZone + 0.5);
    return {static_cast<uint32_t>(yz) & 0x1FFFF, static_cast<uint32_t>(xz) & 0x1FFFF};
}

uint16_t identityCode(uint16_t squawk) {
    const unsigned a = (squawk >> 9) & 7, b = (squawk >> 6) & 7, c = (squawk >> 3) & 7, d = squawk & 7;
    auto bit = [](unsigned digit, unsigned weight) { return (digit >> weight) & 1u; };
    return static_cast<uint16_t>(bit(c, 0) << 12 | bit(a, 0) << 11 | bit(c, 1) << 10 | bit(a, 1) << 9 |
                                 bit(c, 2) << 8 | bit(a, 2) << 7 | bit(b, 0) << 5 | bit(d, 0) << 4 |
                                 bit(b, 1) << 3 | bit(d, 1) << 2 | bit(b, 2) << 1 | bit(d, 2));
}

uint16_t altitudeCode13(double feet) {
    const unsigned n = static_cast<unsigned>(std::lround((feet + 1000) / 25)) & 0x7FF;
    return static_cast<uint16_t>((n & 0x0F) | ((n & 0x10) << 1) | ((n & 0x7E0) << 2) | 0x10);
}

uint16_t altitudeCode12(double feet) {
    const unsigned n = static_cast<unsigned>(std::lround((feet + 1000) / 25)) & 0x7FF;
    return static_cast<uint16_t>(((n & 0x7F0) << 1) | 0x10 | (n & 0x0F));
}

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
    a.squawk = static_cast<uint16_t>(random(010000));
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
    size_t length = 14;
    BitWriter bits(frame.data());
    switch (kind) {
        case Kind::identification:
            putIdentification(bits, a.address, a.callsign);
            break;
        case Kind::position: {
            const CprPosition cpr = encodeAirborneCpr(a.lat, a.lon, a.oddPosition);
            bits.put(17, 5), bits.put(5, 3), bits.put(a.address, 24);
            bits.put(11, 5), bits.put(0, 2), bits.put(0, 1), bits.put(altitudeCode12(a.altitude), 12);
            bits.put(0, 1), bits.put(a.oddPosition ? 1 : 0, 1), bits.put(cpr.lat, 17), bits.put(cpr.lon, 17);
            a.oddPosition = !a.oddPosition;
            break;
        }
        case Kind::velocity: {
            const double radians = a.track * std::numbers::pi / 180;
            const long east = std::lround(a.speed * std::sin(radians));
            const long north = std::lround(a.speed * std::cos(radians));
            bits.put(17, 5), bits.put(5, 3), bits.put(a.address, 24);
            bits.put(19, 5), bits.put(1, 3), bits.put(0, 1), bits.put(0, 1), bits.put(0, 3);
            bits.put(east < 0 ? 1 : 0, 1), bits.put(std::min<unsigned long>(std::labs(east) + 1, 1023), 10);
            bits.put(north < 0 ? 1 : 0, 1), bits.put(std::min<unsigned long>(std::labs(north) + 1, 1023), 10);
            bits.put(0, 1), bits.put(a.verticalRate < 0 ? 1 : 0, 1);
            bits.put(std::min(std::abs(a.verticalRate) / 64 + 1, 511), 9);
            bits.put(0, 2), bits.put(0, 1), bits.put(0, 7);
            break;
        }
        case Kind::altitudeReply:
        case Kind::identityReply:
        case Kind::commBAltitude:
        case Kind::commBIdentity: {
            const bool altitude = kind == Kind::altitudeReply || kind == Kind::commBAltitude;
            const bool commB = kind == Kind::commBAltitude || kind == Kind::commBIdentity;
            bits.put(commB ? (altitude ? 20 : 21) : (altitude ? 4 : 5), 5);
            bits.put(0, 3), bits.put(0, 5), bits.put(0, 6);
            bits.put(altitude ? altitudeCode13(a.altitude) : identityCode(a.squawk), 13);
            if (commB) {
                bits.put(0x20, 8), bits.put(callsignBits(a.callsign), 48);  // register 2,0: identification
            } else {
                length = 7;
            }
            writeParity(frame.data(), length, a.address);
            break;
        }
        case Kind::allCall:
            length = 7;
            bits.put(11, 5), bits.put(5, 3), bits.put(a.address, 24);
            break;
        case Kind::modeA: {
            length = 2;
            const uint16_t code = identityCode(a.squawk);
            frame[0] = static_cast<uint8_t>(code >> 8);
            frame[1] = static_cast<uint8_t>(code);
            break;
        }
    }
    if (kind == Kind::identification || kind == Kind::position || kind == Kind::velocity ||
        kind == Kind::allCall) {
        writeParity(frame.data(), length, 0);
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
    BitWriter bits(frame.data());
    putIdentification(bits, address, callsign);
    writeParity(frame.data(), frame.size(), 0);
    ModesMessage message;
    message.format = MessageFormat::beast;
    message.data.assign(frame.begin(), frame.end());
    return message;
}

void StreamGenerator::appendWire(const ModesMessage& message, MessageFormat format, std::string& out) {
    SharedBuffer buffer;
    switch (format) {
        case MessageFormat::beast:
            buffer = message.toBeast();
            break;
        case MessageFormat::avr:
            buffer = message.toAvr();
            break;
        case MessageFormat::avrmlat:
            buffer = message.toAvrMlat();
            break;
        case MessageFormat::sbs10001:
            buffer = message.toSbs();
            break;
        default:
            return;
    }
    if (buffer) {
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

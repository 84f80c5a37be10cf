// StatsFixture: a Stats object on a test clock, in UTC (or a given offset), keeping its
// "distances.json" in a temporary folder; messages are fed as the dispatcher feeds them. And
// pointAt, the position at a bearing and distance from another, on the sphere the statistics
// measure on.
#pragma once

#include "stats/Stats.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/support/processes/TempDir.h"

#include <boost/asio/io_context.hpp>

#include <cmath>
#include <memory>
#include <utility>

namespace vantrel::test {

// 2024-03-05 00:00:00 UTC, a Tuesday in a 31-day month.
constexpr uint32_t march5 = 1709596800;

// The receiver of the tests.
constexpr double receiverLat = 51.5;
constexpr double receiverLon = -0.5;

// Metres per nautical mile as the statistics convert.
constexpr double metresPerNauticalMile = 1.0 / 0.0005399568;

inline std::pair<double, double> pointAt(double lat, double lon, double bearingDegrees, double metres) {
    constexpr double radiansPerDegree = 0.017453292519943295;
    constexpr double earthRadius = 12745590.0 / 2;
    const double phi1 = lat * radiansPerDegree;
    const double lambda1 = lon * radiansPerDegree;
    const double theta = bearingDegrees * radiansPerDegree;
    const double delta = metres / earthRadius;
    const double phi2 =
        std::asin(std::sin(phi1) * std::cos(delta) + std::cos(phi1) * std::sin(delta) * std::cos(theta));
    const double lambda2 = lambda1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(phi1),
                                                std::cos(delta) - std::sin(phi1) * std::sin(phi2));
    return {phi2 / radiansPerDegree, lambda2 / radiansPerDegree};
}

struct StatsOptions {
    bool withLocation = true;
    bool metric = false;
    int32_t utcOffset = 0;
};

class StatsFixture {
  public:
    explicit StatsFixture(StatsOptions options = {}) { make(options); }

    void make(StatsOptions options) {
        stats.reset();
        StatsSettings settings;
        settings.metricUnits = options.metric;
        settings.hasReceiverLocation = options.withLocation;
        settings.receiverLatitude = receiverLat;
        settings.receiverLongitude = receiverLon;
        settings.distancesFile = distancesFile();
        settings.clock = [this] { return now; };
        settings.utcOffset = options.utcOffset;
        AircraftTableSettings tableSettings;
        tableSettings.clock = [this] { return now; };
        tableSettings.metricUnits = options.metric;
        stats = std::make_unique<Stats>(io, std::move(settings), std::move(tableSettings));
    }

    std::string distancesFile() const { return dir.file("distances.json"); }

    void feed(const ModesData& data) {
        Message message;
        stats->update(message, data);
    }

    // A DF 17 airborne position of the aircraft at the bearing and range (nautical miles, or
    // kilometres with metric) from the receiver.
    ModesDataBuilder positionAt(uint32_t icao, double bearing, double range, bool metric = false) const {
        const double metres = metric ? range * 1000.0 : range * metresPerNauticalMile;
        const auto [lat, lon] = pointAt(receiverLat, receiverLon, bearing, metres);
        return ModesDataBuilder(17, icao, now).type(11).position(lat, lon);
    }

    boost::asio::io_context io;
    TempDir dir;
    uint32_t now = march5 + 10 * 3600;  // 10:00
    std::unique_ptr<Stats> stats;
};

}  // namespace vantrel::test

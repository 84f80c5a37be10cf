/*
 * Thins the stream of decoded messages into track points and serves them to the JSON and chart
 * writers. update records position, ground state, track, altitude and speed, and runs checkJump
 * and computeTrack on each position. It calls addPoint once a point is due and a position is
 * known. pointDue_ is the hand-off between these steps: each test only sets it, and addPoint
 * clears it. The readers select points by change serial, which relies on append keeping serials in
 * order.
 */
#include "tracking/TrackHistory.h"

#include "core/Geo.h"
#include "core/Logger.h"
#include "core/TextAppend.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

using boost::property_tree::ptree;

// Positions further apart than this within maxJumpSeconds are taken as a false position.
constexpr float maxSpeedMetresPerSecond = 5000.0f;
// A jump is tested only while the reference position is less than 600 s old.
constexpr uint32_t maxJumpSeconds = 600;
// More than 15 s between positions marks the next point as a gap.
constexpr uint32_t gapSeconds = 15;
constexpr float minTrackChange = 3.0f;
constexpr float minAltitudeChange = 256.0f;
constexpr double minSpeedChange = 5.0;
// Altitudes at or above this are not taken as a point's altitude; such a point carries the last
// altitude below it.
constexpr float maxPointAltitude = 47000.0f;
// groundCount_ is never cleared before reset(), so the six messages need not come in a row.
constexpr int groundMessagesBeforeTrusted = 6;

bool ignoredFormat(uint32_t df) {
    return df == 0 || df == 4 || df == 16 || df == 20;
}

void appendText(ptree& array, const std::string& text) {
    array.push_back(ptree::value_type("", ptree(text)));
}

std::string generalText(double value, int significantDigits) {
    std::string text;
    appendGeneral(text, value, significantDigits);
    return text;
}

std::string decimalText(uint64_t value) {
    std::string text;
    appendDecimal(text, static_cast<int64_t>(value));
    return text;
}

// [ms, value] for the chart series.
void appendChartEntry(ptree& series, uint64_t ms, const std::string& value) {
    ptree entry;
    appendText(entry, decimalText(ms));
    appendText(entry, value);
    series.push_back(ptree::value_type("", entry));
}

// A ground speed as a whole number of knots: cut toward zero, never below 0.
uint64_t wholeKnots(double speed) {
    // Capped at 1e9 so that the cast stays in range; a NaN fails speed > 0 and gives 0.
    return speed > 0 ? static_cast<uint64_t>(std::min(speed, 1e9)) : 0;
}

}  // namespace

void TrackHistory::update(ChangeSerial serial, const ModesData& data) {
    if (ignoredFormat(data.df)) {
        return;
    }
    const uint32_t t = data.receiveTime;
    const bool hasPosition = data.has(ModesFlag::LAT) && data.has(ModesFlag::LON);
    const float latitude = static_cast<float>(data.lat);
    const float longitude = static_cast<float>(data.lon);

    if (hasPosition) {
        latitude_ = latitude;
        longitude_ = longitude;
        // Unsigned: 120 after 100 is 20 s, which is a gap; an earlier time wraps to a huge
        // difference and is a gap too.
        if (positionKnown_ && t - positionTime_ > gapSeconds) {
            pointDue_ = true;
            gap_ = true;
        }
        positionTime_ = t;
        if (!positionKnown_) {
            pointDue_ = true;
        }
        positionKnown_ = true;
        if (!trackReferenceKnown_) {
            trackReferenceLatitude_ = latitude;
            trackReferenceLongitude_ = longitude;
            trackReferenceKnown_ = true;
        }
        if (!jumpReferenceKnown_) {
            jumpReferenceLatitude_ = latitude;
            jumpReferenceLongitude_ = longitude;
            jumpReferenceTime_ = t;
            jumpReferenceKnown_ = true;
        }
    }

    if (data.has(ModesFlag::GR)) {
        ++groundCount_;
        if (groundCount_ >= groundMessagesBeforeTrusted) {
            onGround_ = data.gr;
            groundKnown_ = true;
        }
    } else {
        // A message without the ground flag ends the wait for an altitude after a ground point.
        groundPointAdded_ = false;
    }

    if (data.has(ModesFlag::TT) && !data.has(ModesFlag::BDS50)) {
        track_ = static_cast<float>(data.tt);
        trackKnown_ = true;
        testTrackChange();
    }

    if (data.has(ModesFlag::ALTITUDE)) {
        altitude_ = static_cast<float>(data.altitude);
        altitudeKnown_ = true;
        // For example, last point at 10000 ft and now 10300: 300 > 256, so a point is due.
        if (!lastPointAltitudeKnown_ || std::fabs(lastPointAltitude_ - altitude_) > minAltitudeChange) {
            pointDue_ = true;
        }
    }

    // A jump clears positionKnown_, so no point is added for this message and the next position
    // starts over as a first one.
    if (hasPosition) {
        checkJump(serial, data);
        computeTrack(data);
    }

    if (data.has(ModesFlag::GS)) {
        speed_ = data.gs;
        speedKnown_ = true;
        // Below 2000 feet and on the ground every speed message adds a point.
        if ((altitudeKnown_ && altitude_ / 100.0f < 20.0f) || knownOnGround() || !lastPointSpeedKnown_ ||
            std::fabs(data.gs - lastPointSpeed_) > minSpeedChange) {
            // Otherwise only a speed change over 5 knots makes a point due, for example 250 to 256
            // knots.
            pointDue_ = true;
        }
    }

    // A due point waits for a position; right after a ground point, while every message still
    // carries the ground flag, it also waits for an altitude unless the aircraft is on the ground.
    if (pointDue_ && positionKnown_ && (altitudeKnown_ || knownOnGround() || !groundPointAdded_)) {
        addPoint(serial, t);
    }
}

void TrackHistory::testTrackChange() {
    if (!lastPointTrackKnown_) {
        pointDue_ = true;
        return;
    }
    // Taken the shortest way round the circle: 359 against 2 gives 357, then 3, which is not over
    // 3, so no point.
    float change = std::fabs(track_ - lastPointTrack_);
    if (change > 180.0f) {
        change = 360.0f - change;
    }
    if (change > minTrackChange) {
        pointDue_ = true;
    }
}

void TrackHistory::checkJump(ChangeSerial serial, const ModesData& data) {
    if (!jumpReferenceKnown_) {
        return;
    }
    // Unsigned: a receive time before the reference wraps to a huge value, which is not under 600,
    // so no jump test is made.
    const uint32_t seconds = data.receiveTime - jumpReferenceTime_;
    DistanceBetween distance(jumpReferenceLatitude_, jumpReferenceLongitude_, data.lat, data.lon);
    const auto tooFast = [seconds](double exact) {
        const auto metres = static_cast<float>(exact);
        // With 0 s the distance itself is the speed: 6 km in 0 or 1 s is a jump, while 6 km in 2 s
        // is 3000 m/s and passes.
        const float speed = seconds == 0 ? metres : metres / static_cast<float>(seconds);
        return speed > maxSpeedMetresPerSecond;
    };
    if (seconds < maxJumpSeconds && distance.test(tooFast)) [[unlikely]] {
        resetOnJump(serial, data.icao);
        return;
    }
    if (knownOnGround() && distance.test([](double exact) { return static_cast<float>(exact) > 5.0f; })) {
        pointDue_ = true;
    }
    // The reference follows each position that passed, so the speed is measured between successive
    // positions.
    jumpReferenceLatitude_ = static_cast<float>(data.lat);
    jumpReferenceLongitude_ = static_cast<float>(data.lon);
    jumpReferenceTime_ = data.receiveTime;
}

void TrackHistory::resetOnJump(ChangeSerial serial, uint32_t icao) {
    positionKnown_ = false;
    // The track reference and the last-point values survive; the cleared points and the moved
    // reset serial make clients reload.
    jumpReferenceKnown_ = false;
    gap_ = false;
    points_.clear();
    resetSerial_ = serial;
    if (Logger::enabled(LOG_DEBUG)) {
        std::string text;
        appendHex(text, icao & 0xFFFFFF, 6);
        text += " Track Reset";
        Logger::log(LOG_DEBUG, text);
    }
}

void TrackHistory::computeTrack(const ModesData& data) {
    if (!trackReferenceKnown_) {
        return;
    }
    const bool slowOrLow = knownOnGround() || (altitudeKnown_ && altitude_ < 250.0f);
    // The position must be more than 5 m away on the ground or below 250 ft, otherwise more than
    // 250 m. The reference moves only then, so short hops add up.
    const float threshold = slowOrLow ? 5.0f : 250.0f;
    DistanceBetween distance(trackReferenceLatitude_, trackReferenceLongitude_, data.lat, data.lon);
    if (distance.test([threshold](double exact) { return static_cast<float>(exact) <= threshold; })) {
        return;
    }
    track_ = reverseBearingAsFloat(trackReferenceLatitude_, trackReferenceLongitude_, data.lat, data.lon);
    trackKnown_ = true;
    trackReferenceLatitude_ = static_cast<float>(data.lat);
    trackReferenceLongitude_ = static_cast<float>(data.lon);
    testTrackChange();
}

void TrackHistory::addPoint(ChangeSerial serial, uint32_t time) {
    // At or above 47000 ft lastPointAltitude_ keeps its old value, which the point then carries.
    if (altitudeKnown_ && altitude_ < maxPointAltitude) {
        lastPointAltitude_ = altitude_;
        lastPointAltitudeKnown_ = true;
    }
    if (trackKnown_) {
        lastPointTrack_ = track_;
        lastPointTrackKnown_ = true;
    }
    TrackPoint point;
    point.serial = serial;
    point.time = time;
    point.latitude = latitude_;
    point.longitude = longitude_;
    if (speedKnown_) {
        point.hasSpeed = true;
        point.speed = speed_;
        lastPointSpeed_ = speed_;
        lastPointSpeedKnown_ = true;
    }
    if (knownOnGround()) {
        point.altitude = TrackPoint::groundAltitude;
        groundPointAdded_ = true;
    } else {
        point.altitude = lastPointAltitude_;
    }
    point.gap = gap_;
    gap_ = false;
    append(point, serial);
    pointDue_ = false;
}

void TrackHistory::append(const TrackPoint& point, ChangeSerial serial) {
    // At 5000 points the oldest 500 go before the new one is added, leaving 4501.
    if (points_.size() >= maxPoints) {
        points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(trimCount));
        resetSerial_ = serial;
    }
    // Capacity goes 16, 32 and so on up to 4096, then 5000; after a trim the room is already
    // there.
    if (points_.size() == points_.capacity()) {
        // Grows by doubling but never beyond the cap, so a long track holds no spare room.
        points_.reserve(std::min(std::max<size_t>(16, points_.capacity() * 2), maxPoints));
    }
    points_.push_back(point);
}

void TrackHistory::reset() {
    *this = TrackHistory{};
}

void TrackHistory::pointsToJson(JsonTextWriter& out, std::span<const TrackPoint> points) {
    if (points.empty()) {
        return;
    }
    out.key("TRACK");
    out.beginArray();
    for (const TrackPoint& point : points) {
        out.beginArray();
        out.formattedValue([&point](std::string& text) { text += formatNumber(point.latitude); });
        out.formattedValue([&point](std::string& text) { text += formatNumber(point.longitude); });
        out.formattedValue([&point](std::string& text) { appendGeneral(text, point.altitude, 9); });
        if (point.gap) {
            out.value("U");
        }
        out.endArray();
    }
    out.endArray();
}

void TrackHistory::copyPointsSince(ChangeSerial trackSince, std::vector<TrackPoint>& out) const {
    // Points are appended in serial order.
    const auto first = std::partition_point(
        points_.begin(), points_.end(), [&](const TrackPoint& point) { return point.serial < trackSince; });
    // partition_point is a binary search, valid only while serials never decrease; trackSince 0
    // copies every point.
    out.insert(out.end(), first, points_.end());
}

void TrackHistory::trimOldest(size_t keep, ChangeSerial serial) {
    if (points_.size() <= keep) {
        return;
    }
    // keep 0 removes every point; the reset serial moves only when points were removed.
    points_.erase(points_.begin(), points_.end() - static_cast<std::ptrdiff_t>(keep));
    points_.shrink_to_fit();
    resetSerial_ = serial;
}

std::vector<TrackHistory::ChartPoint> TrackHistory::chartPointsSince(ChangeSerial since) {
    std::vector<ChartPoint> chart;
    for (const TrackPoint& point : points_) {
        if (point.serial < since) {
            continue;
        }
        const bool ground = point.altitude < 0;
        const bool slow = point.hasSpeed && point.speed < 20.0;
        // Slow ground points: one per 5 seconds, also across calls.
        const bool thinnedOut = ground && groundReported_ && slow && point.time - groundReportedTime_ <= 5;
        // A ground point at 100 thins a slow one at 104 but not one at 106, which becomes the new
        // reference. Ground points at 20 knots or more always chart and also move the reference.
        if (!thinnedOut && ground) {
            groundReported_ = true;
            groundReportedTime_ = point.time;
        }
        // Every point enters the chart; thinning only stops its altitude being charted, while its
        // speed still is.
        chart.push_back({point, !thinnedOut});
    }
    return chart;
}

void TrackHistory::chartJson(std::span<const ChartPoint> points, ptree& out) {
    ptree altitudes;
    ptree speeds;
    bool groundSeen = false;
    bool takeOffFound = false;
    uint64_t takeOffMs = 0;
    double takeOffSpeed = 0;
    for (const auto& [point, altitudeCharted] : points) {
        // Widened before the multiply, so that seconds since 1970 times 1000 does not overflow 32
        // bits.
        const uint64_t ms = uint64_t{point.time} * 1000;
        const bool ground = point.altitude < 0;
        if (altitudeCharted) {
            // Ground points chart as 0 feet; a thinned ground point neither charts nor counts as
            // ground seen.
            appendChartEntry(altitudes, ms, ground ? "0" : generalText(point.altitude, 17));
            groundSeen = groundSeen || ground;
        }
        if (point.hasSpeed) {
            appendChartEntry(speeds, ms, decimalText(wholeKnots(point.speed)));
            // The last point after a charted ground point with positive altitude and 115 to 185
            // knots wins. The take-off speed is 90% of its speed: 150 knots gives 135.
            if (groundSeen && point.altitude > 0 && point.speed > 115.0 && point.speed < 185.0) {
                takeOffFound = true;
                takeOffMs = ms;
                takeOffSpeed = point.speed * 0.9;
            }
        }
    }
    if (!altitudes.empty()) {
        out.push_back(ptree::value_type("altPoints", altitudes));
    }
    if (!speeds.empty()) {
        out.push_back(ptree::value_type("speedPoints", speeds));
    }
    if (takeOffFound) {
        ptree takeOff;
        takeOff.push_back(ptree::value_type("timestamp", ptree(decimalText(takeOffMs))));
        takeOff.push_back(ptree::value_type("speed", ptree(generalText(takeOffSpeed, 17))));
        out.push_back(ptree::value_type("takeOff", takeOff));
    }
}

std::string TrackHistory::formatNumber(float value) {
    std::string text;
    appendFixed(text, value, 5);
    return text;
}

}  // namespace vantrel

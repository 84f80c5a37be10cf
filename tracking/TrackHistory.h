// TrackHistory: the flown track of one aircraft, held by its live record. It thins the stream of
// decoded messages into track points, adding one only when the position, track, altitude or speed
// has changed enough to matter (or after a gap, or on the ground), so that the browser can draw
// the track and the altitude and speed charts. It keeps a current track of its own, computed from
// successive positions, for aircraft whose messages carry none, and it drops the track on an
// implausible position jump. Either a jump or the point cap moves the reset serial, which tells
// clients to load the whole track again. Used under the aircraft table's mutex: updated on the
// message thread, read by the web thread.
#pragma once

#include "http/JsonTextWriter.h"
#include "pipeline/ModesData.h"
#include "tracking/Versioned.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantrel {

struct TrackPoint {
    ChangeSerial serial = 0;  // change serial of the message that added the point
    double speed = 0;         // ground speed, knots; meaningful only with hasSpeed
    uint32_t time = 0;        // receive time of that message, seconds since 1970
    float latitude = 0;       // degrees
    float longitude = 0;      // degrees
    float altitude = 0;       // feet; groundAltitude for a point taken on the ground
    bool hasSpeed = false;
    bool gap = false;  // came more than 15 s after the previous position: not joined to it

    static constexpr float groundAltitude = -10000.0f;
};

class TrackHistory {
  public:
    // At most this many points per aircraft: an aircraft parked for days must not grow memory
    // without end. When the list is full the oldest trimCount points are dropped at once and the
    // reset serial moves, so clients reload the track once per trimCount new points rather than
    // on every new point.
    static constexpr size_t maxPoints = 5000;
    static constexpr size_t trimCount = 500;

    // Applies one decoded message; serial is its change serial. DF 0, 4, 16 and 20 are ignored.
    void update(ChangeSerial serial, const ModesData& data);

    // Forgets everything, the points and the reset serial included.
    void reset();

    // Writes the member "TRACK" of the object being written: an array of [latitude, longitude,
    // altitude(, "U" after a gap)] for every point; nothing when there are none. The points are
    // copied out of a track (copyPointsSince): readers copy under the table's lock and write after
    // releasing it.
    static void pointsToJson(JsonTextWriter& out, std::span<const TrackPoint> points);

    // Appends the points whose serial is at least trackSince to out.
    void copyPointsSince(ChangeSerial trackSince, std::vector<TrackPoint>& out) const;

    // Drops the oldest points so that at most keep remain, gives the spare room back, and moves
    // the reset serial to serial when any point went; the table's track budget uses it.
    void trimOldest(size_t keep, ChangeSerial serial);

    // One point of the track chart: the point, and whether its altitude is charted (slow ground
    // points are thinned to one per 5 s, also across charts).
    struct ChartPoint {
        TrackPoint point;
        bool altitudeCharted = false;
    };
    // The chart's points whose serial is at least since (every point when 0), copied under the
    // table's lock; the thinning remembers the last ground point charted.
    std::vector<ChartPoint> chartPointsSince(ChangeSerial since);
    // Adds the chart series of those points, after the lock is let go: "altPoints" [ms, feet],
    // "speedPoints" [ms, knots] and "takeOff" {"timestamp", "speed"} when a take-off follows a
    // charted ground point among them.
    static void chartJson(std::span<const ChartPoint> points, boost::property_tree::ptree& out);

    // A coordinate as text: fixed notation with 5 decimals.
    static std::string formatNumber(float value);

    // The current track, from the messages or computed from the positions.
    bool hasTrack() const { return trackKnown_; }
    float track() const { return track_; }

    // Serial of the last track reset (jump or trim); 0 when none since reset().
    ChangeSerial resetSerial() const { return resetSerial_; }

    const std::vector<TrackPoint>& points() const { return points_; }

  private:
    bool knownOnGround() const { return groundKnown_ && onGround_; }
    void testTrackChange();
    void checkJump(ChangeSerial serial, const ModesData& data);
    // An implausible jump: the track is dropped. Rare, and out of the way of every position.
    [[gnu::cold, gnu::noinline]] void resetOnJump(ChangeSerial serial, uint32_t icao);
    void computeTrack(const ModesData& data);
    void addPoint(ChangeSerial serial, uint32_t time);
    void append(const TrackPoint& point, ChangeSerial serial);

    // The state every message reads comes first, so that it shares cache lines with the record's
    // other fields read by every message; the points and what only the replies read, last.

    // The current state, from the messages.
    float latitude_ = 0;
    float longitude_ = 0;
    uint32_t positionTime_ = 0;
    float altitude_ = 0;
    float track_ = 0;
    uint32_t groundCount_ = 0;  // messages that carried the ground flag
    double speed_ = 0;
    bool positionKnown_ = false;
    bool altitudeKnown_ = false;
    bool trackKnown_ = false;
    bool speedKnown_ = false;
    bool onGround_ = false;
    bool groundKnown_ = false;  // set from the sixth message that carries the ground flag

    bool pointDue_ = false;          // a point is to be added once it can be
    bool gap_ = false;               // handed to the next point
    bool groundPointAdded_ = false;  // the last point was a ground point and every message since
                                     // carried the ground flag

    // What the last point was taken with.
    bool lastPointTrackKnown_ = false;
    bool lastPointAltitudeKnown_ = false;
    bool lastPointSpeedKnown_ = false;
    float lastPointTrack_ = 0;
    float lastPointAltitude_ = 0;  // of the last point that had an altitude
    double lastPointSpeed_ = 0;    // of the last point that had a speed

    // Where the next computed track is measured from.
    float trackReferenceLatitude_ = 0;
    float trackReferenceLongitude_ = 0;
    bool trackReferenceKnown_ = false;

    // What the next position is checked against for a jump.
    bool jumpReferenceKnown_ = false;
    float jumpReferenceLatitude_ = 0;
    float jumpReferenceLongitude_ = 0;
    uint32_t jumpReferenceTime_ = 0;

    std::vector<TrackPoint> points_;  // oldest first
    ChangeSerial resetSerial_ = 0;

    // The last ground point charted, for thinning slow ground points.
    bool groundReported_ = false;
    uint32_t groundReportedTime_ = 0;
};

}  // namespace vantrel

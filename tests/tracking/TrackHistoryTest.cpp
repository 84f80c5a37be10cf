/*
 * Checks TrackHistory, which turns one aircraft's messages into a list of track points, each
 * tagged with the change serial of the message that added it. A point is added on the first
 * position, after a gap of more than 15 seconds, or when track, altitude or speed moves past its
 * threshold. A position jump that is too fast empties the list, and a full list is trimmed. Points
 * from a given serial are written as rows of texts. chartPointsSince and chartJson build the
 * statistics chart, thinning slow ground points and finding the take-off.
 */
#include "tracking/TrackHistory.h"

#include "core/Geo.h"
#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/AllocationCount.h"
#include "tests/tracking/FlightsReply.h"

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using boost::property_tree::ptree;
using test::ModesDataBuilder;

constexpr uint32_t aircraft = 0x4CA1F2;
// Metres per degree of latitude on the sphere the distances are measured on.
constexpr double metresPerDegree = 12745590.0 / 2 * std::numbers::pi / 180;

// Feeds one aircraft's messages, each with the next change serial, at the time it is told.
class Feeder {
  public:
    ModesDataBuilder at(uint32_t time, uint32_t df = 17) const {
        return ModesDataBuilder(df, aircraft, time);
    }

    // Applies the message; answers its serial.
    ChangeSerial send(const ModesData& data) {
        // Pre-increment gives the first message serial 1, so trackSince 0 takes every point.
        track.update(++serial, data);
        return serial;
    }

    size_t points() const { return track.points().size(); }
    const TrackPoint& last() const { return track.points().back(); }

    TrackHistory track;
    ChangeSerial serial = 0;
};

// Marks the message as carrying a BDS 5,0 reply, whose track the history does not take.
ModesData withBds50(ModesData data) {
    data.set(ModesFlag::BDS50);
    return data;
}

// The rows of an array of arrays of texts.
std::vector<std::vector<std::string>> rows(const ptree& array) {
    // The property tree holds each JSON array as a child whose own children are the cells, each
    // with its text.
    std::vector<std::vector<std::string>> out;
    for (const auto& row : array) {
        std::vector<std::string> cells;
        for (const auto& cell : row.second) {
            cells.push_back(cell.second.data());
        }
        out.push_back(cells);
    }
    return out;
}

// The rows of "TRACK" as a reply writes the track's points from trackSince, read back.
std::vector<std::vector<std::string>> trackRows(const TrackHistory& track, ChangeSerial trackSince) {
    // Writes the points, reads the text back and takes the "TRACK" array, as a client would see
    // it.
    return rows(test::readJsonText(test::trackText(track, trackSince)).get_child("TRACK"));
}

TEST(TrackHistoryTest, SurveillanceRepliesAreIgnoredEvenWithAnAltitude) {
    // DF 0, 4, 16 and 20 add neither a point nor a track, although each message carries a
    // position, altitude, track and speed.
    for (const uint32_t df : {0u, 4u, 16u, 20u}) {
        Feeder feeder;
        feeder.send(feeder.at(1000, df).position(51.0, 4.0).altitude(30000).track(90).groundSpeed(400));
        EXPECT_EQ(feeder.points(), 0u) << df;
        EXPECT_FALSE(feeder.track.hasTrack()) << df;
    }
}

TEST(TrackHistoryTest, FirstPositionAddsAPointAtOnceWithAltitudeZeroBeforeAnyAltitude) {
    Feeder feeder;
    const ChangeSerial serial = feeder.send(feeder.at(1000).position(51.4775, -0.4614));
    ASSERT_EQ(feeder.points(), 1u);
    const TrackPoint& point = feeder.last();
    EXPECT_EQ(point.serial, serial);
    EXPECT_EQ(point.time, 1000u);
    EXPECT_EQ(point.latitude, 51.4775f);
    EXPECT_EQ(point.longitude, -0.4614f);
    // No altitude has been reported yet, so the point holds 0.
    EXPECT_EQ(point.altitude, 0.0f);
    EXPECT_FALSE(point.hasSpeed);
    EXPECT_FALSE(point.gap);
    // The same position again adds nothing.
    feeder.send(feeder.at(1001).position(51.4775, -0.4614));
    EXPECT_EQ(feeder.points(), 1u);
}

// The same position 15 seconds later adds nothing. 16 seconds later it adds a point marked gap.
// Only a gap point's written row gets a fourth cell, "U".
TEST(TrackHistoryTest, APositionMoreThan15SecondsAfterThePreviousStartsAGap) {
    struct Case {
        uint32_t secondsAfter;
        bool added;
    };
    for (const Case c : {Case{15, false}, Case{16, true}}) {
        Feeder feeder;
        feeder.send(feeder.at(1000).position(51.0, 4.0));
        feeder.send(feeder.at(1000 + c.secondsAfter).position(51.0, 4.0));
        ASSERT_EQ(feeder.points(), c.added ? 2u : 1u) << c.secondsAfter;
        EXPECT_EQ(feeder.last().gap, c.added);
        const auto track = trackRows(feeder.track, 0);
        EXPECT_EQ(track.back().size(), c.added ? 4u : 3u);
        if (c.added) {
            EXPECT_EQ(track.back()[3], "U");
        }
    }
}

// Track change is measured the short way round the circle. 359 to 2 is 3 degrees and adds nothing,
// while 359 to 3 is 4 degrees and adds a point. 180 to 0 is 180 degrees and adds. The stored track
// follows every message either way.
TEST(TrackHistoryTest, TrackChangesOfMoreThan3DegreesAddAPoint) {
    struct Case {
        double first;
        double second;
        bool added;
    };
    const Case cases[] = {
        {90, 93, false}, {90, 93.5, true}, {90, 87, false}, {359, 2, false},
        {359, 3, true},  {2, 359, false},  {3, 359, true},  {180, 0, true},
    };
    for (const Case& c : cases) {
        Feeder feeder;
        feeder.send(feeder.at(1000).position(51.0, 4.0).track(c.first));
        feeder.send(feeder.at(1001).track(c.second));
        EXPECT_EQ(feeder.points(), c.added ? 2u : 1u) << c.first << " -> " << c.second;
        EXPECT_TRUE(feeder.track.hasTrack());
        EXPECT_EQ(feeder.track.track(), static_cast<float>(c.second));
    }
}

// A BDS 5,0 track is not taken, so there is no track and no second point.
TEST(TrackHistoryTest, TrackOfABds50ReplyIsNotTaken) {
    Feeder feeder;
    feeder.send(feeder.at(1000).position(51.0, 4.0));
    feeder.send(withBds50(feeder.at(1001).track(120)));
    EXPECT_FALSE(feeder.track.hasTrack());
    EXPECT_EQ(feeder.points(), 1u);
}

// The change must exceed 256 ft either way. From 10000 ft, 10256 and 9744 add nothing. 10257 and
// 9743 add a point with the new altitude.
TEST(TrackHistoryTest, AltitudeChangesOfMoreThan256FeetAddAPoint) {
    struct Case {
        int32_t second;
        bool added;
    };
    for (const Case c : {Case{10256, false}, Case{10257, true}, Case{9744, false}, Case{9743, true}}) {
        Feeder feeder;
        feeder.send(feeder.at(1000).position(51.0, 4.0).altitude(10000));
        EXPECT_EQ(feeder.last().altitude, 10000.0f);
        feeder.send(feeder.at(1001).altitude(c.second));
        ASSERT_EQ(feeder.points(), c.added ? 2u : 1u) << c.second;
        EXPECT_EQ(feeder.last().altitude, c.added ? static_cast<float>(c.second) : 10000.0f);
    }
}

// The 47000 ft message still adds a point, but that point carries the previous altitude. 46999 ft
// is taken.
TEST(TrackHistoryTest, AltitudesOf47000FeetAndAboveNeverReachAPoint) {
    Feeder feeder;
    feeder.send(feeder.at(1000).position(51.0, 4.0).altitude(30000));
    feeder.send(feeder.at(1001).altitude(47000));
    ASSERT_EQ(feeder.points(), 2u);
    EXPECT_EQ(feeder.last().altitude, 30000.0f);  // the previous point's altitude
    feeder.send(feeder.at(1002).altitude(46999));
    EXPECT_EQ(feeder.last().altitude, 46999.0f);
}

TEST(TrackHistoryTest, SpeedAddsAPointAbove5KnotsOrAtEverySpeedBelow2000Feet) {
    struct Case {
        int32_t altitude;
        double first;
        double second;
        bool added;
    };
    const Case cases[] = {
        {10000, 300, 305, false}, {10000, 300, 305.5, true}, {10000, 300, 294.5, true},
        {2000, 300, 300, false},  {1999, 300, 300, true},    {0, 140, 140, true},
    };
    for (const Case& c : cases) {
        Feeder feeder;
        feeder.send(feeder.at(1000).position(51.0, 4.0).altitude(c.altitude).groundSpeed(c.first));
        ASSERT_EQ(feeder.points(), 1u);
        EXPECT_TRUE(feeder.last().hasSpeed);
        feeder.send(feeder.at(1001).groundSpeed(c.second));
        ASSERT_EQ(feeder.points(), c.added ? 2u : 1u) << c.altitude << " " << c.first << " -> " << c.second;
        EXPECT_EQ(feeder.last().speed, c.added ? c.second : c.first);
    }
}

// A track is computed from two positions one second apart only when they lie far enough apart. At
// 30000 ft that is more than 250 m, and with no altitude 251 m is enough. Below 250 ft, 6 m
// suffices, while at 250 ft it does not.
TEST(TrackHistoryTest, TrackIsComputedFromPositionsBeyondTheThreshold) {
    struct Case {
        const char* what;
        int32_t altitude;  // -1: none
        double metresEast;
        bool computed;
    };
    const Case cases[] = {
        {"250 m at altitude", 30000, 249, false}, {"251 m at altitude", 30000, 251, true},
        {"no altitude", -1, 251, true},           {"6 m below 250 ft", 249, 6, true},
        {"6 m at 250 ft", 250, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feeder feeder;
        ModesDataBuilder first = feeder.at(1000).position(0.0, 10.0);
        // On the equator a degree of longitude spans as many metres as a degree of latitude, so
        // the east offset divides by metresPerDegree alone.
        ModesDataBuilder second = feeder.at(1001).position(0.0, 10.0 + c.metresEast / metresPerDegree);
        if (c.altitude >= 0) {
            first.altitude(c.altitude);
            second.altitude(c.altitude);
        }
        feeder.send(first);
        feeder.send(second);
        EXPECT_EQ(feeder.track.hasTrack(), c.computed);
        if (c.computed) {
            EXPECT_NEAR(feeder.track.track(), 90.0f, 0.01f);  // eastbound on the equator
            EXPECT_EQ(feeder.points(), 2u);                   // the first known track adds a point
        }
    }
}

// Speed is distance over seconds, or the bare distance when seconds is 0. Above 5000 m/s within
// 600 seconds the track resets. 50 km in 5 s is 10000 m/s and resets. 3500 km in 599 s is about
// 5843 m/s and resets, but at 600 s there is no reset. A reset empties the points, records the
// jump's serial as resetSerial and logs one line.
TEST(TrackHistoryTest, JumpFasterThan5000MetresPerSecondWithin600SecondsResetsTheTrack) {
    struct Case {
        const char* what;
        double metresNorth;
        uint32_t seconds;
        bool reset;
    };
    const Case cases[] = {
        {"50 km in 5 s", 50000, 5, true},
        {"50 km in 600 s", 50000, 600, false},
        {"5001 m in the same second", 5001, 0, true},
        {"4999 m in the same second", 4999, 0, false},
        {"3500 km in 599 s", 3500000, 599, true},
        {"3500 km in 600 s", 3500000, 600, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        Feeder feeder;
        feeder.send(feeder.at(1000).position(10.0, 20.0).altitude(30000).track(45));
        const ChangeSerial jump =
            feeder.send(feeder.at(1000 + c.seconds).position(10.0 + c.metresNorth / metresPerDegree, 20.0));
        EXPECT_EQ(feeder.track.resetSerial(), c.reset ? jump : 0u);
        EXPECT_EQ(log.count("4CA1F2 Track Reset"), c.reset ? 1u : 0u);
        if (c.reset) {
            EXPECT_EQ(feeder.points(), 0u);
            EXPECT_TRUE(feeder.track.hasTrack());  // the track is kept
            // The next position starts the track again without a gap.
            feeder.send(feeder.at(1000 + c.seconds + 1).position(10.0, 20.0));
            ASSERT_EQ(feeder.points(), 1u);
            EXPECT_FALSE(feeder.last().gap);
        } else {
            EXPECT_GE(feeder.points(), 1u);
        }
    }
}

// The thresholds hold exactly whatever the direction: positions all around the threshold
// distances decide as the great-circle distance itself does.
TEST(TrackHistoryTest, ThresholdsFollowTheExactDistanceInEveryDirection) {
    // A fixed seed makes the 400 cases the same on every run.
    std::mt19937_64 random(18);
    std::uniform_real_distribution<double> bearing(0, 2 * std::numbers::pi);
    std::uniform_real_distribution<double> spread(0.97, 1.03);
    for (int i = 0; i < 400; ++i) {
        // With spread between 0.97 and 1.03, latitude falls between 28.2 and 31.8 degrees.
        const double latitude = 60.0 * spread(random) - 30.0;
        const double angle = bearing(random);
        const bool jumpCase = i % 2 == 1;
        // Odd cases test the jump check with seconds of i mod 7, from 0 to 6. Even cases test the
        // 250 m track threshold at 1 second.
        const uint32_t seconds = jumpCase ? static_cast<uint32_t>(i % 7) : 1;
        // The distance is spread 3 per cent either side of the threshold, so both outcomes occur.
        const double metres = (jumpCase ? 5000.0 * std::max(seconds, 1u) : 250.0) * spread(random);
        const double north = metres * std::cos(angle) / metresPerDegree;
        // A degree of longitude shrinks with the cosine of latitude, so the east offset is widened
        // to cover the same metres.
        const double east =
            metres * std::sin(angle) / metresPerDegree / std::cos(latitude * std::numbers::pi / 180);
        Feeder feeder;
        feeder.send(feeder.at(1000).position(latitude, 20.0).altitude(30000));
        feeder.send(feeder.at(1000 + seconds).position(latitude + north, 20.0 + east).altitude(30000));
        // The expected decision uses greatCircleDistance rounded to float, and the same speed rule
        // as the jump test.
        const auto exact = static_cast<float>(
            greatCircleDistance(static_cast<float>(latitude), 20.0f, latitude + north, 20.0 + east));
        if (jumpCase) {
            const float speed = seconds == 0 ? exact : exact / static_cast<float>(seconds);
            EXPECT_EQ(feeder.track.resetSerial() != 0, speed > 5000.0f) << i;
        } else {
            EXPECT_EQ(feeder.track.hasTrack(), exact > 250.0f) << i;
        }
    }
}

// The two neighbouring longitudes east of (latitude, 20) between which the exact distance from
// there, as tooFar sees it, passes its threshold: the first is within, the second beyond.
template <typename TooFar>
std::pair<double, double> longitudesAtTheEdge(double latitude, TooFar tooFar) {
    // Bisects between 20 and 21 degrees until within and beyond are neighbouring doubles. Each
    // middle goes to the side tooFar puts it on, so tooFar is false at within and true at beyond.
    double within = 20.0;
    double beyond = 21.0;
    // The loop ends when no double lies between the two bounds.
    while (std::nextafter(within, beyond) < beyond) {
        const double middle = within + (beyond - within) / 2;
        const double exact = greatCircleDistance(static_cast<float>(latitude), 20.0f, latitude, middle);
        (tooFar(static_cast<float>(exact)) ? beyond : within) = middle;
    }
    return {within, beyond};
}

// On the very edge of each threshold, one step of a double apart, positions decide as the exact
// distance rounded to a float does.
TEST(TrackHistoryTest, ThresholdsHoldToTheLastStepOfTheDistance) {
    const double latitude = 47.3;
    for (const int32_t altitude : {30000, 249}) {
        // Below 250 ft the track threshold is 5 m; at 30000 ft it is 250 m.
        const float threshold = altitude < 250 ? 5.0f : 250.0f;
        SCOPED_TRACE(threshold);
        const auto [within, beyond] =
            longitudesAtTheEdge(latitude, [&](float metres) { return metres > threshold; });
        for (const double longitude : {within, beyond}) {
            Feeder feeder;
            feeder.send(feeder.at(1000).position(latitude, 20.0).altitude(altitude));
            feeder.send(feeder.at(1001).position(latitude, longitude).altitude(altitude));
            // Only the longitude beyond the edge may yield a track.
            EXPECT_EQ(feeder.track.hasTrack(), longitude == beyond);
        }
    }
    // Seconds 0 tests the bare distance; 3 tests the distance divided by the seconds.
    for (const uint32_t seconds : {0u, 3u}) {
        SCOPED_TRACE(seconds);
        const auto [within, beyond] = longitudesAtTheEdge(latitude, [&](float metres) {
            return (seconds == 0 ? metres : metres / static_cast<float>(seconds)) > 5000.0f;
        });
        for (const double longitude : {within, beyond}) {
            Feeder feeder;
            feeder.send(feeder.at(1000).position(latitude, 20.0).altitude(30000));
            const ChangeSerial jump = feeder.send(feeder.at(1000 + seconds).position(latitude, longitude));
            EXPECT_EQ(feeder.track.resetSerial(), longitude == beyond ? jump : 0u);
        }
    }
}

// The first five on-ground messages leave the altitude at 0 and, moving 10 m each, add no point
// after the first. The sixth adds a ground point at groundAltitude. After that, a 6 m move adds a
// point while a 4 m move does not, and every speed message on the ground adds a point.
TEST(TrackHistoryTest, FromTheSixthGroundMessageOnPointsAreGroundPointsAndMovementAddsThem) {
    Feeder feeder;
    double latitude = 51.0;
    // Each call moves the latitude north and answers the new latitude.
    auto moveMetres = [&](double metres) { return latitude += metres / metresPerDegree; };
    uint32_t time = 1000;
    feeder.send(feeder.at(time++).position(latitude, 4.0).onGround(true));
    ASSERT_EQ(feeder.points(), 1u);
    EXPECT_EQ(feeder.last().altitude, 0.0f);  // not yet trusted to be on the ground
    for (int message = 2; message <= 5; ++message) {
        feeder.send(feeder.at(time++).position(moveMetres(10), 4.0).onGround(true));
    }
    EXPECT_EQ(feeder.points(), 1u);
    feeder.send(feeder.at(time++).position(moveMetres(10), 4.0).onGround(true));  // the sixth
    ASSERT_EQ(feeder.points(), 2u);
    EXPECT_EQ(feeder.last().altitude, TrackPoint::groundAltitude);
    feeder.send(feeder.at(time++).position(moveMetres(6), 4.0).onGround(true));
    EXPECT_EQ(feeder.points(), 3u);
    feeder.send(feeder.at(time++).position(moveMetres(4), 4.0).onGround(true));
    EXPECT_EQ(feeder.points(), 3u);  // 4 m: not a movement
    feeder.send(feeder.at(time++).groundSpeed(3).onGround(true));
    feeder.send(feeder.at(time++).groundSpeed(3).onGround(true));
    EXPECT_EQ(feeder.points(), 5u);  // on the ground every speed message adds a point
    // The third cell of the last row is the altitude text of a ground point.
    EXPECT_EQ(trackRows(feeder.track, 0).back()[2], "-10000");
}

TEST(TrackHistoryTest, TheReplySendsThePointsFromTrackSince) {
    Feeder feeder;
    const ChangeSerial first = feeder.send(feeder.at(1000).position(51.4775, -0.4614).altitude(35000));
    const ChangeSerial second = feeder.send(feeder.at(1001).position(51.5, -0.5).altitude(1250));
    struct Case {
        ChangeSerial trackSince;
        size_t points;
    };
    // Points whose serial is at least trackSince are sent. 0 and first both send two points,
    // second sends one, and second + 1 sends none.
    for (const Case c : {Case{0, 2}, Case{first, 2}, Case{second, 1}, Case{second + 1, 0}}) {
        if (c.points == 0) {
            EXPECT_EQ(test::trackText(feeder.track, c.trackSince), "{}");  // no "TRACK" at all
        } else {
            const auto track = trackRows(feeder.track, c.trackSince);
            ASSERT_EQ(track.size(), c.points);
            // Coordinates are written with five decimals and the altitude as a whole number.
            EXPECT_EQ(track.back(), (std::vector<std::string>{"51.50000", "-0.50000", "1250"}));
            if (c.points == 2) {
                EXPECT_EQ(track.front(), (std::vector<std::string>{"51.47750", "-0.46140", "35000"}));
            }
        }
    }
}

TEST(TrackHistoryTest, FormatNumberHasFiveDecimals) {
    EXPECT_EQ(TrackHistory::formatNumber(51.4775f), "51.47750");
    // A value that rounds to zero keeps its minus sign.
    EXPECT_EQ(TrackHistory::formatNumber(-0.000001f), "-0.00000");
    EXPECT_EQ(TrackHistory::formatNumber(180.0f), "180.00000");
}

// A take-off run: a slow ground phase, then the climb.
class TrackHistoryStatsTest : public ::testing::Test {
  protected:
    // Thirteen ground messages at 1000 to 1012 are sent at 5 knots. Then comes the climb at 1020
    // with 500 ft and 150 knots, then 800 ft and 170.9 knots, then 190 knots alone.
    void SetUp() override {
        for (uint32_t t = 1000; t <= 1012; ++t) {  // the ground points begin with the sixth
            const ChangeSerial serial =
                feeder.send(feeder.at(t).position(51.0, 4.0).groundSpeed(5).onGround(true));
            if (t == 1012) {
                // The 1012 point is the last ground point; its serial is kept for the cross-query
                // test.
                lastGroundSerial = serial;
            }
        }
        climbSerial =
            feeder.send(feeder.at(1020).position(51.0, 4.0).onGround(false).altitude(500).groundSpeed(150));
        feeder.send(feeder.at(1021).altitude(800).groundSpeed(170.9));
        feeder.send(feeder.at(1022).groundSpeed(190));
    }

    // The chart of the points since, as the statistics make it: copied, then written.
    ptree chart(ChangeSerial since) {
        ptree out;
        // chartJson writes the copied points into out.
        TrackHistory::chartJson(feeder.track.chartPointsSince(since), out);
        return out;
    }

    Feeder feeder;
    ChangeSerial lastGroundSerial = 0;
    ChangeSerial climbSerial = 0;
};

// Chart times are in milliseconds, time times 1000. The 1022 point repeats 800 ft because its
// message carried only a speed.
TEST_F(TrackHistoryStatsTest, SlowGroundPointsAreThinnedAndTheTakeOffFollowsTheGround) {
    const ptree out = chart(0);
    using Rows = std::vector<std::vector<std::string>>;
    // 1000 is the first point (altitude 0, not yet on the ground); 1005 is the first ground point;
    // slow ground points come at most one per 5 seconds after it.
    EXPECT_EQ(rows(out.get_child("altPoints")), (Rows{{"1000000", "0"},
                                                      {"1005000", "0"},
                                                      {"1011000", "0"},
                                                      {"1020000", "500"},
                                                      {"1021000", "800"},
                                                      {"1022000", "800"}}));
    const Rows speeds = rows(out.get_child("speedPoints"));
    // The first point, eight ground points and three climb points.
    ASSERT_EQ(speeds.size(), 1u + 8u + 3u);
    EXPECT_EQ(speeds.front(), (std::vector<std::string>{"1000000", "5"}));
    EXPECT_EQ(speeds[10], (std::vector<std::string>{"1021000", "170"}));  // truncated
    // The last point between 115 and 185 knots after the ground, at 90 per cent.
    EXPECT_EQ(out.get<std::string>("takeOff.timestamp"), "1021000");
    // %.17g gives the double 170.9 * 0.9 with every digit needed, which the chart's text must
    // match.
    char speed[32];
    std::snprintf(speed, sizeof speed, "%.17g", 170.9 * 0.9);
    EXPECT_EQ(out.get<std::string>("takeOff.speed"), speed);
}

// From climbSerial only the three climb points are in the query. With no ground point in the same
// query, no takeOff member is written.
TEST_F(TrackHistoryStatsTest, NoTakeOffWithoutTheGroundInTheSameQuery) {
    const ptree out = chart(climbSerial);
    EXPECT_EQ(out.get_child("altPoints").size(), 3u);
    EXPECT_EQ(out.count("takeOff"), 0u);
}

// The thinning keeps, between calls, the last ground point it sent. The first query starts with
// 1012. The same query repeated drops 1012 and starts with the climb at 1020.
TEST_F(TrackHistoryStatsTest, GroundThinningHoldsAcrossQueries) {
    const ptree first = chart(lastGroundSerial);  // the 1012 point: 1 s after 1011
    EXPECT_EQ(rows(first.get_child("altPoints")).front(), (std::vector<std::string>{"1012000", "0"}));
    const ptree second = chart(lastGroundSerial);  // now 1012 was the last one sent
    EXPECT_EQ(rows(second.get_child("altPoints")).front(), (std::vector<std::string>{"1020000", "500"}));
    // A serial past the last point gives an empty chart.
    EXPECT_TRUE(chart(feeder.serial + 1).empty());
}

// The first point and each following speed message below 2000 ft add a point, filling the list to
// maxPoints. One more point first trims the oldest trimCount points. The list is left with
// maxPoints - trimCount + 1 points, and resetSerial moves to the trimming message's serial.
TEST(TrackHistoryTest, TheListKeepsAtMost5000PointsAndTrimmingMovesTheResetSerial) {
    Feeder feeder;
    feeder.send(feeder.at(1000).position(51.0, 4.0).altitude(1000));  // below 2000 ft every speed adds
    for (size_t i = 1; i < TrackHistory::maxPoints; ++i) {
        feeder.send(feeder.at(1000).groundSpeed(100));
    }
    ASSERT_EQ(feeder.points(), TrackHistory::maxPoints);
    EXPECT_EQ(feeder.track.resetSerial(), 0u);
    // The list's capacity never grows past maxPoints.
    EXPECT_LE(feeder.track.points().capacity(), TrackHistory::maxPoints);
    // The point at index trimCount is the first to survive the trim.
    const ChangeSerial oldestKept = feeder.track.points()[TrackHistory::trimCount].serial;
    const ChangeSerial trim = feeder.send(feeder.at(1000).groundSpeed(100));
    EXPECT_EQ(feeder.points(), TrackHistory::maxPoints - TrackHistory::trimCount + 1);
    EXPECT_EQ(feeder.track.points().front().serial, oldestKept);
    EXPECT_EQ(feeder.last().serial, trim);
    EXPECT_EQ(feeder.track.resetSerial(), trim);
    // The next points go in without another trim until the list is full again.
    const ChangeSerial next = feeder.send(feeder.at(1000).groundSpeed(100));
    EXPECT_EQ(feeder.track.resetSerial(), trim);
    EXPECT_EQ(feeder.last().serial, next);
}

// 100 repeats of an unchanged message add no point and must allocate nothing.
TEST(TrackHistoryTest, MessagesThatAddNoPointAllocateNothing) {
    Feeder feeder;
    feeder.send(feeder.at(1000).position(51.0, 4.0).altitude(35000).groundSpeed(450).track(90));
    const ModesData same = feeder.at(1001).position(51.0, 4.0).altitude(35000).groundSpeed(450).track(90);
    test::AllocationScope allocations;
    for (int i = 0; i < 100; ++i) {
        feeder.send(same);
    }
    EXPECT_EQ(allocations.made(), 0u);
    EXPECT_EQ(feeder.points(), 1u);
}

TEST(TrackHistoryTest, ResetForgetsEverythingWithTheResetSerial) {
    Feeder feeder;
    feeder.send(feeder.at(1000).position(10.0, 20.0).track(45).altitude(5000));
    // Two degrees north in one second is far above 5000 m/s, so the track resets.
    feeder.send(feeder.at(1001).position(12.0, 20.0));  // a jump
    ASSERT_NE(feeder.track.resetSerial(), 0u);
    // reset clears the resetSerial, the track and the points.
    feeder.track.reset();
    EXPECT_EQ(feeder.track.resetSerial(), 0u);
    EXPECT_FALSE(feeder.track.hasTrack());
    EXPECT_EQ(feeder.points(), 0u);
    // Like a new aircraft: the next position adds a point at once, with no track.
    feeder.send(feeder.at(5000).position(30.0, 20.0));
    ASSERT_EQ(feeder.points(), 1u);
    // The earlier 5000 ft is forgotten too, so the new point holds 0.
    EXPECT_EQ(feeder.last().altitude, 0.0f);
}

}  // namespace
}  // namespace vantrel

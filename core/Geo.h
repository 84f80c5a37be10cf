// Geodesy and number helpers shared by the decoder, the text parser and the writers: great-circle
// distance and bearings on a sphere, the distance and bearing from a fixed point (GeoOrigin),
// comparisons of a distance that mostly need no trigonometry (DistanceBetween), relative float
// comparison, half-up rounding. Pure functions and values used on one thread at a time.
#pragma once

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace geo {
inline constexpr double radiansPerDegree = 0.017453292519943295;
// Of the sphere every distance here is measured on.
inline constexpr double earthDiameterMetres = 12745590.0;

// A latitude in radians with its sine and cosine (the library's), and what the series of the
// distance and bearing near a point take of them.
struct LatitudeTrig {
    explicit LatitudeTrig(double radians);

    double phi;
    double sin;
    double cos;
    double sinCos;
    double sinSquared;
    double unit;  // sin^2 + cos^2
};
}  // namespace geo

// floor(x + 0.5): 2.5 -> 3, -2.5 -> -2.
double roundHalfUp(double x);

// True when max(|a|, |b|) * epsilon >= |a - b|.
bool nearlyEqual(double a, double b, float epsilon);

// Haversine distance in metres between two positions in degrees.
double greatCircleDistance(double lat1, double lon1, double lat2, double lon2);

// Direction, in [0, 360), in which one leaves point 1 towards point 2.
double initialBearing(double lat1, double lon1, double lat2, double lon2);

// Direction of travel, in [0, 360), on arrival at point 2 when coming from point 1.
double reverseBearing(double lat1, double lon1, double lat2, double lon2);

// reverseBearing rounded to float, bit for bit: for points some 600 km apart or nearer, below 85
// degrees of latitude, worked out as GeoOrigin::to's bearing is.
float reverseBearingAsFloat(double lat1, double lon1, double lat2, double lon2);

// The great-circle distance between two positions, for the checks that only compare it (a jump,
// a threshold): most are told by cheap bounds on greatCircleDistance's value, rounding included,
// and the exact value is worked out, once, only for a comparison the bounds cannot tell. Every
// answer is the one the exact value gives. A local value of the caller.
class DistanceBetween {
  public:
    // Inline: most comparisons are told by the rough bound worked out here.
    DistanceBetween(double lat1, double lon1, double lat2, double lon2)
        : lat1_(lat1),
          lon1_(lon1),
          lat2_(lat2),
          lon2_(lon2),
          halfDPhi_(std::fabs(lat2 * geo::radiansPerDegree - lat1 * geo::radiansPerDegree) / 2),
          halfDLambda_(std::fabs((lon2 - lon1) * geo::radiansPerDegree) / 2) {
        // With x the sum of the two angles, the haversine term h is at most x^2 (each sine at
        // most its angle, the cosines at most 1), and the distance, the diameter times
        // asin(sqrt(h)), at most D * x / sqrt(1 - x^2), which is below D * x * 1.006 for
        // x <= 0.1.
        const double x = halfDPhi_ + halfDLambda_;
        if (x <= maxBoundedHalfAngles) {
            upper_ = x * (geo::earthDiameterMetres * 1.006) + absoluteSlackMetres;
        } else {
            exact();  // far apart, or not a number
        }
    }

    // Answers holds(greatCircleDistance(lat1, lon1, lat2, lon2)). holds must be monotone in the
    // distance (once true or false as the distance grows, it stays so), as a comparison with a
    // threshold is, also after a rounding, a conversion to float or a division by a positive
    // number.
    template <typename Predicate>
    bool test(Predicate holds) {
        if (holds(lower_) == holds(upper_)) {
            return holds(lower_);
        }
        if (bounds_ == Bounds::rough) {
            // First the distance along the meridian, which the haversine's own term for the
            // latitudes gives: D asin(sin(|dPhi| / 2)) = D |dPhi| / 2.
            lower_ = std::max(
                0.0, geo::earthDiameterMetres * halfDPhi_ * (1 - relativeSlack) - absoluteSlackMetres);
            if (holds(lower_) == holds(upper_)) {
                return holds(lower_);
            }
            tighten();
            if (holds(lower_) == holds(upper_)) {
                return holds(lower_);
            }
        }
        return holds(exact());
    }

    // greatCircleDistance itself.
    double exact();

  private:
    enum class Bounds { rough, tight, exact };

    // The bounds are worked out for positions whose haversine angles, |dPhi| / 2 and
    // |dLambda| / 2, sum to at most this (radians; some 1,270 km apart), and, for the tight
    // bounds, for latitudes within this (radians; 84.8 degrees), where the cosine's bounds stay
    // positive.
    static constexpr double maxBoundedHalfAngles = 0.1;
    static constexpr double maxBoundedLatitude = 1.48;
    // Slack that covers, many times over, the rounding of greatCircleDistance's library calls
    // and of the bounds' own arithmetic (each some 1e-15 of the distance).
    static constexpr double relativeSlack = 1e-9;
    static constexpr double absoluteSlackMetres = 1e-6;

    void tighten();

    double lat1_;
    double lon1_;
    double lat2_;
    double lon2_;
    double halfDPhi_;  // |dPhi| / 2 and |dLambda| / 2, the haversine's angles
    double halfDLambda_;
    double lower_ = 0;  // lower_ <= greatCircleDistance <= upper_
    double upper_ = 0;
    Bounds bounds_ = Bounds::rough;
};

// A position's distance and bearing from a fixed point, as every reader takes them: as floats.
struct DistanceAndBearing {
    float metres = 0;   // greatCircleDistance, rounded to float
    float bearing = 0;  // initialBearing, in [0, 360), rounded to float
};

// A fixed point (the receiver, the reference point) with its trigonometry worked out once: the
// distance and bearing to a position, rounded to float as greatCircleDistance's and
// initialBearing's values from the point are, bit for bit. Within some 600 km of a point below
// 85 degrees of latitude they are worked out from series with bounds on their error, and the
// library's functions are called only when the bounds straddle a float's rounding edge.
class GeoOrigin {
  public:
    GeoOrigin(double lat, double lon);

    DistanceAndBearing to(double lat, double lon) const;

    double latitude() const { return lat_; }
    double longitude() const { return lon_; }

  private:
    // The series' answer, or false when the position lies outside their bounds or the bounds
    // cannot tell the float.
    bool measureNear(double phi2, double dLambda, double dPhi, DistanceAndBearing& out) const;
    // greatCircleDistance and initialBearing with the point's sine and cosine.
    DistanceAndBearing measureExactly(double phi2, double dLambda, double dPhi) const;

    double lat_;
    double lon_;
    geo::LatitudeTrig point_;
};

}  // namespace vantrel

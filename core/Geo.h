// Geodesy and number helpers shared by the decoder, the text parser and the writers: great-circle
// distance and bearings on a sphere, the distance and bearing from a fixed point (GeoOrigin),
// comparisons of a distance that mostly need no trigonometry (DistanceBetween), relative float
// comparison, half-up rounding. Pure functions and values used on one thread at a time.
#pragma once

namespace vantrel {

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

// The great-circle distance between two positions, for the checks that only compare it (a jump,
// a threshold): most are told by cheap bounds on greatCircleDistance's value, rounding included,
// and the exact value is worked out, once, only for a comparison the bounds cannot tell. Every
// answer is the one the exact value gives. A local value of the caller.
class DistanceBetween {
  public:
    DistanceBetween(double lat1, double lon1, double lat2, double lon2);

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

    void tighten();

    double lat1_;
    double lon1_;
    double lat2_;
    double lon2_;
    double phi1_;  // latitudes in radians, as greatCircleDistance takes them
    double phi2_;
    double halfDPhi_;  // |dPhi| / 2 and |dLambda| / 2, the haversine's angles
    double halfDLambda_;
    double lower_ = 0;  // lower_ <= greatCircleDistance <= upper_
    double upper_ = 0;
    Bounds bounds_ = Bounds::rough;
};

struct DistanceAndBearing {
    double metres = 0;   // greatCircleDistance
    double bearing = 0;  // initialBearing, in [0, 360)
};

// A fixed point (the receiver, the reference point) with its trigonometry worked out once: the
// distance and bearing to a position cost one pass over the position's own, with the values,
// bit for bit, of greatCircleDistance and initialBearing from the point.
class GeoOrigin {
  public:
    GeoOrigin(double lat, double lon);

    DistanceAndBearing to(double lat, double lon) const;

    double latitude() const { return lat_; }
    double longitude() const { return lon_; }

  private:
    double lat_;
    double lon_;
    double phi_;  // the latitude in radians
    double sinPhi_;
    double cosPhi_;
};

}  // namespace vantrel

// Geodesy and number helpers shared by the decoder, the text parser and the writers: great-circle
// distance and bearings on a sphere, the distance and bearing from a fixed point (GeoOrigin),
// relative float comparison, half-up rounding. Pure functions and immutable values.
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

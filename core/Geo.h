// Geodesy and number helpers shared by the decoder, the text parser and the writers: great-circle
// distance and bearings on a sphere, relative float comparison, half-up rounding. Pure functions.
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

}  // namespace vantrel

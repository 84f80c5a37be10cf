#include "core/Geo.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

using geo::earthDiameterMetres;
using geo::radiansPerDegree;

// Wraps an angle of 180 to 540 degrees (or not a number) into [0, 360). The same, bit for bit, as
// degrees - 360 * trunc(degrees / 360): the rounded quotient lies in [0.5, 1) below 360 and in
// [1, 1.5] from 360.
double wrapDegrees(double degrees) {
    return degrees >= 360.0 ? degrees - 360.0 : degrees;
}

// An angle from atan2 as a bearing in [0, 360). Non-decreasing in radians on (-pi, 0) and on
// [0, pi), where it drops from just below 360 to 0.
double bearingOf(double radians) {
    return wrapDegrees(radians / radiansPerDegree + 360.0);
}

}  // namespace

double roundHalfUp(double x) {
    return std::floor(x + 0.5);
}

bool nearlyEqual(double a, double b, float epsilon) {
    return std::max(std::fabs(a), std::fabs(b)) * static_cast<double>(epsilon) >= std::fabs(a - b);
}

double greatCircleDistance(double lat1, double lon1, double lat2, double lon2) {
    double phi1 = lat1 * radiansPerDegree;
    double phi2 = lat2 * radiansPerDegree;
    double dLambda = (lon2 - lon1) * radiansPerDegree;
    double dPhi = phi2 - phi1;
    double h = std::pow(std::sin(dLambda / 2), 2) * std::cos(phi1) * std::cos(phi2) +
               std::pow(std::sin(dPhi / 2), 2);
    // Rounding can push h a hair outside [0, 1] for near-antipodal points; sqrt would give NaN.
    h = std::clamp(h, 0.0, 1.0);
    return earthDiameterMetres * std::atan2(std::sqrt(h), std::sqrt(1.0 - h));
}

double initialBearing(double lat1, double lon1, double lat2, double lon2) {
    double phi1 = lat1 * radiansPerDegree;
    double phi2 = lat2 * radiansPerDegree;
    double dLambda = (lon2 - lon1) * radiansPerDegree;
    double y = std::sin(dLambda) * std::cos(phi2);
    double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
    return bearingOf(std::atan2(y, x));
}

double reverseBearing(double lat1, double lon1, double lat2, double lon2) {
    return wrapDegrees(initialBearing(lat2, lon2, lat1, lon1) + 180.0);
}

void DistanceBetween::tighten() {
    bounds_ = Bounds::tight;
    // The latitudes in radians as greatCircleDistance takes them.
    const double phi1 = lat1_ * radiansPerDegree;
    const double phi2 = lat2_ * radiansPerDegree;
    if (!(std::fabs(phi1) <= maxBoundedLatitude && std::fabs(phi2) <= maxBoundedLatitude)) {
        exact();
        return;
    }
    // h = sin^2(dPhi / 2) + cos(phi1) cos(phi2) sin^2(dLambda / 2), from below and above: for
    // 0 <= a <= 0.1, a - a^3 / 6 <= sin(a) <= a; cos lies between its Taylor polynomials of
    // degree 6 (below) and 8 (above), both positive here; then asin(s) lies in
    // [s, s / sqrt(1 - s^2)]. (The rounded coefficients move the bounds by far less than the
    // slack.)
    const auto sineBelow = [](double a) { return a * (1 - a * a * (1.0 / 6)); };
    const auto cosineBelow = [](double s) { return 1 + s * (-1.0 / 2 + s * (1.0 / 24 + s * (-1.0 / 720))); };
    const auto cosineAbove = [](double s, double below) { return below + s * s * s * s * (1.0 / 40320); };
    const double s1 = phi1 * phi1;
    const double s2 = phi2 * phi2;
    const double cos1Below = cosineBelow(s1);
    const double cos2Below = cosineBelow(s2);
    const double sinA = sineBelow(halfDPhi_);
    const double sinB = sineBelow(halfDLambda_);
    const double hLow = sinA * sinA + sinB * sinB * cos1Below * cos2Below;
    const double hHigh = halfDPhi_ * halfDPhi_ + halfDLambda_ * halfDLambda_ * cosineAbove(s1, cos1Below) *
                                                     cosineAbove(s2, cos2Below);
    lower_ = std::max(0.0, earthDiameterMetres * std::sqrt(hLow) * (1 - relativeSlack) - absoluteSlackMetres);
    upper_ = earthDiameterMetres * std::sqrt(hHigh / (1 - hHigh)) * (1 + relativeSlack) + absoluteSlackMetres;
}

double DistanceBetween::exact() {
    if (bounds_ != Bounds::exact) {
        lower_ = greatCircleDistance(lat1_, lon1_, lat2_, lon2_);
        upper_ = lower_;
        bounds_ = Bounds::exact;
    }
    return lower_;
}

// The series used for a distance and a bearing near a point, in place of the library's
// functions where they tell the float the readers take.
//
// Their error analysis. The library's path (greatCircleDistance, initialBearing) and the series'
// path both approximate the same real values: h, x and y of those functions worked out exactly
// from the same phi2, dLambda and dPhi, with the point's sine and cosine as the library gives
// them. The library's path errs by a unit or so in the last place per step (the library's own
// goal is a few units per function): all told some 1e-15 of h and of the distance, and, as none
// of its terms exceeds 1, some 1e-15 on x and y (some 3e-15 at four units per function). The
// series' path rests on exact identities (sin(2a) = 2 sin(a) cos(a), 1 - cos(2a) = 2 sin^2(a),
// the position's latitude as the point's turned by dPhi) and errs about as little, the series
// included, but for its rough atan2. The bounds allow 3e-14 on each of x and y for either path,
// ten times the worse figure, and 1e-11 of the distance, a thousand times.
namespace {

// Where the series are used: both latitudes within 85 degrees, |dLambda| / 2 and |dPhi| / 2
// within 0.125 radians, the haversine term h within 0.0025 (some 640 km), and the bearing's x or
// y (sines of the distance's angle) at least 1e-9 (some 6 mm), its angle within pi.
constexpr double maxSeriesLatitude = 1.4835;
constexpr double maxSeriesHalfAngle = 0.125;
constexpr double maxSeriesHaversine = 0.0025;
constexpr double minSeriesBearingLength = 1e-9;
constexpr double maxSeriesAngle = 3.14159;
// The distance's bound: relative, and absolute for values too small for a relative error.
constexpr double seriesRelativeSlack = 1e-11;
constexpr double seriesAbsoluteSlackMetres = 1e-9;

// Series for the bounds below, each with its first left-out term as its error bound.
// sin(a) / a and cos(a) for a^2 = s and |a| <= 0.125: errors below 3e-18 and 3e-16.
double sinOverAngle(double s) {
    return 1 + s * (-1.0 / 6 + s * (1.0 / 120 + s * (-1.0 / 5040 + s * (1.0 / 362880))));
}
double cosine(double s) {
    return 1 + s * (-1.0 / 2 + s * (1.0 / 24 + s * (-1.0 / 720 + s * (1.0 / 40320))));
}

// asin(x) / x for x^2 = s <= 0.0025: the terms are positive and fall, so the error is below the
// next term over (1 - s), 2.2e-15 of the value.
double asinOverArgument(double s) {
    return 1 + s * (1.0 / 6 + s * (3.0 / 40 + s * (5.0 / 112 + s * (35.0 / 1152))));
}

// atan2(y, x) within 1.2e-11 radians: the angle is brought into the first octant, then to
// |u| <= tan(pi / 8) by taking pi / 4 off past pi / 8, where the alternating series of atan(u)
// up to u^23 errs by less than |u|^25 / 25 = 1.08e-11. The arithmetic adds some 1e-15.
inline double roughAtan2(double y, double x) {
    constexpr double pi = 3.141592653589793;
    constexpr double tanPiOver8 = 0.41421356237309503;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    const bool steep = ay > ax;
    const double low = steep ? ax : ay;
    const double high = steep ? ay : ax;
    double base = 0;
    double u = 0;
    if (low > tanPiOver8 * high) {
        base = pi / 4;
        u = (low - high) / (low + high);
    } else {
        u = low / high;
    }
    const double s = u * u;
    double series = -1.0 / 23;
    for (const double coefficient : {1.0 / 21, -1.0 / 19, 1.0 / 17, -1.0 / 15, 1.0 / 13, -1.0 / 11, 1.0 / 9,
                                     -1.0 / 7, 1.0 / 5, -1.0 / 3, 1.0}) {
        series = coefficient + s * series;
    }
    double angle = base + u * series;
    if (steep) {
        angle = pi / 2 - angle;
    }
    if (x < 0) {
        angle = pi - angle;
    }
    return y < 0 ? -angle : angle;
}

// The series' terms of a position at phi2, dLambda and dPhi from a point.
struct SeriesTerms {
    double sinASquared;  // sin^2(dLambda / 2)
    double sinBSquared;  // sin^2(dPhi / 2)
    double cosPhi2;
    double x;  // initialBearing's
    double y;
};

// False outside the series' reach (far, near a pole, or not a number).
bool seriesTerms(const geo::LatitudeTrig& point, double phi2, double dLambda, double dPhi, SeriesTerms& out) {
    const double a = dLambda / 2;
    const double b = dPhi / 2;
    if (!(std::fabs(point.phi) <= maxSeriesLatitude && std::fabs(phi2) <= maxSeriesLatitude &&
          std::fabs(a) <= maxSeriesHalfAngle && std::fabs(b) <= maxSeriesHalfAngle)) {
        return false;
    }
    const double aSquared = a * a;
    const double bSquared = b * b;
    const double sinA = a * sinOverAngle(aSquared);
    const double sinB = b * sinOverAngle(bSquared);
    out.sinASquared = sinA * sinA;
    out.sinBSquared = sinB * sinB;
    // The position's latitude: cos(phi + dPhi), with cos(dPhi) = 1 - 2 sin^2(b) and
    // sin(dPhi) = 2 sin(b) cos(b). It is above 0.087 below 85 degrees, where its error of some
    // 1e-16 stays below 1e-14 of it.
    const double cosDPhi = 1 - 2 * out.sinBSquared;
    const double sinDPhi = 2 * sinB * cosine(bSquared);
    out.cosPhi2 = point.cos * cosDPhi - point.sin * sinDPhi;
    // y = sin(dLambda) cos(phi2) and x = cos(phi) sin(phi2) - sin(phi) cos(phi2) cos(dLambda),
    // here without the difference of near values the library's path takes.
    out.y = 2 * sinA * cosine(aSquared) * out.cosPhi2;
    out.x = 2 * point.sinCos * cosDPhi * out.sinASquared +
            sinDPhi * (point.unit - 2 * point.sinSquared * out.sinASquared);
    return true;
}

// The float of toDegrees(atan2(y', x')) for every (x', y') within 6e-14 of (x, y) in each, or
// false when the bound cannot tell it. toDegrees must be non-decreasing on (-pi, pi) but for
// drops of nearly 360 (bearingOf's at north), which the two ends' floats then show. Moving (x, y)
// by at most r turns it by at most 1.0001 r / max(|x|, |y|) while r is below a hundredth of that;
// r = 8.5e-14 for both paths' errors. The bound must stay within (-pi, pi), off atan2's cut.
template <typename ToDegrees>
bool seriesBearing(double x, double y, ToDegrees toDegrees, float& out) {
    const double larger = std::max(std::fabs(x), std::fabs(y));
    if (!(larger >= minSeriesBearingLength)) {
        return false;
    }
    const double angle = roughAtan2(y, x);
    const double bound = 8.6e-14 / larger + 1.2e-11 + 1e-14;  // turn, rough atan2, library's atan2
    if (!(std::fabs(angle) + bound < maxSeriesAngle)) {
        return false;
    }
    out = static_cast<float>(toDegrees(angle - bound));
    return out == static_cast<float>(toDegrees(angle + bound));
}

}  // namespace

geo::LatitudeTrig::LatitudeTrig(double radians)
    : phi(radians),
      sin(std::sin(radians)),
      cos(std::cos(radians)),
      sinCos(sin * cos),
      sinSquared(sin * sin),
      unit(sin * sin + cos * cos) {}

float reverseBearingAsFloat(double lat1, double lon1, double lat2, double lon2) {
    // initialBearing from point 2 to point 1, turned by 180 degrees.
    const double phi2 = lat1 * radiansPerDegree;
    const double dLambda = (lon1 - lon2) * radiansPerDegree;
    const geo::LatitudeTrig from(lat2 * radiansPerDegree);
    SeriesTerms terms;
    float bearing = 0;
    const auto toDegrees = [](double radians) { return wrapDegrees(bearingOf(radians) + 180.0); };
    if (seriesTerms(from, phi2, dLambda, phi2 - from.phi, terms) &&
        seriesBearing(terms.x, terms.y, toDegrees, bearing)) {
        return bearing;
    }
    return static_cast<float>(reverseBearing(lat1, lon1, lat2, lon2));
}

GeoOrigin::GeoOrigin(double lat, double lon) : lat_(lat), lon_(lon), point_(lat * radiansPerDegree) {}

DistanceAndBearing GeoOrigin::to(double lat, double lon) const {
    // As greatCircleDistance and initialBearing take them.
    const double phi2 = lat * radiansPerDegree;
    const double dLambda = (lon - lon_) * radiansPerDegree;
    const double dPhi = phi2 - point_.phi;
    DistanceAndBearing measured;
    if (!measureNear(phi2, dLambda, dPhi, measured)) {
        measured = measureExactly(phi2, dLambda, dPhi);
    }
    return measured;
}

bool GeoOrigin::measureNear(double phi2, double dLambda, double dPhi, DistanceAndBearing& out) const {
    SeriesTerms terms;
    if (!seriesTerms(point_, phi2, dLambda, dPhi, terms)) {
        return false;
    }
    // The distance: D asin(sqrt(h)), which atan2(sqrt(h), sqrt(1 - h)) is. h is a sum of
    // positive terms, so each path's relative error stays small; the float is told when both
    // ends of the bound round to it.
    const double h = terms.sinASquared * point_.cos * terms.cosPhi2 + terms.sinBSquared;
    if (!(h <= maxSeriesHaversine)) {
        return false;
    }
    const double metres = earthDiameterMetres * std::sqrt(h) * asinOverArgument(h);
    out.metres = static_cast<float>(metres * (1 - seriesRelativeSlack) - seriesAbsoluteSlackMetres);
    return out.metres == static_cast<float>(metres * (1 + seriesRelativeSlack) + seriesAbsoluteSlackMetres) &&
           seriesBearing(terms.x, terms.y, bearingOf, out.bearing);
}

DistanceAndBearing GeoOrigin::measureExactly(double phi2, double dLambda, double dPhi) const {
    // The steps of greatCircleDistance and initialBearing, in their order, sharing what both use.
    const double cosPhi2 = std::cos(phi2);
    double h = std::pow(std::sin(dLambda / 2), 2) * point_.cos * cosPhi2 + std::pow(std::sin(dPhi / 2), 2);
    h = std::clamp(h, 0.0, 1.0);
    const double y = std::sin(dLambda) * cosPhi2;
    const double x = point_.cos * std::sin(phi2) - point_.sin * cosPhi2 * std::cos(dLambda);
    return {static_cast<float>(earthDiameterMetres * std::atan2(std::sqrt(h), std::sqrt(1.0 - h))),
            static_cast<float>(bearingOf(std::atan2(y, x)))};
}

}  // namespace vantrel

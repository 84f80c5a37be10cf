#include "core/Geo.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

using geo::earthDiameterMetres;
using geo::radiansPerDegree;

// Wraps a non-negative angle in degrees into [0, 360).
double wrapDegrees(double degrees) {
    return degrees - 360.0 * std::trunc(degrees / 360.0);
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
    return wrapDegrees(std::atan2(y, x) / radiansPerDegree + 360.0);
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

GeoOrigin::GeoOrigin(double lat, double lon)
    : lat_(lat), lon_(lon), phi_(lat * radiansPerDegree), sinPhi_(std::sin(phi_)), cosPhi_(std::cos(phi_)) {}

DistanceAndBearing GeoOrigin::to(double lat, double lon) const {
    // The steps of greatCircleDistance and initialBearing, in their order, sharing what both use.
    const double phi2 = lat * radiansPerDegree;
    const double dLambda = (lon - lon_) * radiansPerDegree;
    const double dPhi = phi2 - phi_;
    const double cosPhi2 = std::cos(phi2);
    double h = std::pow(std::sin(dLambda / 2), 2) * cosPhi_ * cosPhi2 + std::pow(std::sin(dPhi / 2), 2);
    h = std::clamp(h, 0.0, 1.0);
    const double y = std::sin(dLambda) * cosPhi2;
    const double x = cosPhi_ * std::sin(phi2) - sinPhi_ * cosPhi2 * std::cos(dLambda);
    return {earthDiameterMetres * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)),
            wrapDegrees(std::atan2(y, x) / radiansPerDegree + 360.0)};
}

}  // namespace vantrel

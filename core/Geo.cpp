#include "core/Geo.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kEarthDiameterMetres = 12745590.0;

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
    double phi1 = lat1 * kRadiansPerDegree;
    double phi2 = lat2 * kRadiansPerDegree;
    double dLambda = (lon2 - lon1) * kRadiansPerDegree;
    double dPhi = phi2 - phi1;
    double h = std::pow(std::sin(dLambda / 2), 2) * std::cos(phi1) * std::cos(phi2) +
               std::pow(std::sin(dPhi / 2), 2);
    // Rounding can push h a hair outside [0, 1] for near-antipodal points; sqrt would give NaN.
    h = std::clamp(h, 0.0, 1.0);
    return kEarthDiameterMetres * std::atan2(std::sqrt(h), std::sqrt(1.0 - h));
}

double initialBearing(double lat1, double lon1, double lat2, double lon2) {
    double phi1 = lat1 * kRadiansPerDegree;
    double phi2 = lat2 * kRadiansPerDegree;
    double dLambda = (lon2 - lon1) * kRadiansPerDegree;
    double y = std::sin(dLambda) * std::cos(phi2);
    double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
    return wrapDegrees(std::atan2(y, x) / kRadiansPerDegree + 360.0);
}

double reverseBearing(double lat1, double lon1, double lat2, double lon2) {
    return wrapDegrees(initialBearing(lat2, lon2, lat1, lon1) + 180.0);
}

GeoOrigin::GeoOrigin(double lat, double lon)
    : lat_(lat), lon_(lon), phi_(lat * kRadiansPerDegree), sinPhi_(std::sin(phi_)), cosPhi_(std::cos(phi_)) {}

DistanceAndBearing GeoOrigin::to(double lat, double lon) const {
    // The steps of greatCircleDistance and initialBearing, in their order, sharing what both use.
    const double phi2 = lat * kRadiansPerDegree;
    const double dLambda = (lon - lon_) * kRadiansPerDegree;
    const double dPhi = phi2 - phi_;
    const double cosPhi2 = std::cos(phi2);
    double h = std::pow(std::sin(dLambda / 2), 2) * cosPhi_ * cosPhi2 + std::pow(std::sin(dPhi / 2), 2);
    h = std::clamp(h, 0.0, 1.0);
    const double y = std::sin(dLambda) * cosPhi2;
    const double x = cosPhi_ * std::sin(phi2) - sinPhi_ * cosPhi2 * std::cos(dLambda);
    return {kEarthDiameterMetres * std::atan2(std::sqrt(h), std::sqrt(1.0 - h)),
            wrapDegrees(std::atan2(y, x) / kRadiansPerDegree + 360.0)};
}

}  // namespace vantrel

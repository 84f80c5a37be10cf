/*
 * Holds either the fixed position or running sums of latitude and of each longitude's sine and
 * cosine; get() divides the sums by count, and addPosition keeps them bounded by rescaling.
 */
#include "pipeline/ReceiverLocation.h"

#include "core/Logger.h"

#include <cmath>
#include <numbers>

namespace vantrel {

namespace {
constexpr double radiansPerDegree = std::numbers::pi / 180;
}

ReceiverLocation ReceiverLocation::fixedAt(double lat, double lon) {
    ReceiverLocation location;
    location.fixed = true;
    location.fixedLat = lat;
    location.fixedLon = lon;
    return location;
}

void ReceiverLocation::addPosition(double lat, double lon) {
    if (fixed) {
        return;
    }
    sumLat += lat;
    sumSin += std::sin(lon * radiansPerDegree);
    sumCos += std::cos(lon * radiansPerDegree);
    ++count;
    if (count == minimumPositions) {
        Logger::log(LOG_INFO, "The Coverage Area was determined");
        Logger::log(LOG_INFO, "The Magnetic Declination was calculated");
    }
    if (count > rescaleAbove) {
        // Keep the average but let later positions weigh more.
        const double factor = static_cast<double>(rescaledCount) / count;
        sumLat *= factor;
        sumSin *= factor;
        sumCos *= factor;
        count = rescaledCount;
    }
}

bool ReceiverLocation::get(double& lat, double& lon) const {
    if (fixed) {
        lat = fixedLat;
        lon = fixedLon;
        return true;
    }
    if (count < minimumPositions) {
        return false;
    }
    lat = sumLat / count;
    // Averaging unit vectors, 179° and -179° give ±180°, where a plain mean would give 0.
    lon = std::atan2(sumSin / count, sumCos / count) / radiansPerDegree;
    return true;
}

}  // namespace vantrel

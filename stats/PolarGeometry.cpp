/*
 * Places a receiver-relative distance or bearing on the statistics' grids: metres become
 * kilometres or nautical miles, a bearing becomes a 10-degree sector or a whole degree, and a
 * range becomes a ring or a 1-unit histogram bin, with none for anything out of range.
 */
#include "stats/PolarGeometry.h"

#include <cmath>

namespace vantrel::polar {

namespace {

// Metres to nautical miles, one nautical mile being 1852 metres.
constexpr double nauticalMilesPerMetre = 0.0005399568;

// Every test below is written so that a NaN fails it.
bool inBearingRange(float bearing) {
    return bearing >= 0.0f && bearing <= 360.0f;
}

}  // namespace

float rangeOf(double metres, bool metric) {
    const auto distance = static_cast<float>(metres);
    return metric ? static_cast<float>(distance / 1000.0)
                  : static_cast<float>(distance * nauticalMilesPerMetre);
}

float rangeLimit(bool metric) {
    return metric ? 600.0f : 350.0f;
}

uint32_t histogramBins(bool metric) {
    return metric ? 550 : 300;
}

uint32_t sectorOf(float bearing) {
    if (!inBearingRange(bearing)) {
        return none;
    }
    // Bearing 357 gives 2, so sector 0; bearing 5 gives 10, so sector 1.
    float shifted = bearing + 5.0f;
    if (shifted >= 360.0f) {
        shifted -= 360.0f;
    }
    const auto sector = static_cast<uint32_t>(shifted / 10.0f);
    return sector < sectorCount ? sector : none;
}

uint32_t ringOf(float range, bool metric) {
    if (!(range >= 0.0f && range < rangeLimit(metric))) {
        return none;
    }
    // 340 NM gives 6, which is folded into ring 5.
    const auto ring = static_cast<uint32_t>(range / (metric ? 100.0f : 50.0f));
    return ring < ringCount ? ring : ringCount - 1;
}

uint32_t degreeOf(float bearing) {
    if (!inBearingRange(bearing)) {
        return none;
    }
    // 359.5 rounds to 360, which counts as degree 0.
    const auto degree = static_cast<uint32_t>(std::lround(bearing));
    return degree == degreeCount ? 0 : degree;
}

uint32_t binOf(float range, bool metric) {
    if (!(range >= 0.0f && range < static_cast<float>(histogramBins(metric)))) {
        return none;
    }
    return static_cast<uint32_t>(range);
}

}  // namespace vantrel::polar

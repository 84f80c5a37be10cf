// PolarGeometry: how the statistics place a position around the receiver: its range in the
// chosen unit, the 10-degree sector and the range ring of the coverage pattern, the whole degree
// of the per-degree maxima, and the limits beyond which a position reaches neither the pattern
// nor the maxima (600 km / 350 NM) or the range histogram (550 km / 300 NM). Pure functions,
// inline: the statistics place every position with them.
#pragma once

#include <cstdint>

namespace vantrel::polar {

constexpr uint32_t sectorCount = 36;  // 10 degrees wide, centred on multiples of 10 degrees
constexpr uint32_t ringCount = 6;     // 100 km or 50 NM wide; the last takes the rest
constexpr uint32_t degreeCount = 360;
constexpr uint32_t none = ~uint32_t{0};

namespace detail {

constexpr double nauticalMilesPerMetre = 0.0005399568;

}  // namespace detail

// A bearing in [0, 360]; false for one outside or not a number.
inline bool inBearingRange(float bearing) {
    return bearing >= 0.0f && bearing <= 360.0f;
}

// The range of a distance in metres: kilometres with metric units, else nautical miles.
inline float rangeOf(double metres, bool metric) {
    const auto distance = static_cast<float>(metres);
    return metric ? static_cast<float>(distance / 1000.0)
                  : static_cast<float>(distance * detail::nauticalMilesPerMetre);
}

// Ranges at or beyond this reach neither the pattern nor the per-degree maxima.
inline float rangeLimit(bool metric) {
    return metric ? 600.0f : 350.0f;
}

// A range from 0 up to rangeLimit, the only ones that count anywhere; false for not a number.
inline bool withinLimit(float range, bool metric) {
    return range >= 0.0f && range < rangeLimit(metric);
}

// The range histogram's number of 1-unit bins.
inline uint32_t histogramBins(bool metric) {
    return metric ? 550 : 300;
}

// The sector of a bearing in [0, 360]: sector 0 covers 355 up to 5 degrees. The shifted bearing
// is below 360, and a float below 360 divided by 10 rounds to a float below 36.
inline uint32_t sectorWithin(float bearing) {
    float shifted = bearing + 5.0f;
    if (shifted >= 360.0f) {
        shifted -= 360.0f;
    }
    return static_cast<uint32_t>(shifted / 10.0f);
}

// The same for any bearing: none outside [0, 360] (or not a number).
inline uint32_t sectorOf(float bearing) {
    return inBearingRange(bearing) ? sectorWithin(bearing) : none;
}

// The ring of a range within the limit: ring 5 from 500 km or 250 NM on. A range on a ring
// boundary falls in the outer ring.
inline uint32_t ringWithin(float range, bool metric) {
    const auto ring = static_cast<uint32_t>(range / (metric ? 100.0f : 50.0f));
    return ring < ringCount ? ring : ringCount - 1;
}

// The same for any range: none at or beyond rangeLimit (or not a number).
inline uint32_t ringOf(float range, bool metric) {
    return withinLimit(range, metric) ? ringWithin(range, metric) : none;
}

// The whole degree of a bearing in [0, 360], rounded half away from zero, 360 counting as 0. The
// bearing plus one half is exact in double for every float in [0, 360] that could round up (a
// float too small for it rounds to 0 either way), so truncating it rounds as lroundf does,
// without the call.
inline uint32_t degreeWithin(float bearing) {
    const auto degree = static_cast<uint32_t>(static_cast<double>(bearing) + 0.5);
    return degree == degreeCount ? 0 : degree;
}

// The same for any bearing: none outside [0, 360] (or not a number).
inline uint32_t degreeOf(float bearing) {
    return inBearingRange(bearing) ? degreeWithin(bearing) : none;
}

// The histogram bin of a range (its whole part); none at or beyond histogramBins (or not a
// number or negative).
inline uint32_t binOf(float range, bool metric) {
    if (!(range >= 0.0f && range < static_cast<float>(histogramBins(metric)))) {
        return none;
    }
    return static_cast<uint32_t>(range);
}

}  // namespace vantrel::polar

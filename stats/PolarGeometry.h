// PolarGeometry: how the statistics place a position around the receiver: its range in the
// chosen unit, the 10-degree sector and the range ring of the coverage pattern, the whole degree
// of the per-degree maxima, and the limits beyond which a position reaches neither the pattern
// nor the maxima (600 km / 350 NM) or the range histogram (550 km / 300 NM). Pure functions.
#pragma once

#include <cstdint>

namespace vantrel::polar {

constexpr uint32_t sectorCount = 36;  // 10 degrees wide, centred on multiples of 10 degrees
constexpr uint32_t ringCount = 6;     // 100 km or 50 NM wide; the last takes the rest
constexpr uint32_t degreeCount = 360;
constexpr uint32_t none = ~uint32_t{0};

// The range of a distance in metres: kilometres with metric units, else nautical miles.
float rangeOf(double metres, bool metric);

// Ranges at or beyond this reach neither the pattern nor the per-degree maxima.
float rangeLimit(bool metric);

// The range histogram's number of 1-unit bins.
uint32_t histogramBins(bool metric);

// The sector of a bearing in [0, 360]: sector 0 covers 355 up to 5 degrees; none for a bearing
// outside (or not a number).
uint32_t sectorOf(float bearing);

// The ring of a range: none at or beyond rangeLimit (or not a number); ring 5 from 500 km or
// 250 NM on. A range on a ring boundary falls in the outer ring.
uint32_t ringOf(float range, bool metric);

// The whole degree of a bearing, rounded half away from zero, 360 counting as 0; none for a
// bearing outside [0, 360] (or not a number).
uint32_t degreeOf(float bearing);

// The histogram bin of a range (its whole part); none at or beyond histogramBins (or not a
// number or negative).
uint32_t binOf(float range, bool metric);

}  // namespace vantrel::polar

// PolarDistances: the receiver's coverage outline: for every whole degree of bearing (0 = north,
// clockwise) the farthest position heard and its range (kilometres with metric units, else
// nautical miles; 0 = nothing heard at that degree). The one statistic that survives a restart
// (PolarDistancesDumper keeps it in "distances.json"). A plain value: the statistics keep one
// under their mutex and readers copy it.
#pragma once

#include <array>
#include <cstddef>

namespace vantrel {

struct PolarDistances {
    static constexpr size_t degrees = 360;

    std::array<float, degrees> range{};
    std::array<float, degrees> latitude{};
    std::array<float, degrees> longitude{};

    // Keeps the position for the degree when its range is farther than the one held.
    void raise(size_t degree, float newRange, float lat, float lon) {
        if (newRange > range[degree]) {
            range[degree] = newRange;
            latitude[degree] = lat;
            longitude[degree] = lon;
        }
    }

    bool operator==(const PolarDistances&) const = default;
};

}  // namespace vantrel

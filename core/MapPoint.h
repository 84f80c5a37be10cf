// MapPoint: a labelled position for the browser's map (the reference point and the additional
// points of the command line). A plain value, filled by the option parser and only read
// afterwards, from any thread.
#pragma once

#include <string>

namespace vantrel {

struct MapPoint {
    std::string label;  // empty when none was given
    float lat = 0;      // degrees, north positive
    float lon = 0;      // degrees, east positive
};

}  // namespace vantrel

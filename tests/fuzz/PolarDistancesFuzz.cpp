// Fuzz target: the text of "distances.json" through PolarDistancesDumper::parse, as a file that a
// crash, a full disk or a hand edit may have left.
//
// Checked: a refusal is a std::runtime_error (never a crash or another exception); what loads is
// a degree never heard (all zero) or one the program could have written (a range above 0 and
// below the limit, a latitude and a longitude on the globe); and what loads, written again and
// read back, gives the same text.
#include "FuzzCheck.h"
#include "stats/PolarDistancesDumper.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using namespace vantrel;

constexpr float rangeLimit = 350.0f;

void checkDegree(const PolarDistances& distances, size_t degree) {
    const float range = distances.range[degree];
    const float lat = distances.latitude[degree];
    const float lon = distances.longitude[degree];
    if (range == 0.0f) {
        FUZZ_CHECK(lat == 0.0f && lon == 0.0f);
        return;
    }
    FUZZ_CHECK(range > 0.0f && range < rangeLimit);
    FUZZ_CHECK(std::fabs(lat) <= 90.0f && std::fabs(lon) <= 180.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    PolarDistances loaded;
    try {
        loaded = PolarDistancesDumper::parse(text, rangeLimit, "distances.json");
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (size_t degree = 0; degree < PolarDistances::degrees; ++degree) {
        checkDegree(loaded, degree);
    }
    const std::string written = PolarDistancesDumper::toText(loaded);
    FUZZ_CHECK(PolarDistancesDumper::toText(
                   PolarDistancesDumper::parse(written, rangeLimit, "distances.json")) == written);
    return 0;
}

/*
 * Decodes positions from 17-bit fractions of latitude and longitude zones and tracks one
 * aircraft's decoding state. update() stores each frame by parity and then moves through three
 * states. State 0 has no fix; a global decode of the even/odd pair is kept but not reported. State
 * 1 reports local decodes around the last fix and cross-checks them against a global decode before
 * moving to state 2. State 2 uses local decodes only. A stale fix, an implausible move or a
 * local/global disagreement resets the state.
 */
#include "pipeline/CprState.h"

#include "core/Geo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel {

namespace {

constexpr double cprScale = 131072.0;  // 2^17

// Latitudes at which the number of longitude zones drops by one: below the first there are 59,
// from the last there is 1.
constexpr std::array<double, 58> nlThresholds = {
    10.47047130, 14.82817437, 18.18626357, 21.02939493, 23.54504487, 25.82924707, 27.93898710, 29.91135686,
    31.77209708, 33.53993436, 35.22899598, 36.85025108, 38.41241892, 39.92256684, 41.38651832, 42.80914012,
    44.19454951, 45.54626723, 46.86733252, 48.16039128, 49.42776439, 50.67150166, 51.89342469, 53.09516153,
    54.27817472, 55.44378444, 56.59318756, 57.72747354, 58.84763776, 59.95459277, 61.04917774, 62.13216659,
    63.20427479, 64.26616523, 65.31845310, 66.36171008, 67.39646774, 68.42322022, 69.44242631, 70.45451075,
    71.45986473, 72.45884545, 73.45177442, 74.43893416, 75.42056257, 76.39684391, 77.36789461, 78.33374083,
    79.29428225, 80.24923213, 81.19801349, 82.13956981, 83.07199445, 83.99173563, 84.89166191, 85.75541621,
    86.53536998, 87.00000000};

// x modulo m, never negative.
double positiveMod(double x, double m) {
    const double r = std::fmod(x, m);
    // For example, positiveMod(-30, 360): fmod gives -30, which is returned as 330.
    return r < 0 ? r + m : r;
}

// Longitude brought into [-180, 180).
double normalizeLongitude(double lon) {
    return positiveMod(lon + 180, 360) - 180;
}

double angularDistance(double a, double b) {
    const double d = positiveMod(a - b, 360);
    return std::min(d, 360 - d);
}

DistanceBetween distanceBetween(const GeoPosition& a, const GeoPosition& b) {
    return DistanceBetween(a.lat, a.lon, b.lat, b.lon);
}

// A predicate of a distance: true when it is more than limit metres.
auto beyond(double limit) {
    return [limit](double metres) { return metres > limit; };
}

bool validLatitude(double lat) {
    return lat >= -90 && lat <= 90;
}

// The zone of size `zone` whose position `offset` (a fraction of the zone) lies nearest to the
// reference. The reference's zone and its place within it come from one quotient, so that on a
// zone boundary they cannot disagree by a zone (as the floor of the quotient and a separate
// remainder may, by rounding).
double nearestZone(double reference, double zone, double offset) {
    const double q = reference / zone;
    const double index = std::floor(q);
    // For example, reference 10, zone 6, offset 0.5: q is 1.667 and index is 1, and floor(0.5 +
    // 0.667 - 0.5) adds 0. That gives zone 1 and a position of 6 × 1.5 = 9, the nearest to 10.
    return index + std::floor(0.5 + (q - index) - offset);
}

}  // namespace

int cprNL(double lat) {
    const double a = std::fabs(lat);
    const auto above = std::upper_bound(nlThresholds.begin(), nlThresholds.end(), a) - nlThresholds.begin();
    // Counts the thresholds at or below |lat|: 0 gives 59, 50 passes 21 thresholds and gives 38,
    // and 87 or more gives 1.
    return 59 - static_cast<int>(above);
}

bool cprDecodeGlobal(const CprState& s, bool odd, const GeoPosition* reference, GeoPosition& out) {
    // reset() zeroes both times, so a zero time marks a parity not yet received. Both halves must
    // be present, close enough in time, and of the same kind (surface or airborne).
    if (s.evenTime == 0 || s.oddTime == 0 || secondsBetween(s.evenTime, s.oddTime) > CprState::pairWindow ||
        s.evenSurface != s.oddSurface) {
        return false;
    }
    const bool surface = s.evenSurface;
    const double span = surface ? 90 : 360;
    // j is the latitude zone index the pair shares, rounded to the nearest integer; each parity
    // then places its latitude within its own zone count, 60 for even and 59 for odd.
    const double j = std::floor((59.0 * s.evenLat - 60.0 * s.oddLat) / cprScale + 0.5);
    double rlat0 = span / 60 * (positiveMod(j, 60) + s.evenLat / cprScale);
    double rlat1 = span / 59 * (positiveMod(j, 59) + s.oddLat / cprScale);
    // Values in [270, 360) are shifted by 360 into [-90, 0).
    if (rlat0 >= 270) {
        rlat0 -= 360;
    }
    if (rlat1 >= 270) {
        rlat1 -= 360;
    }

    GeoPosition surfaceReference;
    if (surface) {
        if (s.hasFix()) {
            surfaceReference = {s.lastLat, s.lastLon};
        } else if (reference != nullptr) {
            surfaceReference = *reference;
        } else {
            return false;
        }
        // The pair gives a latitude in [0, 90); the southern candidate lies 90 degrees lower.
        const double lat = odd ? rlat1 : rlat0;
        // For example, lat 40 with reference -45: -50 is 5 away against 85, so both latitudes move
        // 90 degrees south.
        if (std::fabs(lat - 90 - surfaceReference.lat) < std::fabs(lat - surfaceReference.lat)) {
            rlat0 -= 90;
            rlat1 -= 90;
        }
    }
    if (!validLatitude(rlat0) || !validLatitude(rlat1)) {
        return false;
    }

    const int nl = cprNL(rlat0);
    // The longitude formula below uses a single nl for both halves, so both latitudes must lie
    // between the same pair of thresholds.
    if (nl != cprNL(rlat1)) {
        return false;
    }
    const int ni = std::max(nl - (odd ? 1 : 0), 1);
    const double m = positiveMod(
        std::floor(((nl - 1) * static_cast<double>(s.evenLon) - nl * static_cast<double>(s.oddLon)) /
                       cprScale +
                   0.5),
        ni);
    const double lon = span / ni * (m + (odd ? s.oddLon : s.evenLon) / cprScale);

    out.lat = odd ? rlat1 : rlat0;
    if (!surface) {
        out.lon = normalizeLongitude(lon);
        return true;
    }
    // A surface pair fixes the longitude within a 90-degree quadrant: take the candidate nearest
    // to the reference.
    const double base = std::floor(surfaceReference.lon / 90) * 90 + lon;
    out.lon = normalizeLongitude(base);
    for (int k = 1; k < 4; ++k) {
        const double candidate = normalizeLongitude(base - k * 90);
        if (angularDistance(candidate, surfaceReference.lon) <
            angularDistance(out.lon, surfaceReference.lon)) {
            out.lon = candidate;
        }
    }
    return true;
}

bool cprDecodeLocal(const CprState& s, const CprFrame& frame, GeoPosition& out) {
    // Local decoding needs a previous fix, because the zones are chosen around lastLat and
    // lastLon.
    if (!s.hasFix()) {
        return false;
    }
    const double span = frame.surface ? 90 : 360;
    const double lat17 = frame.lat / cprScale;
    const double lon17 = frame.lon / cprScale;

    const double dlat = span / (frame.odd ? 59 : 60);
    const double j = nearestZone(s.lastLat, dlat, lat17);
    const double lat = dlat * (j + lat17);
    if (!validLatitude(lat)) {
        return false;
    }
    // The longitude zone size depends on the latitude just decoded, so the latitude is computed
    // and checked first.
    const double dlon = span / std::max(cprNL(lat) - (frame.odd ? 1 : 0), 1);
    const double m = nearestZone(s.lastLon, dlon, lon17);
    out.lat = lat;
    out.lon = normalizeLongitude(dlon * (m + lon17));
    return true;
}

CprState::CprState(uint32_t icao, const CprFrame& first) : icao(icao), lastTime(first.time) {
    store(first);
}

void CprState::store(const CprFrame& frame) {
    if (frame.odd) {
        oddLat = frame.lat;
        oddLon = frame.lon;
        oddTime = frame.time;
        oddSurface = frame.surface;
    } else {
        evenLat = frame.lat;
        evenLon = frame.lon;
        evenTime = frame.time;
        evenSurface = frame.surface;
    }
}

void CprState::reset() {
    state = 0;
    evenTime = 0;
    oddTime = 0;
    evenSurface = false;
    oddSurface = false;
    lastLat = 0;
    lastLon = 0;
    lastFixTime = 0;
}

void CprState::acceptFix(uint32_t time, const GeoPosition& position) {
    lastFixTime = time;
    lastLat = position.lat;
    lastLon = position.lon;
}

bool CprState::isPlausibleMove(uint32_t time, bool surface, const GeoPosition& position) const {
    if (!hasFix()) {
        return false;
    }
    const uint32_t dt = secondsBetween(time, lastFixTime);
    DistanceBetween distance = distanceBetween({lastLat, lastLon}, position);
    const auto slowerThan = [dt](double limit) {
        // Speed is in metres per second. When under one whole second has passed (dt 0), the raw
        // distance is compared with the limit instead, which avoids dividing by zero.
        return [dt, limit](double metres) { return (dt >= 1 ? metres / dt : metres) < limit; };
    };
    if (surface) {
        return distance.test(slowerThan(maxSurfaceSpeed));
    }
    if (dt > 0 && distance.test([](double metres) { return metres < 1; })) {
        return false;  // a real aircraft in the air does not stand still
    }
    return distance.test(slowerThan(maxAirborneSpeed));
}

bool CprState::update(const CprFrame& frame, const GeoPosition* reference, bool checkReferenceDistance,
                      GeoPosition& out) {
    lastTime = frame.time;
    // A fix older than fixLifetime no longer anchors local decoding: everything is forgotten, and
    // this frame starts a fresh pair.
    if (hasFix() && secondsBetween(frame.time, lastFixTime) > fixLifetime) {
        reset();
        store(frame);
        return false;
    }
    store(frame);

    auto farFromReference = [&](const GeoPosition& p) {
        return checkReferenceDistance && reference != nullptr &&
               distanceBetween(*reference, p).test(beyond(maxReferenceDistance));
    };
    GeoPosition local;
    switch (state) {
        case 0:
            if (!cprDecodeGlobal(*this, frame.odd, reference, local) || farFromReference(local)) {
                return false;
            }
            acceptFix(frame.time, local);
            state = 1;
            return false;  // a first global fix is kept, not reported

        case 1: {
            if (!cprDecodeLocal(*this, frame, local)) {
                return false;
            }
            if (farFromReference(local) || !isPlausibleMove(frame.time, frame.surface, local)) {
                reset();
                return false;
            }
            GeoPosition global;
            // The global decode succeeds only when a fitting pair is stored; until then the local
            // result is reported, and the state is not raised.
            if (cprDecodeGlobal(*this, frame.odd, reference, global)) {
                const double agreement = frame.surface ? surfaceAgreement : airborneAgreement;
                if (distanceBetween(local, global).test(beyond(agreement))) {
                    reset();
                    return false;
                }
                state = 2;
                acceptFix(frame.time, local);
            }
            // Without a successful global check, acceptFix() is not called, so each local decode
            // in state 1 is measured from the state-0 fix.
            out = local;
            return true;
        }

        default:
            // From state 2 on, an implausible result is only refused, and the state and the last
            // fix stay as they were; state 1 resets instead.
            if (!cprDecodeLocal(*this, frame, local) || farFromReference(local) ||
                !isPlausibleMove(frame.time, frame.surface, local)) {
                return false;
            }
            acceptFix(frame.time, local);
            out = local;
            return true;
    }
}

}  // namespace vantrel

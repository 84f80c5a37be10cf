/*
 * Turns statistics copies into members of a property-tree reply. Each builder asks Stats for one
 * copy, builds its values with the json helpers and adds one top-level member to out; getCounters
 * also adds a second one. Number-indexed tables become objects keyed by decimal index text through
 * countsByNumber.
 */
#include "web/StatsJsonBuilders.h"

#include "stats/JsonValues.h"
#include "stats/Stats.h"

#include <algorithm>
#include <utility>

namespace vantrel {

namespace {

using boost::property_tree::ptree;
using json::addMember;
using json::floatValue;
using json::numberKey;
using json::unsignedValue;

// The histogram's bins reported: the metric one counts 50 more.
constexpr size_t reportedBins = 500;

// Every index from 0 to N-1 is written, zero counts included, so a 32-slot array always gives 32
// members. N comes from the array's type.
template <size_t N>
ptree countsByNumber(const std::array<uint64_t, N>& counts) {
    ptree object;
    for (size_t i = 0; i < N; ++i) {
        addMember(object, numberKey(i), unsignedValue(counts[i]));
    }
    return object;
}

}  // namespace

void getCounters(Stats& stats, const MapPoint* referencePoint, const std::vector<MapPoint>& additionalPoints,
                 ptree& out) {
    ptree counters;
    // Only the counters that forEachTouched reports get a member, under their StatCounters name.
    // The fixed members follow them.
    stats.counters().forEachTouched([&counters](StatCounter counter, uint64_t value) {
        addMember(counters, StatCounters::name(counter), unsignedValue(value));
    });
    const LiveAircraftCount live = stats.countLiveAircraft();
    addMember(counters, "FLIGHTS_MODES", unsignedValue(live.modes));
    addMember(counters, "FLIGHTS_ADSB", unsignedValue(live.adsb));
    addMember(counters, "FLIGHTS_MLAT", unsignedValue(live.mlat));
    addMember(counters, "STARTUP_TIME", unsignedValue(stats.startTime()));
    double lat = 0;
    double lon = 0;
    // The receiver members are written only when receiverLocation reports a location. Otherwise
    // lat and lon stay 0 and are left out.
    if (stats.receiverLocation(lat, lon)) {
        addMember(counters, "RECEIVER_LAT", json::doubleValue(lat));
        addMember(counters, "RECEIVER_LON", json::doubleValue(lon));
    }
    ptree points;
    // Entries are appended without keys, so points is a list in the order of additionalPoints.
    // With no points it stays an empty tree.
    for (const MapPoint& point : additionalPoints) {
        ptree entry;
        addMember(entry, "label", ptree(point.label));
        addMember(entry, "lattitude", floatValue(point.lat));
        addMember(entry, "longtitude", floatValue(point.lon));
        json::appendEntry(points, std::move(entry));
    }
    if (referencePoint != nullptr) {
        addMember(counters, "REFPOINT_LAT", floatValue(referencePoint->lat));
        addMember(counters, "REFPOINT_LON", floatValue(referencePoint->lon));
        addMember(counters, "REFPOINT_LABEL", ptree(referencePoint->label));
    }
    addMember(out, "counters", std::move(counters));
    addMember(out, "additionalPoints", std::move(points));
}

void getDfChart(const Stats& stats, ptree& out) {
    addMember(out, "df", countsByNumber(stats.dfCounts()));
}

void getAdsbChart(const Stats& stats, ptree& out) {
    addMember(out, "adsb", countsByNumber(stats.typeCodeCounts()));
}

void getHoursChart(const Stats& stats, ptree& out) {
    const HourCounts hours = stats.hourCounts();
    ptree chart;
    addMember(chart, "msgs", countsByNumber(hours.messages));
    addMember(chart, "positions", countsByNumber(hours.positions));
    addMember(out, "hours", std::move(chart));
}

void getPolarChart(const Stats& stats, ptree& out) {
    const PolarPattern pattern = stats.polarPattern();
    ptree messages;
    for (size_t ring = 0; ring < polar::ringCount; ++ring) {
        ptree sectors;
        for (size_t sector = 0; sector < polar::sectorCount; ++sector) {
            // counts is indexed sector first and ring second, while the output nests sectors
            // inside rings. For example, sector 3 of ring 1 becomes msgs["1"]["3"].
            addMember(sectors, numberKey(sector), unsignedValue(pattern.counts[sector][ring]));
        }
        addMember(messages, numberKey(ring), std::move(sectors));
    }
    ptree distance;
    for (size_t sector = 0; sector < polar::sectorCount; ++sector) {
        addMember(distance, numberKey(sector), floatValue(pattern.sectorMaxRange[sector]));
    }
    ptree chart;
    addMember(chart, "msgs", std::move(messages));
    addMember(chart, "distance", std::move(distance));
    addMember(out, "polar", std::move(chart));
}

void getDistancesChart(const Stats& stats, ptree& out) {
    const std::vector<uint64_t> histogram = stats.rangeHistogram();
    ptree distances;
    // The bound is the smaller of the histogram's length and reportedBins. A 550-bin histogram
    // stops at bin 499, a 200-bin one at 199. Zero counts are skipped, so keys may have gaps.
    for (size_t bin = 0; bin < std::min(histogram.size(), reportedBins); ++bin) {
        if (histogram[bin] != 0) {
            addMember(distances, numberKey(bin), unsignedValue(histogram[bin]));
        }
    }
    addMember(out, "distances", std::move(distances));
}

}  // namespace vantrel

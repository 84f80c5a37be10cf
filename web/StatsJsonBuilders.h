// StatsJsonBuilders: the members of the statistics replies, built from the receiver statistics
// for the getStats command: the counters view, the downlink-format and type-code tables, the
// per-hour chart, the coverage pattern and the range histogram. Each adds its members to the
// reply's stats tree; the command picks the builders of a view. Values are texts as the compact
// JSON writer expects them: counts in decimal, floats "%.9g", doubles "%.17g", number keys in
// plain decimal (such an object stays an object). Each reads a copy of the statistics made under
// their mutex (the counters also take the aircraft table's lock for the live aircraft, after it)
// and builds the tree after releasing it. Web thread.
#pragma once

#include "core/MapPoint.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <vector>

namespace vantrel {

class Stats;

// "counters": every counter counted so far by its name, "FLIGHTS_MODES", "FLIGHTS_ADSB",
// "FLIGHTS_MLAT" (aircraft heard in the last 20 seconds), "STARTUP_TIME", with a receiver
// location "RECEIVER_LAT" and "RECEIVER_LON", with a reference point (null: none)
// "REFPOINT_LAT", "REFPOINT_LON" and "REFPOINT_LABEL"; then "additionalPoints": one {"label",
// "lattitude", "longtitude"} per additional point (an empty tree when there are none).
void getCounters(Stats& stats, const MapPoint* referencePoint, const std::vector<MapPoint>& additionalPoints,
                 boost::property_tree::ptree& out);

// "df": the count of every downlink format 0 to 31.
void getDfChart(const Stats& stats, boost::property_tree::ptree& out);

// "adsb": the count of every ADS-B type code 0 to 31.
void getAdsbChart(const Stats& stats, boost::property_tree::ptree& out);

// "hours": {"msgs": {hour: messages}, "positions": {hour: positions}}, local hours 0 to 23.
void getHoursChart(const Stats& stats, boost::property_tree::ptree& out);

// "polar": {"msgs": {ring: {sector: count}}, "distance": {sector: farthest range}}, rings 0 to 5,
// sectors 0 to 35.
void getPolarChart(const Stats& stats, boost::property_tree::ptree& out);

// "distances": {bin: count} for the range histogram's bins below 500 whose count is not 0, in
// increasing order (an empty tree when there are none).
void getDistancesChart(const Stats& stats, boost::property_tree::ptree& out);

}  // namespace vantrel

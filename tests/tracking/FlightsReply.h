// FlightsReply: a flights or tracks reply of the aircraft table read back for tests: the epoch,
// and per aircraft object its keys and value texts in order and its track rows, found by "I".
// The reply is written as the program writes it and read back through the property tree's JSON
// reader; a value's control character comes back as the writer's backslash and letter.
#pragma once

#include "http/JsonTextWriter.h"
#include "tracking/AircraftJsonDelta.h"
#include "tracking/AircraftTable.h"
#include "tracking/TrackHistory.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::test {

struct AircraftObject {
    std::vector<std::pair<std::string, std::string>> values;  // in order; "TRACK" is left out
    std::vector<std::vector<std::string>> track;              // the rows of "TRACK"
    bool hasTrack = false;

    std::optional<std::string> get(const std::string& key) const {
        for (const auto& [name, text] : values) {
            if (name == key) {
                return text;
            }
        }
        return std::nullopt;
    }
    bool has(const std::string& key) const { return get(key).has_value(); }
    std::string operator[](const std::string& key) const { return get(key).value_or("<absent>"); }

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& value : values) {
            out.push_back(value.first);
        }
        return out;
    }
};

inline AircraftObject readAircraftObject(const boost::property_tree::ptree& object) {
    AircraftObject out;
    for (const auto& [key, child] : object) {
        if (key == "TRACK") {
            out.hasTrack = true;
            for (const auto& row : child) {
                std::vector<std::string> cells;
                for (const auto& cell : row.second) {
                    cells.push_back(cell.second.data());
                }
                out.track.push_back(cells);
            }
        } else {
            out.values.emplace_back(key, child.data());
        }
    }
    return out;
}

struct FlightsReply {
    std::vector<std::string> memberNames;  // the reply's members in order
    uint64_t epoch = 0;
    bool hasFlights = false;
    std::vector<AircraftObject> aircraft;

    // The object whose "I" is icaoHex, or null.
    const AircraftObject* find(const std::string& icaoHex) const {
        for (const AircraftObject& object : aircraft) {
            if (object.get("I") == icaoHex) {
                return &object;
            }
        }
        return nullptr;
    }
};

inline FlightsReply readFlightsReply(const boost::property_tree::ptree& reply) {
    FlightsReply out;
    for (const auto& [key, child] : reply) {
        out.memberNames.push_back(key);
        if (key == "epoch") {
            out.epoch = std::stoull(child.data());
        } else if (key == "flights") {
            out.hasFlights = true;
            for (const auto& object : child) {
                out.aircraft.push_back(readAircraftObject(object.second));
            }
        }
    }
    return out;
}

// The members "epoch" and "flights" of the table's reply, in an object of their own.
inline std::string flightsText(AircraftTable& table, bool full, ChangeSerial since, uint32_t icao,
                               ChangeSerial trackSince) {
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    table.toJson(out, full, since, icao, trackSince);
    out.endObject();
    return text;
}

// {"flights": ...} of the aircraft objects made so far.
inline std::string flightsText(const AircraftJsonDelta& delta) {
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    out.key("flights");
    delta.writeTo(out);
    out.endObject();
    return text;
}

// {"TRACK": ...} of a track's points whose serial is at least trackSince; {} when there are none.
inline std::string trackText(const TrackHistory& track, ChangeSerial trackSince) {
    std::vector<TrackPoint> points;
    track.copyPointsSince(trackSince, points);
    std::string text;
    JsonTextWriter out(text);
    out.beginObject();
    TrackHistory::pointsToJson(out, points);
    out.endObject();
    return text;
}

inline boost::property_tree::ptree readJsonText(const std::string& text) {
    boost::property_tree::ptree tree;
    std::istringstream stream(text);
    boost::property_tree::read_json(stream, tree);
    return tree;
}

inline FlightsReply readFlights(AircraftTable& table, bool full, ChangeSerial since = 0, uint32_t icao = 0,
                                ChangeSerial trackSince = 0) {
    return readFlightsReply(readJsonText(flightsText(table, full, since, icao, trackSince)));
}

}  // namespace vantrel::test

// FlightsReply: a flights or tracks reply of the aircraft table read back for tests: the epoch,
// and per aircraft object its keys and value texts in order and its track rows, found by "I".
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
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

}  // namespace vantrel::test

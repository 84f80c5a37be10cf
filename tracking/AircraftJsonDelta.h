// AircraftJsonDelta: the aircraft objects of one flights or tracks reply, made in two steps. Under
// the aircraft table's lock each record adds the keys it has to send as plain values (texts
// copied into one buffer, track points copied into one list); after the lock is released writeTo
// formats every value straight into the reply's text. So the table is held only while its records
// are read, never while text is made. One per reply, used by the thread that answers it.
#pragma once

#include "http/JsonTextWriter.h"
#include "tracking/TrackHistory.h"
#include "tracking/Versioned.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class AircraftJsonDelta {
  public:
    // Keys must outlive the delta (they are the records' constant key texts).
    using Key = std::string_view;

    // Room for this many aircraft of a full reply, made before the table is locked.
    void reserve(size_t aircraft);
    // Room for this many more aircraft objects (of any size) and track points, made between two
    // holds of the table's lock, so that the buffers seldom grow while it is held.
    void makeRoom(size_t aircraft, size_t points);
    // The track points copied so far.
    size_t pointCount() const { return points_.size(); }

    // Starts the object of the next aircraft.
    void beginAircraft();
    // Ends it; an aircraft without keys is left out of the reply.
    void endAircraft();
    // The object being made holds at least one key.
    bool aircraftHasKeys() const { return entries_.size() > objectStarts_.back(); }

    // Each adds one key to the object being made and answers its entry number.
    size_t addEmpty(Key key);                     // "": the client drops the value
    size_t addFloat(Key key, float value);        // general notation, 9 significant digits
    size_t addBool(Key key, bool value);          // true or false
    size_t addUnsigned(Key key, uint64_t value);  // decimal
    size_t addSigned(Key key, int64_t value);     // decimal
    size_t addSquawk(Key key, uint32_t value);    // 4 lower-case hexadecimal digits, zero-filled
    size_t addIcao(Key key, uint32_t value);      // 6 upper-case hexadecimal digits, zero-filled
    size_t addText(Key key, std::string_view text, std::string_view prefix = {});  // prefix + text
    // "TRACK": the track's points whose serial is at least trackSince; nothing when there are none.
    void addTrack(const TrackHistory& track, ChangeSerial trackSince);

    // Gives an entry of the object being made a new text, in place (a key written twice keeps its
    // first place and its last value).
    void replaceText(size_t entry, std::string_view text);

    size_t aircraftCount() const { return objectStarts_.size() - (open_ ? 1 : 0); }

    // Writes the value of "flights": an array of one object per aircraft, in the order they were
    // added. An empty list goes out as the tree writer writes a node without children: "".
    void writeTo(JsonTextWriter& flights) const;

  private:
    enum class Kind : uint8_t { Empty, Float, Bool, Unsigned, Signed, Squawk, Icao, Text, Track };

    struct Entry {
        Key key;
        uint64_t number = 0;  // the value's bits: a float widened to double, an int64, a bool
        uint32_t offset = 0;  // text: start in texts_; track: first point in points_
        uint32_t length = 0;  // text: characters; track: points
        Kind kind = Kind::Empty;
    };

    size_t add(Key key, Kind kind, uint64_t number);
    // The entries of one aircraft object: [first, last).
    std::span<const Entry> objectEntries(size_t object) const;
    std::span<const TrackPoint> trackPoints(const Entry& entry) const;
    void appendValue(const Entry& entry, std::string& text) const;

    std::vector<Entry> entries_;
    std::vector<size_t> objectStarts_;  // first entry of each aircraft, and of the one being made
    std::string texts_;
    std::vector<TrackPoint> points_;
    bool open_ = false;
};

}  // namespace vantrel

/*
 * Records each aircraft object as a run of fixed-size entries. Each entry holds a key, a kind and
 * the value's bits. Texts and track points go into shared buffers and are referred to by offset
 * and length. objectStarts_ marks where each object's run begins, and writeTo walks those runs to
 * produce the JSON. reserve and makeRoom grow the four buffers ahead of time so that the add calls
 * seldom reallocate.
 */
#include "tracking/AircraftJsonDelta.h"

#include "core/TextAppend.h"

#include <algorithm>
#include <bit>
#include <span>

namespace vantrel {

namespace {

// What a record sends in a first reply, about (its own keys and its decoded fields; its texts:
// source id, callsign, flag and country), for reserve().
constexpr size_t keysPerAircraft = 40;
// Average text bytes per aircraft, used only to size the first reservation.
constexpr size_t textPerAircraft = 64;
// At most, for makeRoom: every key a record can send, and its texts (database fields included).
constexpr size_t mostKeysPerAircraft = 128;
// Upper bounds per aircraft, so that after makeRoom a batch of that many aircraft cannot
// reallocate.
constexpr size_t mostTextPerAircraft = 512;

// Capacity for `more` elements beyond the size, at least doubling, so that the copies stay few.
// The new room is written once at once: its page faults come now, not under the table's lock.
template <typename Buffer>
void growFor(Buffer& buffer, size_t more) {
    const size_t size = buffer.size();
    if (buffer.capacity() >= size + more) {
        return;
    }
    // Example: size 100, capacity 120, more 50: 150 is needed, so the reservation is max(150, 240)
    // = 240.
    buffer.reserve(std::max(size + more, buffer.capacity() * 2));
    // Resizing to the full capacity value-initialises every new element, touching its pages;
    // shrinking back keeps the capacity.
    buffer.resize(buffer.capacity());
    buffer.resize(size);
}

}  // namespace

void AircraftJsonDelta::reserve(size_t aircraft) {
    entries_.reserve(aircraft * keysPerAircraft);
    // One start per aircraft, plus one for an object still open.
    objectStarts_.reserve(aircraft + 1);
    texts_.reserve(aircraft * textPerAircraft);
}

void AircraftJsonDelta::makeRoom(size_t aircraft, size_t points) {
    growFor(entries_, aircraft * mostKeysPerAircraft);
    growFor(objectStarts_, aircraft + 1);
    growFor(texts_, aircraft * mostTextPerAircraft);
    growFor(points_, points);
}

void AircraftJsonDelta::beginAircraft() {
    // The object's entries begin at the current end; aircraftHasKeys compares against this start.
    objectStarts_.push_back(entries_.size());
    open_ = true;
}

void AircraftJsonDelta::endAircraft() {
    // Popping the start removes the empty object completely, so aircraftCount and writeTo never
    // see it.
    if (!aircraftHasKeys()) {
        objectStarts_.pop_back();
    }
    open_ = false;
}

size_t AircraftJsonDelta::add(Key key, Kind kind, uint64_t number) {
    // All kinds share one 64-bit number field; appendValue interprets it according to the kind.
    Entry entry;
    entry.key = key;
    entry.kind = kind;
    entry.number = number;
    entries_.push_back(entry);
    return entries_.size() - 1;
}

size_t AircraftJsonDelta::addEmpty(Key key) {
    return add(key, Kind::Empty, 0);
}

size_t AircraftJsonDelta::addFloat(Key key, float value) {
    // Widened to double and stored bit for bit, so that appendValue can restore the exact value
    // with bit_cast.
    return add(key, Kind::Float, std::bit_cast<uint64_t>(static_cast<double>(value)));
}

size_t AircraftJsonDelta::addBool(Key key, bool value) {
    return add(key, Kind::Bool, value ? 1 : 0);
}

size_t AircraftJsonDelta::addUnsigned(Key key, uint64_t value) {
    return add(key, Kind::Unsigned, value);
}

size_t AircraftJsonDelta::addSigned(Key key, int64_t value) {
    return add(key, Kind::Signed, static_cast<uint64_t>(value));
}

size_t AircraftJsonDelta::addSquawk(Key key, uint32_t value) {
    return add(key, Kind::Squawk, value);
}

size_t AircraftJsonDelta::addIcao(Key key, uint32_t value) {
    return add(key, Kind::Icao, value);
}

size_t AircraftJsonDelta::addText(Key key, std::string_view text, std::string_view prefix) {
    const size_t entry = add(key, Kind::Text, 0);
    // Prefix and text are stored next to each other, so one append at write time produces both.
    entries_[entry].offset = static_cast<uint32_t>(texts_.size());
    entries_[entry].length = static_cast<uint32_t>(prefix.size() + text.size());
    texts_.append(prefix);
    texts_.append(text);
    return entry;
}

void AircraftJsonDelta::replaceText(size_t entry, std::string_view text) {
    // The old text stays in the buffer unused: this happens once per aircraft at most.
    entries_[entry].kind = Kind::Text;
    entries_[entry].offset = static_cast<uint32_t>(texts_.size());
    entries_[entry].length = static_cast<uint32_t>(text.size());
    texts_.append(text);
}

void AircraftJsonDelta::addTrack(const TrackHistory& track, ChangeSerial trackSince) {
    // copyPointsSince appends to the shared list; the points past first belong to this entry.
    const size_t first = points_.size();
    track.copyPointsSince(trackSince, points_);
    // No new points: no TRACK entry, so the track cannot give an object a key by itself.
    if (points_.size() == first) {
        return;
    }
    const size_t entry = add("TRACK", Kind::Track, 0);
    entries_[entry].offset = static_cast<uint32_t>(first);
    entries_[entry].length = static_cast<uint32_t>(points_.size() - first);
}

void AircraftJsonDelta::appendValue(const Entry& entry, std::string& text) const {
    switch (entry.kind) {
        // Neither kind appends text: Empty leaves the value text blank, and Track is written by
        // writeTo without going through here.
        case Kind::Empty:
        case Kind::Track:
            break;
        case Kind::Float:
            appendGeneral(text, std::bit_cast<double>(entry.number), 9);
            break;
        case Kind::Bool:
            text += entry.number != 0 ? "true" : "false";
            break;
        case Kind::Unsigned:
            appendUnsigned(text, entry.number);
            break;
        case Kind::Signed:
            appendDecimal(text, static_cast<int64_t>(entry.number));
            break;
        case Kind::Squawk:
            appendLowerHex(text, static_cast<uint32_t>(entry.number), 4);
            break;
        case Kind::Icao:
            appendHex(text, static_cast<uint32_t>(entry.number), 6);
            break;
        case Kind::Text:
            text.append(texts_, entry.offset, entry.length);
            break;
    }
}

std::span<const AircraftJsonDelta::Entry> AircraftJsonDelta::objectEntries(size_t object) const {
    const size_t first = objectStarts_[object];
    // Empty objects were popped in endAircraft, so every range here holds at least one entry; the
    // last object runs to the end of entries_.
    const size_t last = object + 1 < objectStarts_.size() ? objectStarts_[object + 1] : entries_.size();
    return std::span<const Entry>(entries_.data() + first, last - first);
}

std::span<const TrackPoint> AircraftJsonDelta::trackPoints(const Entry& entry) const {
    return std::span<const TrackPoint>(points_.data() + entry.offset, entry.length);
}

void AircraftJsonDelta::writeTo(JsonTextWriter& flights) const {
    const size_t objects = aircraftCount();
    // No objects: the value becomes "", as the header describes.
    if (objects == 0) {
        flights.value("");
        return;
    }
    flights.beginArray();
    for (size_t object = 0; object < objects; ++object) {
        flights.beginObject();
        for (const Entry& entry : objectEntries(object)) {
            // A track entry writes its own key and points through TrackHistory, so no key is
            // written here for it.
            if (entry.kind == Kind::Track) {
                TrackHistory::pointsToJson(flights, trackPoints(entry));
                continue;
            }
            flights.key(entry.key);
            // The value is formatted straight into the reply text, after the table lock has been
            // released.
            flights.formattedValue([this, &entry](std::string& text) { appendValue(entry, text); });
        }
        flights.endObject();
    }
    flights.endArray();
}

}  // namespace vantrel

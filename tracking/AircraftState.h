// AircraftState: the live record of one aircraft, keyed by its 24-bit address. Every field the
// browser sees is versioned with the table's change serial, so that a client polling with the
// serial of its last reply receives only what changed (toJson). Beside those fields the record
// keeps the decoded Mode S fields, the track, the flight being accumulated for the database and
// the id of its open flight row. Made, updated, reset and read by the AircraftTable, always under
// the table's mutex: updated on the message thread, read by the web thread, its flight fields set
// by the database worker. Public members, as a record: the statistics read them directly. Its
// bases are its places in the table's orders of last message and of last change, which only the
// table uses.
#pragma once

#include "core/Geo.h"
#include "pipeline/ModesData.h"
#include "pipeline/ModesMessage.h"
#include "tracking/AircraftInfoField.h"
#include "tracking/AircraftJsonDelta.h"
#include "tracking/AircraftTableSettings.h"
#include "tracking/ChangeOrder.h"
#include "tracking/DecodedField.h"
#include "tracking/FieldSlots.h"
#include "tracking/FlightRecord.h"
#include "tracking/TrackHistory.h"
#include "tracking/ValueFilter.h"
#include "tracking/Versioned.h"

#include <boost/intrusive/list_hook.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// A record's place in the table's order of last message.
using HeardOrderHook =
    boost::intrusive::list_base_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>>;

// Aligned to a cache line: the fields every message reads, at its start, then fill as few lines as
// they can.
class alignas(64) AircraftState : public HeardOrderHook, public ChangeOrderNode {
  public:
    using DecodedFields = FieldSlots<DecodedFieldId, DecodedField, decodedFieldCount>;
    using InfoFields = FieldSlots<AircraftInfoField, Versioned<std::string>, aircraftInfoFieldCount>;

    static constexpr uint32_t signalSlots = 10;
    // A timed value older than this many seconds is no longer shown.
    static constexpr uint32_t freshSeconds = 30;
    // Multilateration ends this many seconds after the last multilateration message.
    static constexpr uint32_t mlatSeconds = 60;

    // Made by the table for the first message of an address (serial: that message's serial);
    // applies the message. settings must outlive the record.
    AircraftState(ChangeSerial serial, const AircraftTableSettings& settings, const Message& message,
                  const ModesData& data, const DistanceAndBearing* fromReference);
    AircraftState(const AircraftState&) = delete;
    AircraftState& operator=(const AircraftState&) = delete;

    // Applies one message (serial: its change serial). Copies what it keeps: the message and the
    // record are reused for the next frame. fromReference: the message's position measured from the
    // reference point; null when the message has no position or the settings no reference point.
    void update(ChangeSerial serial, const Message& message, const ModesData& data,
                const DistanceAndBearing* fromReference);

    // Clears the record when the table marks it lost: the browser fields, the track, the database
    // fields and the flight. Keeps lost, hidden, lastSeen, firstSeen, the decoded fields, the
    // filters, the signal ring, lastMlatTime and the address.
    void reset();

    // Stores one database field (a look-up's answer) with the serial and time 0.
    void setInfo(AircraftInfoField field, std::string_view text, ChangeSerial serial);

    // Adds to out the object of this aircraft holding what changed after since (0: everything);
    // serial is the table's current serial (it stamps values found older than 30 seconds); now
    // the current second (0: no age test); with full, the track points from trackSince. Leaves
    // the object empty when nothing is to be sent. Answers whether it stamped a value (which
    // ageTimedFields leaves to do only for a value set after the clock was read).
    bool toJson(AircraftJsonDelta& out, bool full, ChangeSerial since, ChangeSerial serial, uint32_t now,
                ChangeSerial trackSince);

    // Stamps with serial the values older than 30 seconds at now, as toJson would, so that they
    // are sent empty without waiting for a reply to read them; answers whether it stamped any,
    // and sets agingDue. The table calls it once now reaches agingDue.
    bool ageTimedFields(uint32_t now, ChangeSerial serial);
    // A message of this second has just set values: they age 31 seconds after it.
    void noteTimedSet(uint32_t time) { agingDue = std::min(agingDue, time + freshSeconds + 1); }
    // The first second at which a timed value may be older than 30 seconds (none: the largest).
    uint32_t agingDue = UINT32_MAX;

    // The address as 6 upper-case hexadecimal digits.
    std::string icaoHex() const;

    // The record is laid out by how often a message touches its fields, so that a message reads
    // and writes as few cache lines as it can: first what every message reads or writes (with the
    // order hooks and agingDue above), then what a position sets, then what a velocity sets, and
    // last what changes once in a while.
    uint32_t icao;
    const AircraftTableSettings* settings;    // not owned
    UntimedVersioned<uint32_t> lastSeen;      // "Z", seconds since 1970 of the last message
    UntimedVersioned<bool> hidden;            // "Y", silent for more than 20 seconds
    UntimedVersioned<bool> lost;              // "R", silent for the flight expiry time
    UntimedVersioned<uint32_t> messageCount;  // "C"

    uint32_t signalCount = 0;  // signal levels held, 0 to 10
    uint32_t signalIndex = 0;  // slot of the next one
    std::array<uint8_t, signalSlots> signalLevels{};

  private:
    uint32_t signalSum = 0;  // of the levels in the ring
    // The declination at the position held (worked out when the position changes).
    float declination;
    // The next message is to set the country and its flag: none is set yet (a new or reset
    // record), or a database country came. Otherwise they stand as they are.
    bool countryDue = true;

  public:
    Versioned<uint32_t> signalLevel;              // "L", mean of the held levels
    UntimedVersioned<float> magneticDeclination;  // "TAM", degrees, east positive
    UntimedVersioned<bool> adsb;                  // "AB", a DF 17 or 19 message came
    UntimedVersioned<bool> mlat;                  // "MLAT", multilateration positions are arriving
    uint32_t lastMlatTime = 0;
    Versioned<float> track;           // "T", degrees: set by most messages
    Versioned<std::string> sourceId;  // "SID", id tag of the input of the last message
    DecodedFields decoded;
    TrackHistory trackHistory;  // "TRACK", "FSYNC"
    // Set by a position.
    Versioned<float> altitude;   // "A", feet
    Versioned<float> latitude;   // "LA", degrees
    Versioned<float> longitude;  // "LO", degrees
    Versioned<float> distance;   // "D", nautical miles or kilometres
    Versioned<float> azimuth;    // "AZ", degrees from the reference point

  private:
    // The position the declination was worked out for.
    float declinationLatitude = 0;
    float declinationLongitude = 0;

  public:
    // Set by a velocity.
    Versioned<float> speed;         // "S", knots
    Versioned<float> verticalRate;  // "V", feet per minute
    Versioned<bool> onGround;       // "G"
    // Set now and then, or by the database.
    UntimedVersioned<uint32_t> squawk;  // "SQ", four octal digits as hex nibbles
    FlightRecord flight;                // the flight being accumulated for the database
    ValueFilter<int> tasFilter{10};     // true airspeed smoother
    ValueFilter<double> headingFilter{10.0};
    Versioned<std::string> callsign;  // "CS"
    Versioned<std::string> route;     // "FR"
    // Set once a flight, or by the database.
    uint32_t firstSeen = 0;  // "F", seconds since 1970 of the first (or re-acquiring) message
    ChangeSerial firstSeenSerial = 0;
    InfoFields info;                     // database fields
    Versioned<std::string> countryFlag;  // "CFL", flag file of the address block
    Versioned<std::string> country;      // "MC"
    int64_t flightId = 0;                // FlightID of the open flight row
    bool flightOpen = false;             // a flight row is open for this record

  private:
    // Calls visit with every value that ages: the keys toJson writes by the timed rule (keep the
    // two in step, or a value would go stale unseen by the clients that poll).
    template <typename Visit>
    void forEachTimedField(Visit visit);
    void updateSignal(uint8_t level, ChangeSerial serial, uint32_t time);
    // The steps a message rarely takes, out of the update's way, so that the code every message
    // runs stays short: a lost record heard again, the country set, multilateration begun or
    // ended, an identification.
    [[gnu::cold, gnu::noinline]] void reacquire(ChangeSerial serial, uint32_t time);
    [[gnu::cold, gnu::noinline]] void updateMlat(ChangeSerial serial, const ModesData& data);
    [[gnu::cold, gnu::noinline]] void updateCallsign(ChangeSerial serial, const ModesData& data);
    // Works the declination out again when the position moved; after every change of it.
    void updateDeclination();
    [[gnu::cold, gnu::noinline]] void updateCountry(ChangeSerial serial, uint32_t time);
    void updatePosition(const ModesData& data, ChangeSerial serial, const DistanceAndBearing* fromReference);
    // Inlined into update, its only caller, for the cost of a call per message.
    [[gnu::always_inline]] void updateDecodedFields(ChangeSerial serial, const ModesData& data);
    // The fields of the bits set in one flag word; sources: the entries of that word's bits.
    [[gnu::always_inline]] void updateDecodedWord(uint64_t bits, const DecodedSource* sources,
                                                  ChangeSerial serial, const ModesData& data);
    // The true airspeed's field, through its filter; out of line: the filter is long, and few
    // messages carry an airspeed.
    [[gnu::noinline]] void setFilteredAirspeed(DecodedField& field, ChangeSerial serial,
                                               const ModesData& data);
    void updateDerivedFields(ChangeSerial serial, const ModesData& data);
    void updateHeading(ChangeSerial serial, const ModesData& data);
    void updateTemperature(ChangeSerial serial, const ModesData& data);
    void updateWind(ChangeSerial serial, const ModesData& data);
    // What the wind is worked out from: true airspeed, and the bits of ground speed, heading and
    // track (compared bit for bit, so that equal inputs always give the same result).
    struct WindInputs {
        int32_t airspeed = 0;
        uint32_t groundSpeed = 0;
        uint32_t heading = 0;
        uint32_t track = 0;
        bool operator==(const WindInputs&) const = default;
    };
    struct Wind {
        bool stored = false;  // below 180 knots (and not 0)
        int32_t speed = 0;
        int32_t direction = 0;
    };
    static Wind windFrom(const WindInputs& inputs);
    // Set, and at most 30 seconds old at time (or time is 0).
    static bool fresh(const VersionStamp& field, uint32_t time);
    bool freshDecoded(DecodedFieldId id, uint32_t time);

    // The address block's country and flag file, found once (the address never changes); empty
    // outside every block.
    std::string_view blockCountry;
    std::string_view blockFlagFile;
    // The last wind worked out, and its inputs.
    std::optional<WindInputs> windInputs;
    Wind wind;
};

}  // namespace vantrel

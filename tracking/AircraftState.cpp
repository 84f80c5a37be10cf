/*
 * Holds one aircraft's live record. update folds each decoded message into versioned fields, each
 * stamped with the change serial and the message's receive time. Derived values such as the
 * corrected heading, the air temperature and the wind are worked out from the decoded fields after
 * they are set. toJson adds to an AircraftJsonDelta only the keys that changed after a client's
 * serial. Values that have aged are sent empty once, so that clients drop them. ageTimedFields
 * stamps aged values between replies and records when the next one will age, and reset empties the
 * record and marks the country to be set again.
 */
#include "tracking/AircraftState.h"

#include "core/CountryTable.h"
#include "core/Geo.h"
#include "core/TextAppend.h"
#include "tracking/AirInfoQueue.h"
#include "tracking/MagneticDeclination.h"

#include <bit>
#include <cmath>
#include <initializer_list>
#include <numbers>

namespace vantrel {

namespace {

constexpr double radiansPerDegree = std::numbers::pi / 180;
// One metre in nautical miles (1 / 1852).
constexpr double nauticalMilesPerMetre = 0.0005399568;

// The flag's bit within the first 64-bit flag word; this only holds for flags below 64, which the
// static_assert below checks.
constexpr uint64_t firstWordBit(ModesFlag flag) {
    return uint64_t{1} << static_cast<unsigned>(flag);
}

// The flags of the values the derived fields are worked out from: the heading, the temperature
// and the wind need one of them at least. All in the first flag word.
constexpr uint64_t derivedInputs = firstWordBit(ModesFlag::HDG) | firstWordBit(ModesFlag::TAS) |
                                   firstWordBit(ModesFlag::MACH) | firstWordBit(ModesFlag::GS) |
                                   firstWordBit(ModesFlag::TT);
// Shifting by 64 or more would be undefined, and the flag would also belong in flags2 rather than
// flags.
static_assert(static_cast<unsigned>(ModesFlag::HDG) < 64 && static_cast<unsigned>(ModesFlag::TAS) < 64 &&
              static_cast<unsigned>(ModesFlag::MACH) < 64 && static_cast<unsigned>(ModesFlag::GS) < 64 &&
              static_cast<unsigned>(ModesFlag::TT) < 64);

// Value: write the value; Empty: write ""; Nothing: write no key at all.
enum class TimedOutcome { Value, Empty, Nothing };

// A value last set more than 30 seconds before now (0: no clock) is stamped with the current
// serial, once; answers whether it is old.
bool stampIfOld(VersionStamp& field, ChangeSerial serial, uint32_t now, bool& stamped) {
    // Unsigned difference: a value set at 100 is old once now exceeds 100 + freshSeconds. Checking
    // invalidatedAt keeps the first stamp from moving forward on later calls.
    const bool old = now != 0 && now - field.time > AircraftState::freshSeconds;
    if (old && field.invalidatedAt == 0) {
        field.invalidatedAt = serial;
        stamped = true;
    }
    return old;
}

// The rule of the values that age: an old value is stamped (stampIfOld); a fresh value changed
// after since is sent; a value stamped at since or later is sent empty, so that clients holding
// it drop it.
TimedOutcome timedRule(VersionStamp& field, ChangeSerial since, ChangeSerial serial, uint32_t now,
                       bool& stamped) {
    // Version 0 means the value was never set; a stamp from an earlier value can still call for
    // "".
    if (field.version != 0) {
        const bool old = stampIfOld(field, serial, now, stamped);
        if (since < field.version && !old) {
            return TimedOutcome::Value;
        }
    }
    return field.isInvalidatedSince(since) ? TimedOutcome::Empty : TimedOutcome::Nothing;
}

}  // namespace

// The declination starts at position (0, 0) and moves once positions arrive; everything else is
// set through update, the same path later messages take.
AircraftState::AircraftState(ChangeSerial serial, const AircraftTableSettings& settings,
                             const Message& message, const ModesData& data,
                             const DistanceAndBearing* fromReference)
    : icao(data.icao),
      settings(&settings),
      declination(static_cast<float>(magneticDeclinationAt(0, 0))),
      firstSeen(data.receiveTime),
      firstSeenSerial(serial) {
    // A null block means the address lies in no known country block, so the block country and flag
    // stay empty.
    if (const CountryBlock* block = findCountryBlock(icao)) {
        blockCountry = block->country;
        blockFlagFile = block->flagFile;
    }
    lastSeen.value = data.receiveTime;
    update(serial, message, data, fromReference);
}

void AircraftState::update(ChangeSerial serial, const Message& message, const ModesData& data,
                           const DistanceAndBearing* fromReference) {
    const uint32_t t = data.receiveTime;
    // This must run before lost is cleared below, because reacquire is what the lost flag
    // triggers.
    if (lost.value) [[unlikely]] {
        reacquire(serial, t);
    }
    hidden.set(false, serial);
    lost.set(false, serial);
    lastSeen.set(t, serial);
    updateSignal(message.signal, serial, t);
    messageCount.set(messageCount.value + 1, serial);
    trackHistory.update(serial, data);
    // Flights accumulate only when the worker writes them (writesFlights).
    if (settings->flightsWritten) {
        flight.update(data);
    }
    // Only tagged messages give a source id; others set an empty text.
    sourceId.set(
        message.tagged && message.tag != nullptr ? std::string_view(*message.tag) : std::string_view(),
        serial, t);
    // From the position held before this message's own.
    magneticDeclination.set(declination, serial);
    // Set by reset and by a database ModeSCountry answer, so this runs only once after either.
    if (countryDue) [[unlikely]] {
        updateCountry(serial, t);
    }
    // Runs while mlat is held, so the flag can time out, or on DF18 frames, which may set it.
    if (mlat.value || data.df == 18) [[unlikely]] {
        updateMlat(serial, data);
    }
    // Extended squitter formats mark the aircraft as ADS-B; only reset clears the flag.
    if (data.df == 17 || data.df == 19) {
        adsb.set(true, serial);
    }
    if (data.has(ModesFlag::SQUAWK)) {
        squawk.set(data.squawk, serial);
    }
    // A BDS 5,0 track is left out: the track computed from the positions stands in.
    if (data.has(ModesFlag::TT) && !data.has(ModesFlag::BDS50)) {
        track.set(static_cast<float>(data.tt), serial, t);
    } else if (trackHistory.hasTrack()) {
        // The computed track also feeds the flight's track, but only while flights are written.
        track.set(trackHistory.track(), serial, t);
        if (settings->flightsWritten) {
            flight.track.feed(trackHistory.track());
        }
    }
    if (data.has(ModesFlag::CALLSIGN)) [[unlikely]] {
        updateCallsign(serial, data);
    }
    if (data.has(ModesFlag::ALTITUDE)) {
        altitude.set(static_cast<float>(data.altitude), serial, t);
    }
    if (data.has(ModesFlag::GS)) {
        speed.set(static_cast<float>(data.gs), serial, t);
    }
    if (data.has(ModesFlag::VR)) {
        verticalRate.set(static_cast<float>(data.vr), serial, t);
    }
    // When the ground flag's set answers true, the vertical rate is forced to zero.
    if (data.has(ModesFlag::GR) && onGround.set(data.gr, serial, t)) {
        verticalRate.set(0.0f, serial, t);
    }
    // The position comes before the decoded fields so the declination is current; the decoded
    // fields come before the derived ones because those read this message's TAS, MACH and HDG.
    updatePosition(data, serial, fromReference);
    updateDecodedFields(serial, data);
    if ((data.flags & derivedInputs) != 0) {
        updateDerivedFields(serial, data);
    }
}

void AircraftState::reacquire(ChangeSerial serial, uint32_t time) {
    // A new flight; the reset emptied the database fields.
    firstSeen = time;
    firstSeenSerial = serial;
    if (settings->airInfo != nullptr) {
        settings->airInfo->requestAircraft(icao);
    }
}

void AircraftState::updateMlat(ChangeSerial serial, const ModesData& data) {
    const uint32_t t = data.receiveTime;
    // Unsigned difference: once mlatSeconds pass with no qualifying DF18 frame, the flag drops.
    if (mlat.value && t - lastMlatTime > mlatSeconds) {
        mlat.set(false, serial);
    }
    // Only these CF values mark or refresh the mlat flag; other DF18 frames only let it time out.
    if (data.df == 18 && data.has(ModesFlag::CF) && (data.cf == 2 || data.cf == 3 || data.cf == 5)) {
        mlat.set(true, serial);
        lastMlatTime = t;
    }
}

void AircraftState::updateCallsign(ChangeSerial serial, const ModesData& data) {
    const std::string_view newCallsign = data.callsignText();
    // The route belongs to the callsign: a new one drops it until its own route comes.
    if (route.version != 0 && callsign.value != newCallsign) {
        route.set("", serial, 0);
    }
    // The route is requested only when set answers true and a worker exists.
    if (callsign.set(newCallsign, serial, data.receiveTime) && settings->airInfo != nullptr) {
        settings->airInfo->requestRoute(icao, callsign.value);
    }
}

void AircraftState::updateSignal(uint8_t level, ChangeSerial serial, uint32_t time) {
    // A ring of the last signalSlots levels with a running sum. For example, levels 10, 20, 30
    // give sum 60 and count 3, so the level is 20; integer division truncates.
    if (signalCount == signalSlots) {
        signalSum -= signalLevels[signalIndex];  // the oldest level leaves the ring
    } else {
        ++signalCount;
    }
    signalLevels[signalIndex] = level;
    signalSum += level;
    signalIndex = signalIndex + 1 == signalSlots ? 0 : signalIndex + 1;
    signalLevel.set(signalSum / signalCount, serial, time);
}

void AircraftState::updateDeclination() {
    // An exact comparison: a repeated position skips the declination model.
    if (latitude.value != declinationLatitude || longitude.value != declinationLongitude) {
        declinationLatitude = latitude.value;
        declinationLongitude = longitude.value;
        declination = static_cast<float>(magneticDeclinationAt(latitude.value, longitude.value));
    }
}

void AircraftState::updateCountry(ChangeSerial serial, uint32_t time) {
    // Set once after a reset or a database answer: setting an unchanged text would only refresh
    // its time, which these untimed fields never show.
    countryDue = false;
    // The flag comes only from the address block, and only while it was never set.
    if (countryFlag.version == 0 && !blockFlagFile.empty()) {
        countryFlag.set(blockFlagFile, serial, time);
    }
    // A database country, once it came, stands before the address block's.
    if (const Versioned<std::string>* fromDatabase = info.find(AircraftInfoField::ModeSCountry)) {
        if (!fromDatabase->value.empty()) {
            country.set(fromDatabase->value, serial, time);
        }
    } else if (country.version == 0 && !blockCountry.empty()) {
        country.set(blockCountry, serial, time);
    }
}

void AircraftState::updatePosition(const ModesData& data, ChangeSerial serial,
                                   const DistanceAndBearing* fromReference) {
    // A position needs both coordinates from the same message.
    if (!data.has(ModesFlag::LAT) || !data.has(ModesFlag::LON)) {
        return;
    }
    const uint32_t t = data.receiveTime;
    latitude.set(static_cast<float>(data.lat), serial, t);
    longitude.set(static_cast<float>(data.lon), serial, t);
    updateDeclination();
    if (fromReference == nullptr) {
        return;
    }
    const auto metres = static_cast<float>(fromReference->metres);
    // Example: 18520 m gives 18.52 km or 10 NM.
    distance.set(static_cast<float>(settings->metricUnits ? metres / 1000.0 : metres * nauticalMilesPerMetre),
                 serial, t);
    azimuth.set(static_cast<float>(fromReference->bearing), serial, t);
}

inline void AircraftState::updateDecodedFields(ChangeSerial serial, const ModesData& data) {
    // The masks keep only the flags that map to decoded fields; byBit holds 64 sources per flag
    // word.
    const DecodedSourceTable& table = decodedSourceTable;
    updateDecodedWord(data.flags & table.masks[0], table.byBit.data(), serial, data);
    if (const uint64_t bits = data.flags2 & table.masks[1]; bits != 0) {
        updateDecodedWord(bits, table.byBit.data() + 64, serial, data);
    }
}

inline void AircraftState::updateDecodedWord(uint64_t bits, const DecodedSource* sources, ChangeSerial serial,
                                             const ModesData& data) {
    const uint32_t t = data.receiveTime;
    // Visits set bits lowest first: bits 0b1010 give sources 1 and then 3, and bits &= bits - 1
    // clears the bit just handled.
    for (; bits != 0; bits &= bits - 1) {
        const DecodedSource& source = sources[std::countr_zero(bits)];
        DecodedField& field = decoded.findOrCreate(source.id, source.type);
        // The filtered airspeed goes through tasFilter so that its value and the temperature use
        // the same accepted TAS.
        if (source.filtered) [[unlikely]] {
            setFilteredAirspeed(field, serial, data);
        } else {
            field.setFromSource(source, data, serial, t);
        }
    }
}

void AircraftState::setFilteredAirspeed(DecodedField& field, ChangeSerial serial, const ModesData& data) {
    // An outlier leaves the value as it was; its time is refreshed all the same.
    tasFilter.accept(data.tas);
    field.set(int32_t{tasFilter.lastAccepted()}, serial, data.receiveTime);
}

bool AircraftState::fresh(const VersionStamp& field, uint32_t time) {
    // A time of 0 means no clock: any value that was ever set counts as fresh.
    return field.version != 0 && (time == 0 || time - field.time <= freshSeconds);
}

bool AircraftState::freshDecoded(DecodedFieldId id, uint32_t time) {
    const DecodedField* field = decoded.find(id);
    return field != nullptr && fresh(*field, time);
}

void AircraftState::updateDerivedFields(ChangeSerial serial, const ModesData& data) {
    // The heading is stored first, so the wind below uses this message's corrected heading.
    updateHeading(serial, data);
    updateTemperature(serial, data);
    updateWind(serial, data);
}

void AircraftState::updateHeading(ChangeSerial serial, const ModesData& data) {
    if (!data.has(ModesFlag::HDG)) {
        return;
    }
    const uint32_t t = data.receiveTime;
    double heading = data.hdg;
    // A heading is magnetic unless the aircraft says (freshly) that it reports true headings.
    const DecodedField* reference = decoded.find(DecodedFieldId::HRD);
    // A fresh HRD with the value false means the reported heading is already true.
    const bool trueReference = reference != nullptr && fresh(*reference, t) && !reference->boolValue();
    // The declination comes from the last position, so it is applied only while that position is
    // fresh.
    if (fresh(latitude, t) && fresh(longitude, t) && !trueReference) {
        heading += declination;
        // Example: 358 + 5 = 363 becomes 3; -2 becomes 358. Exactly 360 is kept as it is.
        if (heading > 360) {
            heading -= 360;
        } else if (heading < 0) {
            heading += 360;
        }
    }
    headingFilter.accept(heading);
    decoded.findOrCreate(DecodedFieldId::HDG, DecodedType::Float)
        .set(static_cast<float>(headingFilter.lastAccepted()), serial, t);
}

void AircraftState::updateTemperature(ChangeSerial serial, const ModesData& data) {
    // A message with its own temperature, or with neither speed input, leaves the derived
    // temperature alone.
    if (data.has(ModesFlag::TEMP) || !(data.has(ModesFlag::TAS) || data.has(ModesFlag::MACH))) {
        return;
    }
    const uint32_t t = data.receiveTime;
    const DecodedField* mach = decoded.find(DecodedFieldId::MACH);
    if (!freshDecoded(DecodedFieldId::TAS, t) || mach == nullptr || !fresh(*mach, t) ||
        mach->intValue() == 0) {
        return;
    }
    // The speed of sound in knots is 38.975 times the square root of the temperature in kelvin.
    const double ratio = tasFilter.lastAccepted() * 1000.0 / (mach->intValue() * 38.975);
    const double celsius = ratio * ratio - 273.15;
    // Results outside -80 to -10 °C are dropped, and any earlier temperature stays.
    if (celsius > -80.0 && celsius < -10.0) {
        decoded.findOrCreate(DecodedFieldId::TEMP, DecodedType::Float)
            .set(static_cast<float>(celsius), serial, t);
    }
}

void AircraftState::updateWind(ChangeSerial serial, const ModesData& data) {
    // A message carrying its own wind, or none of the inputs, changes nothing.
    if (data.has(ModesFlag::WDIR) || data.has(ModesFlag::WSPD) ||
        !(data.has(ModesFlag::TAS) || data.has(ModesFlag::HDG) || data.has(ModesFlag::GS) ||
          data.has(ModesFlag::TT))) {
        return;
    }
    const uint32_t t = data.receiveTime;
    const DecodedField* airspeed = decoded.find(DecodedFieldId::TAS);
    const DecodedField* heading = decoded.find(DecodedFieldId::HDG);
    // All four inputs must be fresh, so that a stale value cannot skew the wind.
    if (airspeed == nullptr || heading == nullptr || !fresh(*airspeed, t) || !fresh(*heading, t) ||
        !fresh(speed, t) || !fresh(track, t)) {
        return;
    }
    // The same inputs as last time give the same wind: in steady flight they repeat for minutes.
    const WindInputs inputs{airspeed->intValue(), std::bit_cast<uint32_t>(speed.value),
                            std::bit_cast<uint32_t>(heading->floatValue()),
                            std::bit_cast<uint32_t>(track.value)};
    if (windInputs != inputs) {
        windInputs = inputs;
        wind = windFrom(inputs);
    }
    // After a failed computation, the earlier WS and WD stay as they were.
    if (wind.stored) {
        decoded.findOrCreate(DecodedFieldId::WS, DecodedType::Int).set(wind.speed, serial, t);
        decoded.findOrCreate(DecodedFieldId::WD, DecodedType::Int).set(wind.direction, serial, t);
    }
}

AircraftState::Wind AircraftState::windFrom(const WindInputs& inputs) {
    // The wind is the difference of the air vector (true airspeed along the heading) and the
    // ground vector (ground speed along the track).
    const auto air = static_cast<float>(inputs.airspeed);
    const auto ground = std::bit_cast<float>(inputs.groundSpeed);
    const auto trackDegrees = std::bit_cast<float>(inputs.track);
    const double angle =
        static_cast<double>(std::bit_cast<float>(inputs.heading) - trackDegrees) * radiansPerDegree;
    // The law of cosines, |a - g|² = (a - g)² + 4ag·sin²(θ/2), where θ is heading minus track.
    const double halfSine = std::sin(angle / 2);
    const float product = 4.0f * air * ground;
    const float difference = air - ground;
    const double squared = product * halfSine * halfSine + static_cast<double>(difference) * difference;
    // Rounding in the float product could otherwise send a negative value into sqrt.
    if (squared < 0) {
        return {};
    }
    const double windSpeed = std::sqrt(squared);
    // The negated form also rejects NaN; zero and 180 knots or more give no wind.
    if (!(windSpeed > 0 && windSpeed < 180)) {
        return {};
    }
    // Example: air 400, ground 350, heading = track = 90 gives speed 50 and atan2(0, 50) + 90° =
    // 90.
    double direction = std::atan2(air * std::sin(angle), air * std::cos(angle) - ground) +
                       static_cast<double>(trackDegrees) * radiansPerDegree;
    // Keeps the direction within 0 to 2π; exactly 2π is left unchanged.
    if (direction < 0) {
        direction += 2 * std::numbers::pi;
    }
    if (direction > 2 * std::numbers::pi) {
        direction -= 2 * std::numbers::pi;
    }
    // Speed and direction are truncated to whole knots and degrees.
    return {true, static_cast<int32_t>(windSpeed), static_cast<int32_t>(direction / radiansPerDegree)};
}

void AircraftState::reset() {
    // Version 0 marks each value as never set, so toJson sends none of them until new messages set
    // them again.
    squawk.set(0, 0);
    track.set(0.0f, 0, 0);
    altitude.set(0.0f, 0, 0);
    speed.set(0.0f, 0, 0);
    verticalRate.set(0.0f, 0, 0);
    azimuth.set(0.0f, 0, 0);
    distance.set(0.0f, 0, 0);
    latitude.set(0.0f, 0, 0);
    longitude.set(0.0f, 0, 0);
    // The position is now (0, 0), so the declination is worked out again for it.
    updateDeclination();
    onGround.set(false, 0, 0);
    signalLevel.set(0, 0, 0);
    messageCount.set(0, 0);
    adsb.set(false, 0);
    mlat.set(false, 0);
    route.set("", 0, 0);
    callsign.set("", 0, 0);
    sourceId.set("", 0, 0);
    countryFlag.set("", 0, 0);
    country.set("", 0, 0);
    magneticDeclination.set(0.0f, 0);
    firstSeenSerial = 0;
    trackHistory.reset();
    info.clear();
    flightId = 0;
    flightOpen = false;
    flight.reset();
    countryDue = true;
}

void AircraftState::setInfo(AircraftInfoField field, std::string_view text, ChangeSerial serial) {
    // Time 0: database values are untimed and never age.
    info.findOrCreate(field).set(text, serial, 0);
    if (field == AircraftInfoField::ModeSCountry) {
        countryDue = true;
    }
}

template <typename Visit>
void AircraftState::forEachTimedField(Visit visit) {
    // The values the aging rule covers, plus every decoded field.
    for (VersionStamp* field :
         std::initializer_list<VersionStamp*>{&altitude, &speed, &verticalRate, &track, &azimuth, &distance,
                                              &onGround, &latitude, &longitude, &signalLevel}) {
        visit(*field);
    }
    for (auto& entry : decoded) {
        visit(entry.field);
    }
}

bool AircraftState::ageTimedFields(uint32_t now, ChangeSerial serial) {
    bool stamped = false;
    // Restarted at UINT32_MAX, the "nothing to age" value, then lowered to the earliest time a
    // fresh field turns old; a field set at 100 is due at 100 + freshSeconds + 1.
    agingDue = UINT32_MAX;
    forEachTimedField([&](VersionStamp& field) {
        if (field.version != 0 && !stampIfOld(field, serial, now, stamped)) {
            agingDue = std::min(agingDue, field.time + freshSeconds + 1);
        }
    });
    return stamped;
}

bool AircraftState::toJson(AircraftJsonDelta& out, bool full, ChangeSerial since, ChangeSerial serial,
                           uint32_t now, ChangeSerial trackSince) {
    // Set when a field gets stamped during this call; this becomes the return value.
    bool stamped = false;
    // Writes the value, or "", or nothing, by the rule of the values that age.
    auto timed = [&](std::string_view key, VersionStamp& field, auto writeValue) {
        switch (timedRule(field, since, serial, now, stamped)) {
            case TimedOutcome::Value:
                writeValue();
                break;
            case TimedOutcome::Empty:
                out.addEmpty(key);
                break;
            case TimedOutcome::Nothing:
                break;
        }
    };
    auto timedFloat = [&](std::string_view key, Versioned<float>& field) {
        timed(key, field, [&] { out.addFloat(key, field.value); });
    };

    out.beginAircraft();
    // Untimed values are sent whenever they changed after since.
    if (since < squawk.version) {
        out.addSquawk("SQ", squawk.value);
    }
    timedFloat("A", altitude);
    timedFloat("S", speed);
    timedFloat("V", verticalRate);
    timedFloat("T", track);
    timedFloat("AZ", azimuth);
    timedFloat("D", distance);
    timed("G", onGround, [&] { out.addBool("G", onGround.value); });
    timedFloat("LA", latitude);
    timedFloat("LO", longitude);
    if (sourceId.isValid(since, now)) {
        out.addText("SID", sourceId.value);
    }
    if (since < messageCount.version) {
        out.addUnsigned("C", messageCount.value);
    }
    if (since < adsb.version) {
        out.addBool("AB", adsb.value);
    }
    timed("L", signalLevel, [&] { out.addSigned("L", signalLevel.value); });
    if (since < firstSeenSerial) {
        out.addUnsigned("F", firstSeen);
    }
    if (since < lastSeen.version) {
        out.addUnsigned("Z", lastSeen.value);
    }
    if (since < callsign.version) {
        out.addText("CS", callsign.value);
    }
    if (since < route.version) {
        out.addText("FR", route.value);
    }
    constexpr size_t none = SIZE_MAX;
    size_t databaseCountry = none;
    // The ModeSCountry entry's number is remembered so that a later country can replace its text.
    for (const auto& entry : info) {
        if (since < entry.field.version) {
            const size_t written = out.addText(aircraftInfoKey(entry.id), entry.field.value);
            if (entry.id == AircraftInfoField::ModeSCountry) {
                databaseCountry = written;
            }
        }
    }
    for (auto& entry : decoded) {
        DecodedField& field = entry.field;
        const std::string_view key = decodedFieldKey(entry.id);
        timed(key, field, [&] {
            switch (field.type()) {
                case DecodedType::Int:
                    out.addSigned(key, field.intValue());
                    break;
                case DecodedType::Float:
                    out.addFloat(key, field.floatValue());
                    break;
                case DecodedType::Bool:
                    out.addBool(key, field.boolValue());
                    break;
            }
        });
    }
    // The client holds a track older than the last track reset: it must load it again.
    if (since != 0 && since < trackHistory.resetSerial()) {
        out.addBool("FSYNC", true);
    }
    if (lost.changedAfter(since)) {
        out.addBool("R", lost.value);
    }
    if (hidden.changedAfter(since)) {
        out.addBool("Y", hidden.value);
    }
    // Track points only go into full replies.
    if (full) {
        out.addTrack(trackHistory, trackSince);
    }
    // "I" goes only into an object that already has keys, so an unchanged aircraft gives no object
    // and endAircraft drops it.
    if (out.aircraftHasKeys()) {
        out.addIcao("I", icao);
    }
    // These change only with "C", so they never make an object of their own.
    if (mlat.changedAfter(since)) {
        out.addBool("MLAT", mlat.value);
    }
    if (magneticDeclination.changedAfter(since)) {
        out.addFloat("TAM", magneticDeclination.value);
    }
    if (countryFlag.isValid(since, 0)) {
        // The flag file name is stored with the image path put in front.
        out.addText("CFL", countryFlag.value, "/img/flags/");
    }
    if (country.isValid(since, 0)) {
        // Replacing the text in place keeps a single "MC" key.
        if (databaseCountry != none) {
            out.replaceText(databaseCountry, country.value);  // the same key: one value, in its place
        } else {
            out.addText("MC", country.value);
        }
    }
    out.endAircraft();
    return stamped;
}

std::string AircraftState::icaoHex() const {
    std::string text;
    // Six zero-filled hexadecimal digits, as the address is written in "I".
    appendHex(text, icao, 6);
    return text;
}

}  // namespace vantrel

// FlightRecord: one row of the Flights table accumulated while an aircraft is tracked: message
// counters by downlink format and type code, the first and last value of ground state, position,
// speed, altitude, vertical rate, track and squawk, the alert, emergency and SPI flags that stay
// true once seen, the time of the last message and the callsign. Each live aircraft record holds
// one and updates it per message under the aircraft table's mutex; when the flight ends the table
// copies it (a plain value) to the database worker, which writes it to the row of flightId.
#pragma once

#include "pipeline/ModesData.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// The first and the last value of one quantity. `has` says a value was stored: without it
// neither value means anything and the database writes NULL (the first and the last value always
// gain their value together, so one flag serves both).
template <typename T>
struct FirstLast {
    T first{};
    T last{};
    bool has = false;

    // The last value becomes v; the first too when none was stored yet.
    void feed(T v) {
        last = v;
        if (!has) {
            first = v;
            has = true;
        }
    }
};

// A flag whose first report decides false or true and which, once true, stays true.
struct StickyFlag {
    bool value = false;
    bool has = false;

    void feed(bool v) {
        if (!has || v) {
            value = v;
            has = true;
        }
    }
};

class FlightRecord {
  public:
    // Applies one decoded message.
    void update(const ModesData& data);

    // Clears everything for a new flight.
    void reset() { *this = FlightRecord{}; }

    int64_t flightId = 0;  // FlightID of the row to update; set only on the copy that is queued

    // Counters, named after their columns.
    uint32_t NumPosMsgRec = 0;         // ADS-B position messages, type codes 5 to 18 and 20 to 22
    uint32_t NumADSBMsgRec = 0;        // DF 17, 18 and 19
    uint32_t NumModeSMsgRec = 0;       // any other DF
    uint32_t NumIDMsgRec = 0;          // ADS-B identification, type codes 1 to 4
    uint32_t NumSurPosMsgRec = 0;      // ADS-B surface position, type codes 5 to 8
    uint32_t NumAirPosMsgRec = 0;      // ADS-B airborne position, type codes 9 to 18 and 20 to 22
    uint32_t NumAirVelMsgRec = 0;      // ADS-B airborne velocity, type code 19
    uint32_t NumSurAltMsgRec = 0;      // DF 4 and 20
    uint32_t NumSurIDMsgRec = 0;       // DF 5 and 21
    uint32_t NumAirToAirMsgRec = 0;    // DF 0 and 16
    uint32_t NumAirCallRepMsgRec = 0;  // DF 11

    // First/Last pairs of the columns FirstIsOnGround/LastIsOnGround (written as 0 without a
    // value), FirstLat/LastLat, FirstLon/LastLon, FirstGroundSpeed/LastGroundSpeed (knots),
    // FirstAltitude/LastAltitude (feet), FirstVerticalRate/LastVerticalRate (feet per minute),
    // FirstTrack/LastTrack (degrees; the aircraft record also feeds its computed track) and
    // FirstSquawk/LastSquawk (four octal digits held as hexadecimal nibbles).
    FirstLast<bool> isOnGround;
    FirstLast<float> latitude;
    FirstLast<float> longitude;
    FirstLast<float> groundSpeed;
    FirstLast<int32_t> altitude;
    FirstLast<int32_t> verticalRate;
    FirstLast<float> track;
    FirstLast<uint32_t> squawk;

    // HadAlert, HadEmergency, HadSpi: written as 0 without a report.
    StickyFlag hadAlert;
    StickyFlag hadEmergency;
    StickyFlag hadSpi;

    uint32_t endTime = 0;  // receive time of the last message, seconds since 1970

    std::string callsign;  // NULL in the row without hasCallsign
    bool hasCallsign = false;

  private:
    // Out of line, so that the update, once per message, saves no registers for a string copy
    // made once in a few seconds.
    [[gnu::noinline]] void storeCallsign(std::string_view text);
    void count(const ModesData& data);
};

}  // namespace vantrel

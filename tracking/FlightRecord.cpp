/*
 * Folds each decoded message into one flight's row. update stamps the end time and feeds each
 * field the message carries into its first/last pair or sticky flag. Then count adds the message
 * to exactly one of the ADS-B and Mode S totals, and to its finer counters.
 */
#include "tracking/FlightRecord.h"

namespace vantrel {

void FlightRecord::update(const ModesData& data) {
    // Set on every message, even one that carries none of the fields below.
    endTime = data.receiveTime;
    if (data.has(ModesFlag::CALLSIGN)) {
        storeCallsign(data.callsignText());
    }
    if (data.has(ModesFlag::SQUAWK)) {
        squawk.feed(data.squawk);
    }
    if (data.has(ModesFlag::GR)) {
        isOnGround.feed(data.gr);
    }
    if (data.has(ModesFlag::VR)) {
        verticalRate.feed(data.vr);
    }
    if (data.has(ModesFlag::LAT)) {
        latitude.feed(static_cast<float>(data.lat));
    }
    if (data.has(ModesFlag::LON)) {
        longitude.feed(static_cast<float>(data.lon));
    }
    if (data.has(ModesFlag::GS)) {
        groundSpeed.feed(static_cast<float>(data.gs));
    }
    if (data.has(ModesFlag::ALTITUDE)) {
        altitude.feed(data.altitude);
    }
    if (data.has(ModesFlag::TT)) {
        track.feed(static_cast<float>(data.tt));
    }
    if (data.has(ModesFlag::ALRT)) {
        hadAlert.feed(data.alrt);
    }
    if (data.has(ModesFlag::SPI)) {
        hadSpi.feed(data.spi);
    }
    if (data.has(ModesFlag::PA)) {
        hadEmergency.feed(data.pa);
    }
    count(data);
}

void FlightRecord::storeCallsign(std::string_view text) {
    callsign.assign(text);
    hasCallsign = true;
}

void FlightRecord::count(const ModesData& data) {
    // DF 17, 18 and 19 count only as ADS-B and return before the Mode S counters.
    if (data.df == 17 || data.df == 18 || data.df == 19) {
        ++NumADSBMsgRec;
        const uint32_t typeCode = data.type;
        // Type 19 is tested before the 5 to 22 range, so a velocity message is not counted as a
        // position. Type 7 adds to NumPosMsgRec and NumSurPosMsgRec, and type 0 or above 22 adds
        // to NumADSBMsgRec alone.
        if (typeCode >= 1 && typeCode <= 4) {
            ++NumIDMsgRec;
        } else if (typeCode == 19) {
            ++NumAirVelMsgRec;
        } else if (typeCode >= 5 && typeCode <= 22) {
            ++NumPosMsgRec;
            if (typeCode <= 8) {
                ++NumSurPosMsgRec;
            } else {
                ++NumAirPosMsgRec;
            }
        }
        return;
    }
    ++NumModeSMsgRec;
    switch (data.df) {
        case 0:
        case 16:
            ++NumAirToAirMsgRec;
            break;
        case 4:
        case 20:
            ++NumSurAltMsgRec;
            break;
        case 5:
        case 21:
            ++NumSurIDMsgRec;
            break;
        case 11:
            ++NumAirCallRepMsgRec;
            break;
        // Any other DF counts in NumModeSMsgRec alone.
        default:
            break;
    }
}

}  // namespace vantrel

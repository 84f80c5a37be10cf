// RecordFeed: one aircraft's live record fed message after message, each with the next change
// serial, as the aircraft table would, with a recording database queue; for the tests of the
// record and of its JSON delta.
#pragma once

#include "core/Geo.h"
#include "tests/support/frames/ModesDataBuilder.h"
#include "tests/tracking/RecordingAirInfoQueue.h"
#include "tracking/AircraftState.h"

#include <memory>
#include <string>

namespace vantrel::test {

class RecordFeed {
  public:
    static constexpr uint32_t aircraft = 0x4CA1F2;

    RecordFeed() {
        settings.airInfo = &queue;
        settings.flightsWritten = queue.writesFlights();
    }

    ModesDataBuilder at(uint32_t time, uint32_t df = 17) const {
        return ModesDataBuilder(df, aircraft, time);
    }

    // Applies the message, made with the signal level and the input's id tag (none: null);
    // answers its serial.
    ChangeSerial send(const ModesData& data, uint8_t signal = 0, const std::string* tag = nullptr) {
        Message message;
        message.signal = signal;
        message.tagged = tag != nullptr;
        message.tag = tag;
        ++serial;
        // Measured from the reference point as the table measures it.
        DistanceAndBearing measured;
        const bool hasPosition = data.has(ModesFlag::LAT) && data.has(ModesFlag::LON);
        if (settings.hasReferencePoint && hasPosition) {
            measured =
                GeoOrigin(settings.referenceLatitude, settings.referenceLongitude).to(data.lat, data.lon);
        }
        const DistanceAndBearing* fromReference =
            settings.hasReferencePoint && hasPosition ? &measured : nullptr;
        if (record) {
            record->update(serial, message, data, fromReference);
        } else {
            record = std::make_unique<AircraftState>(serial, settings, message, data, fromReference);
        }
        return serial;
    }

    AircraftState& r() { return *record; }

    AircraftTableSettings settings;
    RecordingAirInfoQueue queue;
    std::unique_ptr<AircraftState> record;
    ChangeSerial serial = 0;
};

}  // namespace vantrel::test

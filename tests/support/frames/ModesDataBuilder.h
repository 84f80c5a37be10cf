// ModesDataBuilder: builds a decoded record by hand for tests of the components that read one
// (the text writers, filters): each setter stores the value and sets its presence flag.
#pragma once

#include "pipeline/ModesData.h"

#include <string_view>

namespace vantrel::test {

// The record starts as a default-constructed ModesData, and only what the constructor and the
// setters touch differs from it; every setter returns the builder, so calls chain.
class ModesDataBuilder {
  public:
    // The frame type, address and receive time are stored without presence flags; the receive time
    // is 1000 unless given.
    ModesDataBuilder(uint32_t df, uint32_t icao, uint32_t receiveTime = 1000) {
        data.df = df;
        data.icao = icao;
        data.receiveTime = receiveTime;
    }

    // Stored without a presence flag, unlike the setters below; the comma expression assigns the
    // value, then yields the builder.
    ModesDataBuilder& type(uint32_t v) { return data.type = v, *this; }
    ModesDataBuilder& cf(int32_t v) { return put(ModesFlag::CF, data.cf, v); }
    ModesDataBuilder& callsign(std::string_view v) { return data.setCallsign(v), *this; }
    ModesDataBuilder& altitude(int32_t v) { return put(ModesFlag::ALTITUDE, data.altitude, v); }
    ModesDataBuilder& groundSpeed(double v) { return put(ModesFlag::GS, data.gs, v); }
    ModesDataBuilder& track(double v) { return put(ModesFlag::TT, data.tt, v); }
    // Sets latitude and longitude, each with its own flag, as a whole position.
    ModesDataBuilder& position(double lat, double lon) {
        put(ModesFlag::LAT, data.lat, lat);
        return put(ModesFlag::LON, data.lon, lon);
    }
    // Sets the latitude and its flag only, leaving the longitude absent.
    ModesDataBuilder& latitudeOnly(double v) { return put(ModesFlag::LAT, data.lat, v); }
    ModesDataBuilder& verticalRate(int32_t v) { return put(ModesFlag::VR, data.vr, v); }
    ModesDataBuilder& squawk(uint32_t v) { return put(ModesFlag::SQUAWK, data.squawk, v); }
    ModesDataBuilder& alert(bool v) { return put(ModesFlag::ALRT, data.alrt, v); }
    ModesDataBuilder& emergency(bool v) { return put(ModesFlag::PA, data.pa, v); }
    ModesDataBuilder& spi(bool v) { return put(ModesFlag::SPI, data.spi, v); }
    ModesDataBuilder& onGround(bool v) { return put(ModesFlag::GR, data.gr, v); }
    ModesDataBuilder& heading(double v) { return put(ModesFlag::HDG, data.hdg, v); }
    ModesDataBuilder& headingReference(bool v) { return put(ModesFlag::HRD, data.hrd, v); }
    ModesDataBuilder& trueAirspeed(int32_t v) { return put(ModesFlag::TAS, data.tas, v); }
    ModesDataBuilder& mach(int32_t v) { return put(ModesFlag::MACH, data.mach, v); }
    ModesDataBuilder& temperature(double v) { return put(ModesFlag::TEMP, data.temp, v); }
    ModesDataBuilder& selectedAltitude(int32_t v) { return put(ModesFlag::MCP, data.mcp, v); }
    ModesDataBuilder& rollAngle(double v) { return put(ModesFlag::RA, data.ra, v); }
    // A flag without a value: the kind of message (BDS50, ...).
    ModesDataBuilder& flag(ModesFlag f) { return data.set(f), *this; }

    // Lets a builder be passed where a const ModesData& is wanted; the reference lives only as
    // long as the builder.
    operator const ModesData&() const { return data; }
    const ModesData& get() const { return data; }

  private:
    // T is deduced from both the field and the value, so they must be of one type; each setter
    // passes a value of its field's type.
    template <typename T>
    ModesDataBuilder& put(ModesFlag flag, T& field, T value) {
        field = value;
        data.set(flag);
        return *this;
    }

    ModesData data;
};

}  // namespace vantrel::test

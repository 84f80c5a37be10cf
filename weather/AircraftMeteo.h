// AircraftMeteo: the weather record of one aircraft. It merges every decoded frame of its address
// into one picture (each field kept until a later frame brings a new value), smooths the noisy
// inputs (track, true airspeed, heading) with outlier filters, turns magnetic headings into true
// ones, works out the static air temperature and the wind from what it holds, and writes its row
// of the weather table. Owned by the MeteoStore and used only under the store's mutex: updated on
// the main thread; the table server formats a copy.
#pragma once

#include "pipeline/ModesData.h"
#include "tracking/ValueFilter.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

class AircraftMeteo {
  public:
    // When each kind of frame last came (receive time, 0 = never), by the slots below.
    enum SeenSlot : uint8_t {
        seenDf0,
        seenDf4,
        seenDf5,
        seenDf11,
        seenDf16,
        seenAirborneEven,
        seenAirborneOdd,
        seenIdentification,
        seenSurfaceEven,
        seenSurfaceOdd,
        seenVelocity,
        seenAircraftStatus,
        seenTypeCode30,
        seenOperationalStatus,
        seenDf20Bds20,
        seenDf20Bds40,
        seenDf20Bds50,
        seenDf20Bds60,
        seenDf21Bds20,
        seenDf21Bds40,
        seenDf21Bds50,
        seenDf21Bds60,
        seenSlotCount,
    };

    // The fields of every row: 83, each followed by ":", then the station id.
    static constexpr int rowFields = 83;
    // A record not updated for this many seconds is dropped by the store.
    static constexpr uint32_t expireSeconds = 60;

    // Merges one decoded frame (of this record's address) and works out what derives from it.
    // Copies what it keeps: the dispatcher reuses the frame's record.
    void update(const ModesData& frame);

    // Appends the record's row as of now (seconds since 1970): 83 fields, each followed by ":",
    // then the station id and CR LF. An absent value leaves its field empty.
    void writeTableRow(uint32_t now, std::string_view stationId, std::string& out) const;

    // The merged picture: address, receive time of the last frame, and every field a frame
    // delivered. The current track, true airspeed and heading are the filters' (below).
    const ModesData& data() const { return data_; }
    uint32_t lastUpdate() const { return data_.receiveTime; }

  private:
    void noteFrameKind(const ModesData& frame);
    void merge(const ModesData& frame);
    // Each is called only for a frame that brings what it works from.
    void updateHeading(const ModesData& frame);
    bool takesTemperature(const ModesData& frame) const;
    void updateTemperature();
    bool takesWind(const ModesData& frame) const;
    void updateWind();
    // "ICAO <address>:", the start of every DEBUG line of this record.
    std::string debugPrefix() const;

    ModesData data_;
    std::array<uint32_t, seenSlotCount> seenTimes{};
    // Each starts at 0 and rejects, after its first ten values, a value farther from the mean of
    // the last ten than its threshold (degrees, knots).
    ValueFilter<double> trackFilter{20.0};
    ValueFilter<int> tasFilter{40};
    ValueFilter<double> headingFilter{20.0};  // true heading
    bool seenBds40 = false;
    bool seenBds50 = false;
    bool seenBds60 = false;
    bool seenBds61 = false;
    bool seenBds65 = false;
    bool seenFmt30 = false;
    uint32_t lastAdsbDf = 0;  // 17, 18 or 19: the downlink format of the last ADS-B frame
};

}  // namespace vantrel

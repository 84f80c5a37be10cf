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

class alignas(64) AircraftMeteo {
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

    // The merged picture of the record's frames: the fields its row and its estimates read (each
    // meaningful while its flag is held), when each kind of frame last came, and what kinds were
    // seen. Laid out by the frames that write it, so that a frame writes few cache lines: the first
    // line holds what nearly every frame writes, then a line for positions, one for velocities,
    // and the rest. The current track, true airspeed and heading are the filters' (below).
    struct Picture {
        // Written by nearly every frame.
        uint64_t flags = 0;        // ModesFlag bits of the first word: the fields held
        uint32_t receiveTime = 0;  // of the last frame
        int32_t ca = 0;
        uint8_t lastAdsbDf = 0;  // 17, 18 or 19: the downlink format of the last ADS-B frame
        // By SeenSlot; the slots of the frequent kinds lie in the first line.
        std::array<uint32_t, seenSlotCount> seenTimes{};
        uint32_t address = 0;
        uint64_t flags2 = 0;  // ModesFlag bits of the second word
        bool seenBds40 = false;
        bool seenBds50 = false;
        bool seenBds60 = false;
        bool seenBds61 = false;
        bool seenBds65 = false;
        bool seenFmt30 = false;

        // Positions.
        alignas(64) double lat = 0;
        double lon = 0;
        int32_t nic = 0;
        int32_t altitude = 0;
        int32_t qbit = 0;
        int32_t mbit = 0;
        int32_t hae = 0;
        bool gr = false;
        bool ts = false;
        bool pa = false;
        bool alrt = false;
        bool spi = false;

        // Velocities.
        alignas(64) double gs = 0;
        int32_t nucr = 0;
        int32_t vr = 0;
        int32_t vsrc = 0;
        int32_t gnss = 0;
        int32_t ast = 0;
        int32_t ias = 0;
        int32_t ic = 0;
        int32_t ifr = 0;
        bool ssc = false;
        bool hab = false;

        // Identification and the rarer frames.
        alignas(64) decltype(ModesData::callsign) callsign{};
        uint8_t callsignLength = 0;
        int32_t cat = 0;
        int32_t cat2 = 0;
        int32_t fs = 0;
        int32_t dr = 0;
        int32_t um = 0;
        uint32_t squawk = 0;
        int32_t ps = 0;
        int32_t ri = 0;
        int32_t sl = 0;
        int32_t mach = 0;
        int32_t mcps = 0;
        int32_t mcp = 0;
        int32_t fms = 0;
        int32_t qnh = 0;
        int32_t fcu = 0;
        int32_t wdir = 0;
        int32_t wspd = 0;
        double ra = 0;
        double tr = 0;
        double temp = 0;
        bool acas = false;
        bool cc = false;
        bool hrd = false;

        bool has(ModesFlag flag) const { return hasModesFlag(flags, flags2, flag); }
        void set(ModesFlag flag) { setModesFlag(flags, flags2, flag); }
        std::string_view callsignText() const { return {callsign.data(), callsignLength}; }
    };

    // Merges one decoded frame (of this record's address; the first frame gives the record its
    // address) and works out what derives from it. Copies what it keeps: the dispatcher reuses
    // the frame's record.
    [[gnu::hot]] void update(const ModesData& frame);

    // Appends the record's row as of now (seconds since 1970): 83 fields, each followed by ":",
    // then the station id and CR LF. An absent value leaves its field empty.
    void writeTableRow(uint32_t now, std::string_view stationId, std::string& out) const;

    uint32_t address() const { return picture.address; }
    // The receive time of the last frame.
    uint32_t lastUpdate() const { return picture.receiveTime; }

  private:
    [[gnu::hot]] void noteFrameKind(const ModesData& frame);
    [[gnu::hot]] void merge(const ModesData& frame);
    // Each is called only for a frame that brings what it works from.
    void updateHeading(const ModesData& frame);
    bool takesTemperature(const ModesData& frame) const;
    void updateTemperature();
    bool takesWind(const ModesData& frame) const;
    void updateWind();
    // "ICAO <address>:", the start of every DEBUG line of this record.
    std::string debugPrefix() const;

    Picture picture;
    // Each starts at 0 and rejects, after its first ten values, a value farther from the mean of
    // the last ten than its threshold (degrees, knots). The track's, fed by most velocities, starts
    // a line of its own.
    alignas(64) ValueFilter<double> trackFilter{20.0};
    ValueFilter<int> tasFilter{40};
    ValueFilter<double> headingFilter{20.0};  // true heading
};

}  // namespace vantrel

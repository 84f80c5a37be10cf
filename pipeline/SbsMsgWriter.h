// SbsMsgWriter: turns one decoded frame into one BaseStation text line for the msg outputs. Most
// frames give a 22-field "MSG" line built from the frame alone. DF 18 frames with control field
// 2 (multilateration results) are merged into a per-aircraft record first and give a 25-field
// "MLAT" line carrying the last known value of every field of that aircraft; records idle for
// more than 30 seconds are purged (a record last heard later than the writer's clock, the clock
// having stepped back, is not idle). The number of records is bounded: when the table is full, a
// new aircraft takes the place of the one silent longest (WARNING "MLAT merge table full ..." once
// a minute at most, then the count), so that a flood of made-up addresses cannot keep a real
// aircraft's lines from their merged values. The date and time fields are the writer's clock, in
// UTC or in local time. Owned by the Application, called by the ServerManager's output router;
// main thread only.
#pragma once

#include "core/AddressMap.h"
#include "core/IcaoHash.h"
#include "core/TablePressureLog.h"
#include "pipeline/ModesData.h"
#include "pipeline/MsgLineWriter.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace vantrel {

class SbsMsgWriter : public MsgLineWriter {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static constexpr uint32_t mlatMaxAge = 30;      // seconds a merge record stays without a frame
    static constexpr size_t maxMlatStates = 16384;  // merge records at most

    // The last known values of one multilateration aircraft; a field's bit in `present` is set
    // the first time a frame supplies it and never cleared. Its link keeps the records in the order
    // of their last frames.
    struct MlatState : StalenessLink {
        enum Field : uint16_t {
            Callsign = 1 << 0,
            Altitude = 1 << 1,
            GroundSpeed = 1 << 2,
            Track = 1 << 3,
            Latitude = 1 << 4,
            Longitude = 1 << 5,
            VerticalRate = 1 << 6,
            Squawk = 1 << 7,
            Alert = 1 << 8,
            Emergency = 1 << 9,
            Spi = 1 << 10,
            OnGround = 1 << 11,
        };

        uint32_t icao = 0;
        std::array<char, ModesData::maxCallsign> callsign{};
        uint8_t callsignLength = 0;
        int32_t altitude = 0;
        double groundSpeed = 0;
        double track = 0;
        double latitude = 0;
        double longitude = 0;
        int32_t verticalRate = 0;
        uint32_t squawk = 0;
        bool alert = false;
        bool emergency = false;
        bool spi = false;
        bool onGround = false;
        uint16_t present = 0;
        uint32_t lastSeen = 0;  // receive time of the last frame merged

        bool has(Field field) const { return (present & field) != 0; }
    };

    explicit SbsMsgWriter(Clock clock = std::chrono::system_clock::now);

    // False: the date and time fields are UTC (the default); true: local time.
    void setLocalTime(bool on) { localTime = on; }

    // Replaces out with the frame's line, "\r\n" included, and returns true; returns false and
    // leaves out as it was when the frame has no line (a DF or type code without a transmission
    // type). Reuses out's capacity.
    bool writeMessage(std::string& out, const ModesData& data) override;

    size_t mlatStateCount() const { return mlatStates.size(); }

    // The BaseStation transmission type of a frame, or 0 when it has no line.
    static int transmissionType(const ModesData& data);

  private:
    void writeMsgLine(std::string& out, const ModesData& data, int type);
    void writeMlatLine(const MlatState& state, std::string& out);
    // The record of the address, made empty when there is none; purges idle records first.
    MlatState& findState(uint32_t icao);
    static void mergeState(MlatState& state, const ModesData& data);
    // Appends the four date and time fields: "YYYY/MM/DD,HH:MM:SS.mmm" of one reading of the clock,
    // twice, separated by a comma.
    void appendDateTimes(std::string& out);

    Clock clock;
    bool localTime = false;
    AddressMap<MlatState, std::unordered_map<uint32_t, MlatState, IcaoHash>, WhenFull::dropStalest>
        mlatStates{maxMlatStates};
    TablePressureLog pressureLog{"MLAT merge table full (" + std::to_string(maxMlatStates) +
                                 " aircraft): the aircraft silent longest makes room for each new one"};

    // The date and time fields of the last millisecond written, reused within that millisecond.
    int64_t cachedMillis = INT64_MIN;
    bool cachedLocalTime = false;
    std::array<char, 2 * 23 + 1> cachedDateTimes{};
};

// "YYYY/MM/DD,HH:MM:SS.mmm" of the instant, broken down in UTC or, with localTime, in local time.
std::array<char, 23> formatSbsDateTime(std::chrono::system_clock::time_point instant, bool localTime);

}  // namespace vantrel

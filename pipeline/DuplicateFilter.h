// DuplicateFilter: drops the frames of one of two addresses that differ only in their lowest bit
// when both carry the same callsign or squawk (a bit error that made a second aircraft out of
// one). It keeps, per address of address/parity and DF 11 frames, the frame count, the latest
// callsign and squawk and the time it was last heard; a record idle for longer than maxAge is
// dropped, and the number of records is bounded. Off while the threshold (option filter-dup) is 0.
// Owned by the Application, called by the ServerManager after decoding; main thread only.
#pragma once

#include "core/AddressMap.h"
#include "pipeline/ModesData.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vantrel {

class DuplicateFilter {
  public:
    static constexpr uint32_t maxAge = 60;  // seconds a record stays without a frame
    static constexpr size_t maxRecords = 65536;

    // 0 switches the filter off.
    void setThreshold(uint32_t value) { threshold = value; }

    // False when the frame is the twin of a busier address with a common callsign or squawk.
    // Runs flush() once per new receive second.
    bool check(const ModesData& data);

    // Drops every record last heard more than maxAge seconds before time.
    void flush(uint32_t time);

    size_t recordCount() const { return records.size(); }

  private:
    struct Record {
        uint32_t count = 0;     // frames of this address
        uint32_t lastSeen = 0;  // receive time of its latest frame
        uint32_t squawk = 0;
        std::array<char, ModesData::maxCallsign> callsign{};
        uint8_t callsignLength = 0;
        bool hasSquawk = false;
        bool hasCallsign = false;
    };

    static std::string_view callsignOf(const Record& record) {
        return {record.callsign.data(), record.callsignLength};
    }

    uint32_t threshold = 0;
    AddressMap<Record> records{maxRecords};
};

}  // namespace vantrel

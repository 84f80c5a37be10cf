// ModesDecoder: turns one Mode S frame that passed the dispatcher's gate into a ModesData. It
// reads every field of downlink formats 0, 4, 5, 11, 16, 17, 18, 19, 20 and 21, the extended
// squitter by type code, and the Comm-B replies of DF 20/21 by inferring the register (4,4, 4,0,
// 5,0, 6,0, else 2,0) from the data itself. Positions go through the per-aircraft CPR states it
// keeps, which also feed the frame's session ReceiverLocation. The CPR states are bounded: when
// the table is full, a new aircraft takes the place of the one whose last position is oldest, so
// that a flood of made-up addresses has to outpace every real aircraft's positions to push it out
// (WARNING "ModesDecoder: position table full ..." once a minute at most, then the count). One
// decoder, owned by the Application; main thread only.
#pragma once

#include "core/AddressMap.h"
#include "core/TablePressureLog.h"
#include "pipeline/CprState.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantrel {

struct Message;
struct ModesData;

class ModesDecoder {
  public:
    static constexpr uint32_t cprIdleLimit = 10;   // seconds without a position before a state goes
    static constexpr size_t maxCprStates = 50000;  // aircraft tracked for positions at once

    // Clears data and fills it from the frame. False for a frame shorter than 7 bytes, a downlink
    // format not decoded here, a wrong length for its format, or an extended squitter that carries
    // nothing readable (DF 19 other than ADS-B, type codes 24 to 27, unknown velocity subtypes).
    bool decode(const Message& message, ModesData& data);

    // One CPR half of an aircraft into a position; true when a position was produced. reference
    // is the receiver's position, nullptr when unknown.
    bool decodeCprPosition(uint32_t icao, const CprFrame& frame, const GeoPosition* reference,
                           GeoPosition& out);

    // Forgets every aircraft's CPR state.
    void clearCprStates();

    // The refusal of positions farther than 550 km from the receiver; on when built.
    void setCheckReferenceDistance(bool on) { checkReferenceDistance = on; }

    size_t cprStateCount() const { return cprStates.size(); }

  private:
    bool decodeExtendedSquitter(const Message& message, ModesData& data);
    bool decodeSurfacePosition(const Message& message, ModesData& data);
    bool decodeAirbornePosition(const Message& message, ModesData& data);
    // The CPR half of a position squitter into LAT/LON, feeding the session's location estimate.
    void decodePosition(const Message& message, bool surface, ModesData& data);

    // Addresses come in runs and strides; mixing the bits keeps them off a few buckets.
    struct AddressHash {
        size_t operator()(uint32_t address) const { return (address * 0x9E3779B97F4A7C15ull) >> 24; }
    };

    // A CPR state in the table, which keeps them in the order of their last positions.
    struct CprEntry : StalenessLink {
        CprState state;
    };

    AddressMap<CprEntry, std::unordered_map<uint32_t, CprEntry, AddressHash>, WhenFull::dropStalest>
        cprStates{maxCprStates};
    TablePressureLog pressureLog{"ModesDecoder: position table full (" + std::to_string(maxCprStates) +
                                 " aircraft): the aircraft whose last position is oldest makes room for each "
                                 "new one"};
    bool checkReferenceDistance = true;
};

}  // namespace vantrel

/*
 * Decides, per frame, whether an address is the bit-error twin of a busier one. It records per
 * address the frame count, the last time heard and the latest callsign and squawk, and compares
 * these with the record of the address differing in its lowest bit. Idle records are expired by
 * the same signed-age rule in check and flush.
 */
#include "pipeline/DuplicateFilter.h"

namespace vantrel {

namespace {

// A record last heard more than maxAge seconds before time. Signed: a record heard "later" than
// time (the clock stepped back) is not idle.
auto idleSince(uint32_t time) {
    return [time](const auto& record) {
        // The difference is taken as signed: with time 100, lastSeen 30 gives 70 > 60, so the
        // record is idle; lastSeen 105 gives -5, so it is kept.
        return static_cast<int32_t>(time - record.lastSeen) > static_cast<int32_t>(DuplicateFilter::maxAge);
    };
}

}  // namespace

bool DuplicateFilter::check(const ModesData& data) {
    if (threshold == 0) {
        return true;
    }
    records.expireOnNewSecond(data.receiveTime, idleSince(data.receiveTime));
    // These frames pass and leave no record, though expiry still runs before them.
    if (data.df == 17 || data.df == 18 || data.df == 19) {
        return true;
    }
    Record* const entry = records.findOrAdd(data.icao).first;
    // The frame passes when no record is available.
    if (entry == nullptr) {
        return true;
    }
    Record& record = *entry;
    ++record.count;
    record.lastSeen = data.receiveTime;
    if (data.has(ModesFlag::SQUAWK)) {
        record.squawk = data.squawk;
        record.hasSquawk = true;
    }
    if (data.has(ModesFlag::CALLSIGN)) {
        const std::string_view callsign = data.callsignText();
        record.callsignLength =
            static_cast<uint8_t>(callsign.copy(record.callsign.data(), record.callsign.size()));
        record.hasCallsign = true;
    }

    // For example, address 0x4840D6 has its twin at 0x4840D7, and the twin's twin is 0x4840D6
    // again.
    const Record* const twinEntry = records.find(data.icao ^ 1);
    if (twinEntry == nullptr) {
        return true;
    }
    const Record& twin = *twinEntry;
    const bool sameCallsign =
        record.hasCallsign && twin.hasCallsign && callsignOf(record) == callsignOf(twin);
    const bool sameSquawk = record.hasSquawk && twin.hasSquawk && record.squawk == twin.squawk;
    if (!sameCallsign && !sameSquawk) {
        return true;
    }
    // This count includes the current frame. On equal counts the frame is dropped, so for example
    // 5 against 5 returns false.
    return record.count > twin.count;
}

void DuplicateFilter::flush(uint32_t time) {
    records.expire(idleSince(time));
}

}  // namespace vantrel

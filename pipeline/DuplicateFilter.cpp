#include "pipeline/DuplicateFilter.h"

namespace vantrel {

bool DuplicateFilter::check(const ModesData& data) {
    if (threshold == 0) {
        return true;
    }
    if (data.receiveTime != currentSecond) {
        currentSecond = data.receiveTime;
        flush(currentSecond);
    }
    if (data.df == 17 || data.df == 18 || data.df == 19) {
        return true;
    }
    auto entry = records.find(data.icao);
    if (entry == records.end()) {
        if (records.size() >= maxRecords) {
            return true;
        }
        entry = records.try_emplace(data.icao).first;
    }
    Record& record = entry->second;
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

    const auto twinEntry = records.find(data.icao ^ 1);
    if (twinEntry == records.end()) {
        return true;
    }
    const Record& twin = twinEntry->second;
    const bool sameCallsign =
        record.hasCallsign && twin.hasCallsign && callsignOf(record) == callsignOf(twin);
    const bool sameSquawk = record.hasSquawk && twin.hasSquawk && record.squawk == twin.squawk;
    if (!sameCallsign && !sameSquawk) {
        return true;
    }
    return record.count > twin.count;
}

void DuplicateFilter::flush(uint32_t time) {
    for (auto it = records.begin(); it != records.end();) {
        // Signed: a record heard "later" than time (the clock stepped back) is not idle.
        if (static_cast<int32_t>(time - it->second.lastSeen) > static_cast<int32_t>(maxAge)) {
            it = records.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vantrel

#include "pipeline/ModesFilter.h"

#include "core/CountryTable.h"

#include <algorithm>

namespace vantrel {

namespace {

// Seconds from then to now; negative when then lies ahead (the system clock stepped back).
int64_t secondsSince(uint32_t now, uint32_t then) {
    return static_cast<int32_t>(now - then);
}

}  // namespace

ModesFilter::ModesFilter(boost::asio::io_context& io, SecondsClock clock,
                         std::chrono::milliseconds purgePeriod)
    : timer(io), clock(std::move(clock)), purgePeriod(purgePeriod) {}

void ModesFilter::configure(const ModesFilterSettings& newSettings) {
    settings = newSettings;
}

void ModesFilter::start() {
    armTimer();
}

void ModesFilter::stop() {
    timer.cancel();
}

void ModesFilter::armTimer() {
    timer.expires_after(purgePeriod);
    timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec == boost::asio::error::operation_aborted) {
            return;  // cancelled by stop() or by the filter's destruction: `this` may be gone
        }
        purge(clock());
        armTimer();
    });
}

void ModesFilter::purge(uint32_t now) {
    auto purgeTable = [now](auto& table, uint32_t expiry, auto timeOf) {
        for (auto it = table.begin(); it != table.end();) {
            if (secondsSince(now, timeOf(it->second)) >= expiry) {
                it = table.erase(it);
            } else {
                ++it;
            }
        }
    };
    const auto candidateTime = [](const Candidate& c) { return c.time; };
    purgeTable(tracked, settings.expire, [](uint32_t lastSeen) { return lastSeen; });
    purgeTable(adsbCandidates, settings.adsbWindow + 1, candidateTime);
    purgeTable(modesCandidates, settings.modesWindow + 1, candidateTime);
}

bool ModesFilter::filter(const ModesData& data) {
    const auto trackedEntry = tracked.find(data.icao);
    bool accepted = false;
    switch (data.df) {
        case 0:
        case 4:
        case 5:
        case 16:
        case 20:
        case 21:
        case 24:
            accepted = checkTracked(data, trackedEntry);
            break;
        case 11:
            // An interrogator-code residue is allowed for an aircraft already tracked or counted.
            accepted =
                data.parity == 0 ? checkAnnounced(data, trackedEntry) : checkTracked(data, trackedEntry);
            break;
        case 17:
        case 18:
        case 19:
            accepted = checkAnnounced(data, trackedEntry);
            break;
        default:
            return false;
    }
    if (accepted) {
        if (trackedEntry != tracked.end()) {
            trackedEntry->second = data.receiveTime;
        } else if (tracked.size() < maxEntriesPerTable) {
            tracked.emplace(data.icao, data.receiveTime);
        }
    }
    return accepted;
}

bool ModesFilter::checkAnnounced(const ModesData& data, TrackedTable::iterator trackedEntry) {
    if (!data.has(ModesFlag::ANNOUNCED) || data.parity != 0) {
        return false;
    }
    return checkTracked(data, trackedEntry);
}

bool ModesFilter::checkTracked(const ModesData& data, TrackedTable::iterator trackedEntry) {
    if (trackedEntry != tracked.end() && data.receiveTime - trackedEntry->second < settings.expire) {
        return true;
    }
    if (data.has(ModesFlag::ANNOUNCED)) {
        return countCandidate(adsbCandidates, settings.adsbCount, settings.adsbWindow, data);
    }
    if (settings.modesCount == 0) {
        return false;
    }
    return countCandidate(modesCandidates, settings.modesCount, settings.modesWindow, data);
}

bool ModesFilter::countCandidate(CandidateTable& table, uint32_t count, uint32_t window,
                                 const ModesData& data) {
    if (settings.rejectNoCountry && findCountryBlock(data.icao) == nullptr) {
        return false;
    }
    const uint32_t now = data.receiveTime;
    auto entry = table.find(data.icao);
    if (entry == table.end()) {
        if (table.size() >= maxEntriesPerTable) {
            return false;
        }
        entry = table.try_emplace(data.icao).first;
    }
    Candidate& candidate = entry->second;
    candidate.time = now;
    auto& frames = candidate.frames;
    frames.erase(
        std::remove_if(frames.begin(), frames.end(),
                       [&](uint32_t t) { return secondsSince(now, t) > static_cast<int64_t>(window); }),
        frames.end());
    if (!frames.empty() && secondsSince(now, frames.back()) < 0) {
        return false;  // a frame older than one already counted
    }
    if (frames.size() + 1 < count) {
        frames.push_back(now);
        return false;
    }
    adsbCandidates.erase(data.icao);
    modesCandidates.erase(data.icao);
    return true;
}

}  // namespace vantrel

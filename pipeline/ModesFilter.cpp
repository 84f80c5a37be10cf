/*
 * Decides per frame whether its address is accepted and keeps the tables behind that decision.
 * filter() picks a check by downlink format, accepts frames from an address tracked within the
 * expiry, and otherwise counts the frame as a candidate until enough clean frames fall within the
 * window; an accepted frame adds or refreshes the tracked entry. A repeating steady timer purges
 * all three tables by age against the injected clock. start() sets ticking before arming, and
 * stop() clears it, so a completion that was already queued does nothing.
 */
#include "pipeline/ModesFilter.h"

#include "core/CountryTable.h"

#include <algorithm>
#include <string>

namespace vantrel {

namespace {

// Seconds from then to now; negative when then lies ahead (the system clock stepped back).
int64_t secondsSince(uint32_t now, uint32_t then) {
    // The unsigned difference read as signed: now 5 and then 8 give 0xFFFFFFFD, which is -3. This
    // holds for gaps under 2^31 seconds.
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
    ticking = true;
    armTimer();
}

void ModesFilter::stop() {
    ticking = false;
    timer.cancel();
}

void ModesFilter::armTimer() {
    timer.expires_after(purgePeriod);
    timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec == boost::asio::error::operation_aborted) {
            return;  // cancelled by stop() or by the filter's destruction: `this` may be gone
        }
        if (!ticking) {
            return;  // the tick was already due when stop() came
        }
        // Entries hold frame receive times, so their ages are measured against clock(), not
        // against the timer's own time.
        purge(clock());
        armTimer();
    });
}

void ModesFilter::purge(uint32_t now) {
    // A candidate goes at age window + 1. With window 60 and time 100 it is purged at 161, when
    // even its latest frame would be dropped by countCandidate's pruning (age over 60).
    const auto candidateAgedPast = [now](uint32_t expiry) {
        return [now, expiry](const Candidate& c) { return secondsSince(now, c.time) >= expiry; };
    };
    const uint32_t expiry = settings.expire;
    // This matches checkTracked's `< expire`: with expire 20 and lastSeen 100, frames are accepted
    // through 119 and the entry is purged at 120.
    tracked.expire([now, expiry](const Tracked& t) { return secondsSince(now, t.lastSeen) >= expiry; });
    adsbCandidates.expire(candidateAgedPast(settings.adsbWindow + 1));
    modesCandidates.expire(candidateAgedPast(settings.modesWindow + 1));
}

bool ModesFilter::filter(const ModesData& data) {
    // Looked up once; the checks below touch only the candidate tables, so this pointer still
    // stands when the tracked entry is refreshed.
    Tracked* const trackedEntry = tracked.find(data.icao);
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
        // Other formats are rejected without touching any table.
        default:
            return false;
    }
    if (accepted) {
        if (trackedEntry != nullptr) {
            trackedEntry->lastSeen = data.receiveTime;
            tracked.touch(*trackedEntry);
        } else {
            tracked.findOrAdd(data.icao).first->lastSeen = data.receiveTime;
            // Pressure is noted only when an address is added, not when a tracked entry is
            // refreshed.
            pressureLog.note(tracked);
        }
    }
    return accepted;
}

bool ModesFilter::checkAnnounced(const ModesData& data, const Tracked* trackedEntry) {
    // Only a clean announcing frame counts: the ANNOUNCED flag set and a zero parity residue.
    if (!data.has(ModesFlag::ANNOUNCED) || data.parity != 0) {
        return false;
    }
    return checkTracked(data, trackedEntry);
}

bool ModesFilter::checkTracked(const ModesData& data, const Tracked* trackedEntry) {
    if (trackedEntry != nullptr && data.receiveTime - trackedEntry->lastSeen < settings.expire) {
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
    // This is checked before findOrAdd, so an address outside every country block never takes a
    // table slot.
    if (settings.rejectNoCountry && findCountryBlock(data.icao) == nullptr) {
        return false;
    }
    const uint32_t now = data.receiveTime;
    Candidate& candidate = *table.findOrAdd(data.icao).first;
    pressureLog.note(table);
    // Every counted frame refreshes time, which keeps the candidate from being purged while frames
    // keep coming.
    candidate.time = now;
    auto& frames = candidate.frames;
    // This drops the counted times older than the window: with window 5 and now 100, 94 goes and
    // 95 stays.
    frames.erase(
        std::remove_if(frames.begin(), frames.end(),
                       [&](uint32_t t) { return secondsSince(now, t) > static_cast<int64_t>(window); }),
        frames.end());
    if (!frames.empty() && secondsSince(now, frames.back()) < 0) {
        return false;  // a frame older than one already counted
    }
    // The current frame counts as one. With count 6, five stored times plus this frame accept it;
    // a count of 0 or 1 accepts the first frame.
    if (frames.size() + 1 < count) {
        frames.push_back(now);
        return false;
    }
    // Both tables are cleared for the address, since it is about to be tracked whichever kind of
    // frame made it so.
    adsbCandidates.erase(data.icao);
    modesCandidates.erase(data.icao);
    return true;
}

}  // namespace vantrel

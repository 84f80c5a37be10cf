// ModesFilter: decides per frame whether its address belongs to a real aircraft. Bit errors in
// announced addresses and the CRC residue of address/parity frames make up addresses that no
// aircraft has; an address becomes "tracked" after a number of clean frames within a time window,
// and a tracked aircraft's frames are accepted until it has been silent for the expiry time.
// Three tables: ADS-B candidates (frames that announce their address), Mode S candidates
// (address/parity frames) and tracked aircraft, purged every two seconds by one timer against the
// system clock. Each table has a bound, so that a stream of made-up addresses cannot grow it;
// when a table is full, its entry heard least recently makes room for the new address (a new
// address is never refused), so that a flood of made-up addresses has to outpace every real
// aircraft's frames to push it out. The pressure is logged at WARNING once a minute at most
// ("ModesFilter: address table full ...", then the count of entries dropped).
// Owned by the Application, called by the ServerManager; main thread only.
#pragma once

#include "core/AddressMap.h"
#include "core/IcaoHash.h"
#include "core/SecondsClock.h"
#include "core/TablePressureLog.h"
#include "pipeline/ModesData.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/container/small_vector.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace vantrel {

struct ModesFilterSettings {
    uint32_t expire = 20;         // seconds a tracked aircraft stays accepted after its last frame
    uint32_t adsbCount = 6;       // clean announced frames within adsbWindow that make an address tracked
    uint32_t adsbWindow = 60;     // seconds
    uint32_t modesCount = 0;      // address/parity frames within modesWindow; 0: only tracked aircraft
    uint32_t modesWindow = 5;     // seconds
    bool rejectNoCountry = true;  // refuse candidates whose address lies in no country block
};

class ModesFilter {
  public:
    static constexpr size_t maxEntriesPerTable = 65536;

    explicit ModesFilter(boost::asio::io_context& io, SecondsClock clock = systemSeconds,
                         std::chrono::milliseconds purgePeriod = std::chrono::seconds(2));

    // Takes the settings; the tables' expiries follow (tracked: expire; candidates: window + 1).
    void configure(const ModesFilterSettings& settings);

    // Arms the purge timer; stop() cancels it, also when its tick was already due.
    void start();
    void stop();

    // True when the frame's address is accepted. Reads DF, ICAO, PARITY, the ANNOUNCED flag and
    // RECEIVETIME; an accepted frame refreshes its aircraft's tracked entry.
    bool filter(const ModesData& data);

    // Removes every entry that has aged past its table's expiry at the given time.
    void purge(uint32_t now);

    size_t trackedCount() const { return tracked.size(); }
    size_t candidateCount() const { return adsbCandidates.size() + modesCandidates.size(); }

  private:
    struct Candidate : StalenessLink {
        uint32_t time = 0;                                    // receive time of its latest frame
        boost::container::small_vector<uint32_t, 10> frames;  // receive times within the window
    };
    struct Tracked : StalenessLink {
        uint32_t lastSeen = 0;
    };
    template <typename Entry>
    using Table = AddressMap<Entry, std::unordered_map<uint32_t, Entry, IcaoHash>, WhenFull::dropStalest>;
    using CandidateTable = Table<Candidate>;
    using TrackedTable = Table<Tracked>;

    // tracked: the tracked entry of the frame's address, or null.
    bool checkAnnounced(const ModesData& data, const Tracked* tracked);
    bool checkTracked(const ModesData& data, const Tracked* tracked);
    bool countCandidate(CandidateTable& table, uint32_t count, uint32_t window, const ModesData& data);
    void armTimer();

    ModesFilterSettings settings;
    CandidateTable adsbCandidates{maxEntriesPerTable};
    CandidateTable modesCandidates{maxEntriesPerTable};
    TrackedTable tracked{maxEntriesPerTable};
    boost::asio::steady_timer timer;
    // Between start() and stop(): a cancel cannot take back a completion already queued.
    bool ticking = false;
    SecondsClock clock;
    std::chrono::milliseconds purgePeriod;
    TablePressureLog pressureLog{"ModesFilter: address table full (" + std::to_string(maxEntriesPerTable) +
                                 " entries): the entry heard least recently makes room for each new address"};
};

}  // namespace vantrel

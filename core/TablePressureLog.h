// TablePressureLog: the WARNING of a bounded address table in which a new aircraft takes the place
// of the record used least recently (an AddressMap that drops its stalest), so that a flood of
// made-up addresses shows in the log without flooding it: the owner's line once a minute at most,
// then the count of the places given up meanwhile. Owned beside its tables by the component that
// owns them; that component's thread only.
#pragma once

#include "core/LogThrottle.h"

#include <string>
#include <utility>

namespace vantrel {

class TablePressureLog {
  public:
    // text: the whole line, "<table> full (<capacity> ...): <who> makes room for each new one".
    explicit TablePressureLog(std::string text) : text(std::move(text)) {}

    // After table.findOrAdd(): logs when the stalest record made room for the address.
    template <typename Table>
    void note(const Table& table) {
        if (table.droppedStalest()) [[unlikely]] {
            logRoomMade();
        }
    }

  private:
    void logRoomMade();

    std::string text;
    LogThrottle throttle;
};

}  // namespace vantrel

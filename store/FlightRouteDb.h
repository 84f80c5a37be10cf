// FlightRouteDb: the read-only flight-route database (table FlightRoute: flight, route,
// updatetime). Answers the newest route of a callsign. Opened, used and closed by the database
// worker's thread only.
#pragma once

#include "store/SqliteConnection.h"

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class FlightRouteDb {
  public:
    // An empty file name opens nothing (no route look-ups); a file that cannot be opened is
    // logged and leaves the look-ups off for the run.
    void open(const std::string& fileName);
    void close();
    bool isOpen() const { return connection_.isOpen(); }

    // The route of the callsign's newest row (the text may be empty); nullopt when there is none,
    // when the database is not open, or on a logged failure.
    std::optional<std::string> lookup(std::string_view callsign);

  private:
    SqliteConnection connection_;
};

}  // namespace vantrel

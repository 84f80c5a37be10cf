// AircraftTableFeed: hands every decoded frame that the dispatcher accepts to the live aircraft
// table, through the dispatcher's statistics hook, until the receiver statistics (which will own
// the table and feed it themselves) take the hook over. Made by the Application when the web
// server is enabled; called on the main thread.
#pragma once

#include "pipeline/StatisticsSink.h"
#include "tracking/AircraftTable.h"

namespace vantrel {

class AircraftTableFeed : public StatisticsSink {
  public:
    explicit AircraftTableFeed(AircraftTable& table) : table(table) {}

    void update(const Message& message, const ModesData& data) override { table.addMessage(message, data); }
    void countModeAc() override {}
    void addOutputBytes(uint64_t) override {}

  private:
    AircraftTable& table;
};

}  // namespace vantrel

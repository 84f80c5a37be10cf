// CommandGetStats: the JSON API command "getStats", through which the browser application reads
// everything it shows besides the outside services' data. "data.statsType" picks the view: the
// live aircraft and their changes since the client's epoch ("flights"), the full dump with tracks
// ("tracks"), one aircraft's track chart ("track"), the receiver statistics ("counters", "df",
// "chart", "polarDistances"), the remembered log lines ("log") and the program version ("ver").
// The view goes out under "stats"; a refused request gets "status" "ERROR" and a "message".
//
// Owned by the HttpServer (registered by the Application); the statistics it reads outlive the
// server. The large views, "flights" and "tracks", are written straight as text (executeText);
// the others and every refusal go through the reply tree (execute). Both run on the web thread; the builders
// it calls take the statistics' and the table's mutexes in the system-wide order and format after releasing
// them. The requests that read the whole table, or more of it than a poll may (tracks; flights
// since 0, since a serial the table never gave out or since one whose reply would hold more
// aircraft than the bound: AircraftTable::answeredByWholeTable) are answered later (answersLater,
// executeAsync):
// WholeTableReplies builds those views on its own thread, at most once a second each, and adds
// what one client needs besides (the "R" of the aircraft that left since its epoch, the aircraft
// it follows with its track).
#pragma once

#include "core/MapPoint.h"
#include "http/BaseCommand.h"
#include "tracking/Versioned.h"
#include "web/WholeTableReplies.h"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {

class Stats;

// What the command reads of the program's settings; fixed for the run.
struct GetStatsSettings {
    bool metricUnits = false;    // "M" of the flights, tracks, track and chart views
    bool disableWebLog = false;  // the log view then holds only a note that it is off
    std::optional<MapPoint> referencePoint;
    std::vector<MapPoint> additionalPoints;
    std::string version;  // the "ver" view
};

class CommandGetStats : public BaseCommand {
  public:
    CommandGetStats(Stats& stats, GetStatsSettings settings);
    ~CommandGetStats() override;

    void execute(const boost::property_tree::ptree& request, boost::property_tree::ptree& reply) override;
    // The flights view of a request with a valid epoch and the tracks view; false for the rest.
    bool executeText(const boost::property_tree::ptree& request, std::string& text) override;
    // The requests that read the whole table.
    bool answersLater(const boost::property_tree::ptree& request) const override;
    void executeAsync(const boost::property_tree::ptree& request,
                      const std::shared_ptr<HttpRequest>& httpRequest,
                      const std::shared_ptr<HttpResponse>& response) override;
    const std::string& name() const override;
    bool isAsync() const override { return false; }

    // "data.icao" read as hexadecimal the way strtoul does (leading blanks skipped, reading stops
    // at the first character that is not a hexadecimal digit): 0 when it is missing, begins with
    // no hexadecimal digit or names no 24-bit address.
    static uint32_t parseIcao(const boost::property_tree::ptree& request);

  private:
    // What a flights or tracks request asks of the table.
    struct TableQuery {
        bool full = false;  // the tracks view
        ChangeSerial since = 0;
        uint32_t icao = 0;
        ChangeSerial trackSince = 0;
    };
    // The query of a flights request with a valid epoch or of a tracks request; nothing for the rest.
    static std::optional<TableQuery> tableQuery(const boost::property_tree::ptree& request);
    // The whole reply (compact JSON and its newline); "Can't get stats" when it fails.
    std::string tableText(const TableQuery& query);
    // The same, throwing when it fails, with where the aircraft list ends and the epoch.
    WholeTableReplies::Table writeTable(const TableQuery& query);
    // A whole-table reply's objects for one client (WholeTableReplies::ClientEntries).
    std::string clientEntries(const TableQuery& query);
    // Fills stats with the view; false after putting the error into reply.
    bool buildView(const std::string& statsType, const boost::property_tree::ptree& request,
                   boost::property_tree::ptree& reply, boost::property_tree::ptree& stats);
    void putLog(uint32_t index, boost::property_tree::ptree& stats) const;

    Stats& stats_;
    const GetStatsSettings settings_;
    std::unique_ptr<WholeTableReplies> wholeTable_;  // last: its thread builds with the members above
};

}  // namespace vantrel

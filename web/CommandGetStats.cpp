/*
 * Answers the "getStats" command in three ways. execute builds the small views into a property
 * tree through buildView and turns any thrown exception into a "Can't get stats" refusal.
 * executeText writes the flights and tracks views straight to JSON text through writeTable
 * whenever tableQuery finds a query. When answersLater holds, executeAsync hands WholeTableReplies
 * one table read since 0 to share among clients, and clientEntries adds the objects only the
 * asking client needs. A flights request without a readable "data.id" gets no table query, and
 * buildView refuses it with "Invalid index".
 */
#include "web/CommandGetStats.h"

#include "core/Logger.h"
#include "core/TextAppend.h"
#include "http/HttpRequest.h"
#include "http/JsonTextWriter.h"
#include "http/JsonTinyWriter.h"
#include "stats/JsonValues.h"
#include "stats/Stats.h"
#include "tracking/AircraftJsonDelta.h"
#include "tracking/AircraftTable.h"
#include "web/StatsJsonBuilders.h"
#include "web/WholeTableReplies.h"

#include <boost/property_tree/ptree.hpp>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <limits>

namespace vantrel {

using boost::property_tree::ptree;

namespace {

// The whole text as an unsigned number of type T (a JSON number arrives as its digits, a string
// as its text, read alike); nothing when it is missing, holds anything else or is too large.
template <typename T>
std::optional<T> readUnsigned(const ptree& request, const char* path) {
    const auto text = request.get_optional<std::string>(path);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    T value = 0;
    const char* end = text->data() + text->size();
    // from_chars takes no sign, blank or prefix, and must consume every character: "42" gives 42,
    // "42a" stops at 'a' and gives nothing, and a value past T's maximum sets an error and gives
    // nothing.
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

void putError(ptree& reply, const char* message) {
    reply.put("message", message);
    reply.put("status", "ERROR");
}

// The reply of a flights or tracks request that fails.
std::string tableFailureText() {
    ptree reply;
    // "status" is put first, so it comes first in the text; putError then overwrites its value
    // with "ERROR" in place and adds the message after it.
    reply.put("status", "OK");
    putError(reply, "Can't get stats");
    return jsonTinyText(reply);
}

ptree boolValue(bool value) {
    return ptree(value ? "true" : "false");
}

}  // namespace

// wholeTable_ is handed the same failure reply that tableText sends when writing fails.
CommandGetStats::CommandGetStats(Stats& stats, GetStatsSettings settings)
    : stats_(stats),
      settings_(std::move(settings)),
      wholeTable_(std::make_unique<WholeTableReplies>(tableFailureText())) {}

CommandGetStats::~CommandGetStats() = default;

const std::string& CommandGetStats::name() const {
    // A function-local static, so the returned reference stays valid for the whole run.
    static const std::string commandName = "getStats";
    return commandName;
}

uint32_t CommandGetStats::parseIcao(const ptree& request) {
    const auto text = request.get_optional<std::string>("data.icao");
    if (!text) {
        return 0;
    }
    // Read into 64 bits: a longer number names no aircraft rather than wrapping onto another.
    const unsigned long long value = std::strtoull(text->c_str(), nullptr, 16);
    // For example "4ca1f3" gives 0x4CA1F3, while "1000000" exceeds 0xFFFFFF and gives 0, the same
    // as a missing field, so 0 always means no usable address.
    return value > 0xFFFFFF ? 0 : static_cast<uint32_t>(value);
}

void CommandGetStats::execute(const ptree& request, ptree& reply) {
    const auto statsType = request.get_optional<std::string>("data.statsType");
    if (!statsType) {
        putError(reply, "Incorrect stats type");
        return;
    }
    // The view is built in its own tree and added only on success, so a refused or failed build
    // leaves no partial "stats" in the reply.
    ptree stats;
    try {
        if (!buildView(*statsType, request, reply, stats)) {
            return;
        }
    } catch (const std::exception&) {
        putError(reply, "Can't get stats");
        return;
    }
    reply.add_child("stats", std::move(stats));
    reply.put("status", "OK");
}

std::optional<CommandGetStats::TableQuery> CommandGetStats::tableQuery(const ptree& request) {
    const auto statsType = request.get_optional<std::string>("data.statsType");
    if (!statsType || (*statsType != "flights" && *statsType != "tracks")) {
        return std::nullopt;
    }
    TableQuery query;
    // The tracks view needs no epoch: since, icao and trackSince stay 0.
    query.full = *statsType == "tracks";
    if (query.full) {
        return query;
    }
    // The flights view: the client's epoch and track serial are the table's 64-bit serials.
    const std::optional<ChangeSerial> since = readUnsigned<ChangeSerial>(request, "data.id");
    // Without a readable "data.id" this is no table query, and the flights view is then refused by
    // buildView.
    if (!since) {
        return std::nullopt;
    }
    query.since = *since;
    // A missing or unreadable "data.tid" reads as 0.
    query.trackSince = readUnsigned<ChangeSerial>(request, "data.tid").value_or(0);
    query.icao = parseIcao(request);
    return query;
}

bool CommandGetStats::executeText(const ptree& request, std::string& text) {
    const auto query = tableQuery(request);
    if (!query) {
        return false;
    }
    text = tableText(*query);
    return true;
}

bool CommandGetStats::answersLater(const ptree& request) const {
    const auto query = tableQuery(request);
    // Only table queries qualify: tracks always, flights when the table says a reply since that
    // epoch for that aircraft needs the whole table.
    return query && (query->full || stats_.aircraftTable().answeredByWholeTable(query->since, query->icao));
}

void CommandGetStats::executeAsync(const ptree& request, const std::shared_ptr<HttpRequest>& httpRequest,
                                   const std::shared_ptr<HttpResponse>& response) {
    // value() throws bad_optional_access for a request that is no table query; the request is
    // expected to be one answersLater accepted, for which tableQuery always yields a value.
    const TableQuery query = tableQuery(request).value();
    // Every client of a kind gets the same table: one read as since 0, the selected aircraft
    // and the removals the client lacks added as its own objects; one that holds an epoch gets a
    // table read at it or later.
    TableQuery shared;
    // shared keeps since, icao and trackSince at 0, so one built table serves every client of the
    // same kind.
    shared.full = query.full;
    WholeTableReplies::ClientEntries own;
    ChangeSerial clientEpoch = 0;
    if (!query.full) {
        // The lambda copies query, since it may run after this call has returned.
        own = [this, query] { return clientEntries(query); };
        clientEpoch = stats_.aircraftTable().clientSerial(query.since);
    }
    wholeTable_->ask(
        query.full ? "tracks" : "flights", [this, shared] { return writeTable(shared); }, std::move(own),
        clientEpoch, httpRequest->gzipAccepted, httpRequest->remoteIp, response);
}

std::string CommandGetStats::tableText(const TableQuery& query) {
    try {
        // An exception from the table or the writer becomes the failure reply, so the caller
        // always gets a whole document.
        return writeTable(query).text;
    } catch (const std::exception&) {
        return tableFailureText();
    }
}

WholeTableReplies::Table CommandGetStats::writeTable(const TableQuery& query) {
    WholeTableReplies::Table table;
    std::string& text = table.text;
    // Layout: {"status":"OK","stats":{"M":..., the members toJson writes, "s":start time}} and a
    // newline; "s" appears only in the flights view.
    JsonTextWriter out(text);
    out.beginObject();
    out.key("status");
    out.value("OK");
    out.key("stats");
    out.beginObject();
    out.key("M");
    out.value(settings_.metricUnits ? "true" : "false");
    // What toJson returns is kept as the Table's epoch.
    table.epoch = stats_.aircraftTable().toJson(out, query.full, query.since, query.icao, query.trackSince);
    table.listEnd = text.size();  // the list is the last value toJson writes
    if (!query.full) {
        out.key("s");
        // formattedValue lets appendUnsigned write the start time's digits straight into the text.
        out.formattedValue([this](std::string& value) { appendUnsigned(value, stats_.startTime()); });
    }
    out.endObject();
    out.endObject();
    text += '\n';
    return table;
}

std::string CommandGetStats::clientEntries(const TableQuery& query) {
    AircraftJsonDelta delta;
    stats_.aircraftTable().clientEntriesToJson(delta, query.since, query.icao, query.trackSince);
    // No aircraft for this client gives an empty string, not an empty array.
    if (delta.aircraftCount() == 0) {
        return {};
    }
    std::string text;
    JsonTextWriter out(text);
    delta.writeTo(out);  // an array: its objects without the brackets
    // Drops the first and last character, the array's brackets: "[{a},{b}]" becomes "{a},{b}".
    return text.substr(1, text.size() - 2);
}

bool CommandGetStats::buildView(const std::string& statsType, const ptree& request, ptree& reply,
                                ptree& stats) {
    using json::addMember;
    if (statsType == "df") {
        getDfChart(stats_, stats);
        getAdsbChart(stats_, stats);
    } else if (statsType == "counters") {
        // The reference point goes in as a pointer, null when none is set.
        getCounters(stats_, settings_.referencePoint ? &*settings_.referencePoint : nullptr,
                    settings_.additionalPoints, stats);
    } else if (statsType == "chart") {
        addMember(stats, "M", boolValue(settings_.metricUnits));
        getDistancesChart(stats_, stats);
        getHoursChart(stats_, stats);
        getPolarChart(stats_, stats);
        ptree hourly;
        stats_.hourlyJson(hourly);
        addMember(stats, "hourly", std::move(hourly));
        ptree month;
        stats_.monthlyJson(month);
        addMember(stats, "month", std::move(month));
    } else if (statsType == "polarDistances") {
        ptree distances;
        stats_.polarDistancesJson(distances);
        addMember(stats, "polarDistances", std::move(distances));
    } else if (statsType == "flights") {
        // executeText answers every flights request whose epoch reads as a number.
        putError(reply, "Invalid index");
        return false;
    } else if (statsType == "track") {
        // A missing "data.icao" and one that does not parse are refused with different messages.
        if (!request.get_optional<std::string>("data.icao")) {
            putError(reply, "Icao not found");
            return false;
        }
        const uint32_t icao = parseIcao(request);
        if (icao == 0) {
            putError(reply, "Ivalid icao");
            return false;
        }
        const ChangeSerial trackSince = readUnsigned<ChangeSerial>(request, "data.tid").value_or(0);
        addMember(stats, "M", boolValue(settings_.metricUnits));
        stats_.trackJson(icao, trackSince, stats);
    } else if (statsType == "log") {
        // The index must be a plain unsigned 32-bit number; a sign, blank or overflow refuses it.
        const auto index = readUnsigned<uint32_t>(request, "data.index");
        if (!index) {
            putError(reply, "Invalid index");
            return false;
        }
        putLog(*index, stats);
    } else if (statsType == "ver") {
        addMember(stats, "version", ptree(settings_.version));
    } else {
        putError(reply, "Invalid stats type");
        return false;
    }
    return true;
}

void CommandGetStats::putLog(uint32_t index, ptree& stats) const {
    // Each log line becomes a three-element array [sequence, level, text] appended to stats.
    const auto appendLine = [&stats](uint32_t sequence, int level, const std::string& line) {
        ptree entry;
        json::appendEntry(entry, json::unsignedValue(sequence));
        json::appendEntry(entry, json::unsignedValue(static_cast<uint32_t>(level)));
        json::appendEntry(entry, ptree(line));
        json::appendEntry(stats, std::move(entry));
    };
    if (settings_.disableWebLog) {
        // With the web log off, index 0 gets one note with sequence 1 at LOG_INFO and any other
        // index gets an empty view.
        if (index == 0) {
            appendLine(1, LOG_INFO, "Web Log Disabled.");
        }
        return;
    }
    // The entries Logger::getLog returns for the index are appended in the order it gives them.
    for (const LogEntry& entry : Logger::getLog(index)) {
        appendLine(entry.sequence, entry.level, entry.line);
    }
}

}  // namespace vantrel

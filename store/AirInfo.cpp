#include "store/AirInfo.h"

#include "core/Logger.h"
#include "store/AircraftImageLocator.h"
#include "store/BaseStationDb.h"
#include "tracking/AircraftTable.h"

#include <exception>

namespace vantrel {

AirInfo::AirInfo(BaseStationDb* database, std::string routeFile, const AircraftImageLocator* images)
    : database_(database),
      images_(images),
      writesFlights_(database != nullptr && !database->readOnly()),
      routeFile_(std::move(routeFile)) {}

AirInfo::~AirInfo() {
    stop();
}

void AirInfo::requestAircraft(uint32_t icao) {
    Command command;
    command.icao = icao;
    pushLookUp(std::move(command));
}

void AirInfo::requestRoute(uint32_t icao, std::string_view callsign) {
    Command command;
    command.kind = Command::Kind::route;
    command.icao = icao;
    command.callsign = callsign;
    pushLookUp(std::move(command));
}

void AirInfo::requestSaveFlights(std::vector<FlightRecord> flights) {
    if (flights.empty()) {
        return;
    }
    Command command;
    command.kind = Command::Kind::saveFlights;
    command.flights = std::move(flights);
    {
        // Never dropped, also beyond the bound: the worker writes a run of them as one batch.
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(command));
    }
    wake_.notify_one();
}

bool AirInfo::pushLookUp(Command command) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= maxQueued) {
            ++dropped_;
            reportDropped();
            return false;
        }
        queue_.push_back(std::move(command));
    }
    wake_.notify_one();
    return true;
}

void AirInfo::reportDropped() {
    const Clock::time_point now = clock_();
    if (dropReported_ && now - lastDropReport_ < dropReportPeriod) {
        return;
    }
    Logger::log(LOG_WARNING, "Database queue full (" + std::to_string(maxQueued) +
                                 " commands): " + std::to_string(dropped_) + " look-ups dropped");
    dropReported_ = true;
    lastDropReport_ = now;
    dropped_ = 0;
}

size_t AirInfo::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void AirInfo::start() {
    if (started_.exchange(true)) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

void AirInfo::stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AirInfo::run() {
    routes_.open(routeFile_);
    Command command;
    while (next(command)) {
        execute(command);
    }
    Logger::log(LOG_DEBUG, "AirInfo::close()");
    routes_.close();
}

bool AirInfo::next(Command& command) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !queue_.empty() || stopRequested_; });
    if (queue_.empty()) {
        return false;
    }
    command = std::move(queue_.front());
    queue_.pop_front();
    if (command.kind == Command::Kind::saveFlights) {
        while (!queue_.empty() && queue_.front().kind == Command::Kind::saveFlights) {
            std::vector<FlightRecord>& more = queue_.front().flights;
            command.flights.insert(command.flights.end(), std::make_move_iterator(more.begin()),
                                   std::make_move_iterator(more.end()));
            queue_.pop_front();
        }
    }
    return true;
}

void AirInfo::execute(const Command& command) {
    // No failure ends the worker: the next command is served.
    try {
        switch (command.kind) {
            case Command::Kind::saveFlights:
                saveFlights(command.flights);
                break;
            case Command::Kind::route:
                lookupRoute(command.icao, command.callsign);
                break;
            case Command::Kind::aircraft:
                lookupAircraft(command.icao);
                break;
        }
    } catch (const std::exception& error) {
        logError(error.what());
    }
}

void AirInfo::lookupAircraft(uint32_t icao) {
    // An aircraft gone from the table (lost, deleted, or the table emptied at stop) takes no
    // answer: it is not looked up, and above all gets no flight row that nobody would close.
    if (table_ == nullptr || !table_->isLive(icao)) {
        return;
    }
    if (database_ == nullptr || !database_->isOpen()) {
        lookupPicture(icao);
        return;
    }
    int64_t aircraftId = 0;
    std::optional<AircraftInfoMap> map = database_->lookupAircraft(icao, aircraftId);
    if (!map) {
        return;
    }
    if (!map->empty()) {
        table_->setAircraftInfo(icao, std::move(*map));
    }
    if (database_->readOnly() || !table_->needsFlightRow(icao)) {
        return;
    }
    const int64_t flightId = database_->openFlight(aircraftId);
    if (!table_->setFlightId(icao, flightId)) {
        // Gone while the row was made.
        database_->deleteFlight(flightId);
    }
}

void AirInfo::lookupPicture(uint32_t icao) {
    if (images_ == nullptr) {
        return;
    }
    std::string url = images_->pictureUrl(icao, {});
    if (!url.empty()) {
        table_->setAircraftInfo(icao,
                                {{static_cast<int>(AircraftInfoField::AircraftPictureUrl), std::move(url)}});
    }
}

void AirInfo::lookupRoute(uint32_t icao, const std::string& callsign) {
    if (!routes_.isOpen() || table_ == nullptr || !table_->isLive(icao)) {
        return;
    }
    if (std::optional<std::string> route = routes_.lookup(callsign)) {
        table_->setRoute(icao, *route);
    }
}

void AirInfo::saveFlights(const std::vector<FlightRecord>& flights) {
    // Without a database open for writing the flights are dropped.
    if (database_ != nullptr && database_->isOpen() && !database_->readOnly()) {
        database_->closeFlight(flights);
    }
}

}  // namespace vantrel

/*
 * Carries out the database work that other threads ask for, on one worker thread. Producers put
 * commands on queue_ under mutex_ and wake the worker; run takes them in order and, with the mutex
 * released, execute hands each to the aircraft look-up, the route look-up or the flight writing. A
 * failure that may pass sets retryAt_ through databaseFailed; until then look-ups go to putOff_
 * and flights stay in waitingFlights_, and run tries them again once retryAt_ has passed, always
 * after the queue is empty. Counts of work put off or dropped are gathered and logged by
 * reportLocked. After stop, the worker empties the queue, retries waiting flights until the
 * deadline, then finishStop logs what was left.
 */
#include "store/AirInfo.h"

#include "core/Logger.h"
#include "store/AircraftImageLocator.h"
#include "store/BaseStationDb.h"
#include "tracking/AircraftTable.h"

#include <algorithm>
#include <exception>

namespace vantrel {

// writesFlights_ is fixed here: a database that exists and is not read-only; the waiting flights
// are bounded by maxWaitingFlights.
AirInfo::AirInfo(BaseStationDb* database, std::string routeFile, const AircraftImageLocator* images,
                 AirInfoSettings settings)
    : database_(database),
      images_(images),
      writesFlights_(database != nullptr && !database->readOnly()),
      routeFile_(std::move(routeFile)),
      settings_(settings),
      waitingFlights_(settings.maxWaitingFlights) {}

// A second stop returns at once, because stopRequested_ is already set.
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
    // An empty batch makes no command and wakes no one.
    if (flights.empty()) {
        return;
    }
    Command command;
    command.kind = Command::Kind::saveFlights;
    command.flights = std::move(flights);
    {
        // Never put off, also beyond the bound.
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(command));
    }
    wake_.notify_one();
}

void AirInfo::pushLookUp(Command command) {
    {
        std::lock_guard lock(mutex_);
        // With maxQueued 10000 and 10000 commands queued, the look-up goes to putOff_ and is
        // counted; reportLocked logs it now only if no report was logged within reportPeriod.
        if (queue_.size() >= settings_.maxQueued) {
            ++putOffForRoom_;
            putOffLocked(std::move(command));
            reportLocked(Clock::now(), false);
            return;
        }
        queue_.push_back(std::move(command));
    }
    wake_.notify_one();
}

void AirInfo::putOffLocked(Command command) {
    // With maxPutOff 50000 and 50000 put off, the oldest is dropped, so putOff_ never grows beyond
    // the bound.
    if (putOff_.size() >= settings_.maxPutOff) {
        putOff_.pop_front();
        ++lookUpsDropped_;
    }
    putOff_.push_back(std::move(command));
}

AirInfo::Clock::time_point AirInfo::reportLocked(Clock::time_point now, bool force) {
    // Nothing unreported: max tells run that no report is due, so it need not wake for one.
    if (putOffForRoom_ == 0 && lookUpsDropped_ == 0 && flightsDropped_ == 0) {
        return Clock::time_point::max();
    }
    // With a report at t=0, a 60 s period and a new count at t=10, this returns t=60, and the
    // worker sleeps until then.
    if (!force && reported_ && now - lastReport_ < settings_.reportPeriod) {
        return lastReport_ + settings_.reportPeriod;
    }
    if (putOffForRoom_ > 0) {
        Logger::log(LOG_WARNING, "Database queue full (" + std::to_string(settings_.maxQueued) +
                                     " commands): " + std::to_string(putOffForRoom_) + " look-ups put off");
    }
    if (lookUpsDropped_ > 0 || flightsDropped_ > 0) {
        Logger::log(LOG_WARNING, "Database work waiting: " + std::to_string(lookUpsDropped_) +
                                     " look-ups and " + std::to_string(flightsDropped_) +
                                     " finished flights dropped, the oldest first");
    }
    // The counts start again from zero, so each is logged once.
    putOffForRoom_ = lookUpsDropped_ = flightsDropped_ = 0;
    reported_ = true;
    lastReport_ = now;
    return Clock::time_point::max();
}

size_t AirInfo::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

size_t AirInfo::putOff() const {
    std::lock_guard lock(mutex_);
    return putOff_.size();
}

void AirInfo::start() {
    // The exchange makes a second start do nothing.
    if (started_.exchange(true)) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

void AirInfo::stop() {
    const Clock::time_point deadline = Clock::now() + settings_.stopWait;
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_) {
            return;  // joined already, or the destructor's call after the owner's
        }
        stopRequested_ = true;
        stopAt_ = deadline;
    }
    if (database_ != nullptr) {
        database_->setDeadline(deadline);  // also ends a wait in progress; the session's closing too
    }
    wake_.notify_all();
    // Without start there is no thread to join.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AirInfo::run() {
    routes_.open(routeFile_);
    std::unique_lock lock(mutex_);
    while (true) {
        const Clock::time_point now = Clock::now();
        // The deadline is copied once into worker-only state, which the worker then reads without
        // the mutex.
        if (stopRequested_ && !stopDeadline_) {
            stopDeadline_ = stopAt_;
            retryAt_ = std::min(retryAt_, now);  // what waits is tried once more at once
        }
        const Clock::time_point nextReport = reportLocked(now, false);
        const bool retryDue = now >= retryAt_;
        Command command;
        // Priority: queued commands, then waiting flights when the retry is due, then put-off
        // look-ups (not during the stop), then the exit; otherwise the worker waits.
        if (!queue_.empty()) {
            command = std::move(queue_.front());
            queue_.pop_front();
        } else if (retryDue && !waitingFlights_.empty()) {
            lock.unlock();
            writeWaitingFlights();
            lock.lock();
            continue;
        } else if (retryDue && !putOff_.empty() && !stopDeadline_) {
            command = std::move(putOff_.front());
            putOff_.pop_front();
        } else if (stopDeadline_ && (waitingFlights_.empty() || now >= *stopDeadline_)) {
            break;
        } else {
            // The worker wakes for the next report, for the retry only when work waits, and for
            // the stop deadline; a producer's notify wakes it earlier.
            Clock::time_point wakeAt = nextReport;
            if (!waitingFlights_.empty() || (!putOff_.empty() && !stopDeadline_)) {
                wakeAt = std::min(wakeAt, retryAt_);
            }
            if (stopDeadline_) {
                wakeAt = std::min(wakeAt, *stopDeadline_);
            }
            if (wakeAt == Clock::time_point::max()) {
                wake_.wait(lock);
            } else {
                wake_.wait_until(lock, wakeAt);
            }
            continue;
        }
        // The command runs without the mutex, so producers are never held up by a database call.
        lock.unlock();
        execute(std::move(command));
        lock.lock();
    }
    // A forced report logs any remaining counts before the end.
    reportLocked(Clock::now(), true);
    lock.unlock();
    finishStop();
}

void AirInfo::finishStop() {
    std::string text;
    // waitingFlights_ is the worker's own and this runs on the worker thread, so it is read
    // without the lock.
    if (!waitingFlights_.empty()) {
        text = std::to_string(waitingFlights_.flights()) + " finished flights could not be written";
    }
    size_t lookUps = 0;
    {
        std::lock_guard lock(mutex_);
        lookUps = putOff_.size();
        putOff_.clear();
    }
    if (lookUps > 0) {
        // This gives, for example, "3 finished flights could not be written, 2 look-ups not done".
        text += (text.empty() ? "" : ", ") + std::to_string(lookUps) + " look-ups not done";
    }
    if (!text.empty()) {
        // Flights wait only for a database that failed; look-ups also for a full queue.
        logError((failing_ ? "Database unavailable at the stop: " : "Database work left at the stop: ") +
                 text);
    }
    Logger::log(LOG_DEBUG, "AirInfo::close()");
    routes_.close();
}

void AirInfo::execute(Command command) {
    // Any exception is logged and the loop goes on with the next command.
    try {
        switch (command.kind) {
            case Command::Kind::saveFlights:
                saveFlights(std::move(command.flights));
                break;
            case Command::Kind::route:
                lookupRoute(command.icao, command.callsign);
                break;
            case Command::Kind::aircraft:
                lookupAircraft(command);
                break;
        }
    } catch (const std::exception& error) {
        logError(error.what());
    }
}

void AirInfo::databaseFailed() {
    // During the stop, with a retryPeriod of 5000 ms and a stopRetryPeriod of 1000 ms, the retry
    // comes after 1000 ms, so several tries fit into stopWait.
    const std::chrono::milliseconds period =
        stopDeadline_ ? std::min(settings_.retryPeriod, settings_.stopRetryPeriod) : settings_.retryPeriod;
    retryAt_ = Clock::now() + period;
    // The warning is logged only when failing begins; databaseWorked logs the recovery once.
    if (!failing_) {
        failing_ = true;
        Logger::log(LOG_WARNING, "Database unavailable: its work waits and is tried again every " +
                                     std::to_string(settings_.retryPeriod.count()) + " ms");
    }
}

void AirInfo::databaseWorked() {
    if (failing_) {
        failing_ = false;
        Logger::log(LOG_INFO, "Database available again");
    }
}

void AirInfo::lookupAircraft(Command& command) {
    const uint32_t icao = command.icao;
    // An aircraft gone from the table (lost, deleted, or the table emptied at stop) takes no
    // answer: it is not looked up, and above all gets no flight row that nobody would close.
    if (table_ == nullptr || !table_->isLive(icao)) {
        return;
    }
    // With no open database, only the picture is sought.
    if (database_ == nullptr || !database_->isOpen()) {
        lookupPicture(icao);
        return;
    }
    // While the database waits, the look-up is kept untried, behind the work that already failed.
    if (databaseWaits()) {
        std::lock_guard lock(mutex_);
        putOffLocked(std::move(command));
        return;
    }
    try {
        int64_t aircraftId = 0;
        std::optional<AircraftInfoMap> map = database_->lookupAircraft(icao, aircraftId);
        if (map && !map->empty()) {
            table_->setAircraftInfo(icao, std::move(*map));
        }
        bool worked = true;
        // A flight row is opened only when a map came back, the database is writable and the table
        // still wants a row.
        if (map && !database_->readOnly() && table_->needsFlightRow(icao)) {
            const int64_t flightId = database_->openFlight(aircraftId);
            // A false result means the aircraft left while the row was being made.
            if (!table_->setFlightId(icao, flightId)) {
                worked = removeFlightRow(flightId);  // gone while the row was made
            }
        }
        worked ? databaseWorked() : databaseFailed();
    } catch (const BaseStationDbException& error) {
        // A lasting error goes to execute, which logs it, and the command is not kept.
        if (!error.transient()) {
            throw;
        }
        databaseFailed();
        // A failure that may pass keeps the command to be tried after retryAt_.
        std::lock_guard lock(mutex_);
        putOffLocked(std::move(command));
    }
}

bool AirInfo::removeFlightRow(int64_t flightId) {
    try {
        database_->deleteFlight(flightId);
        return true;
    } catch (const BaseStationDbException& error) {
        // No loss or stop would close it: it is closed as a flight that ended now, with the
        // finished flights, which wait out a database that fails for a while.
        FlightRecord ended;
        ended.flightId = flightId;
        // The row ends at the table's clock time.
        ended.endTime = table_->settings().clock();
        keepFlights({ended});
        // A lasting refusal does not mark the database as failing; the row still waits with the
        // flights.
        return !error.transient();
    }
}

void AirInfo::lookupPicture(uint32_t icao) {
    if (images_ == nullptr) {
        return;
    }
    // No registration is passed, so the locator looks for the picture under the hex address.
    std::string url = images_->pictureUrl(icao, {});
    if (!url.empty()) {
        table_->setAircraftInfo(icao,
                                {{static_cast<int>(AircraftInfoField::AircraftPictureUrl), std::move(url)}});
    }
}

void AirInfo::lookupRoute(uint32_t icao, const std::string& callsign) {
    // There is no route look-up without an open route database or with the aircraft gone.
    if (!routes_.isOpen() || table_ == nullptr || !table_->isLive(icao)) {
        return;
    }
    if (std::optional<std::string> route = routes_.lookup(callsign)) {
        table_->setRoute(icao, callsign, *route);
    }
}

void AirInfo::saveFlights(std::vector<FlightRecord> flights) {
    // Without a database open for writing the flights are dropped.
    if (database_ == nullptr || !database_->isOpen() || database_->readOnly()) {
        return;
    }
    // The flights are kept first, so they are written after older waiting flights; they are
    // written now only if no retry is pending.
    keepFlights(std::move(flights));
    if (!databaseWaits()) {
        writeWaitingFlights();
    }
}

void AirInfo::keepFlights(std::vector<FlightRecord> flights) {
    waitingFlights_.add(std::move(flights));
    // The dropped count is added under the mutex, because reportLocked reads it there.
    if (const uint64_t dropped = waitingFlights_.takeDropped()) {
        std::lock_guard lock(mutex_);
        flightsDropped_ += dropped;
    }
}

void AirInfo::writeWaitingFlights() {
    // A failed write keeps the flights and sets the next retry.
    if (waitingFlights_.write(*database_)) {
        databaseWorked();
    } else {
        databaseFailed();
    }
}

}  // namespace vantrel

// Application: the one application object and the composition root. Owns the I/O context, the
// Config and every pipeline object, input, output and service; builds them from the Config,
// starts them in order and stops them once on SIGINT, SIGTERM or SIGHUP (a closed terminal or
// ssh session; left ignored when the program was started with it ignored, as by nohup). Created
// by main; every method runs on the main thread.
#pragma once

#include "app/Config.h"
#include "app/FileHandleBudget.h"
#include "app/HeapTrimmer.h"
#include "http/HttpServer.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/FatsvWriter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "pipeline/ReceiverLocation.h"
#include "pipeline/SbsMsgWriter.h"
#include "pipeline/ServerManager.h"
#include "stats/Stats.h"
#include "store/AirInfo.h"
#include "store/AircraftImageLocator.h"
#include "store/BaseStationDb.h"
#include "tracking/AircraftTable.h"
#include "weather/MeteoStore.h"
#include "weather/QuorvexServer.h"
#include "web/CommandGetStats.h"
#include "web/ProxyCache.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <memory>

namespace vantrel {

class Application {
  public:
    Application();
    // Stops first, so that nothing a worker still uses is freed under it.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Config& config() { return config_; }
    boost::asio::io_context& ioContext() { return io; }
    // The services of the web server: null when it is not enabled (and the fixed receiver
    // location also without the location option). The statistics own the aircraft table.
    Stats* stats() { return stats_.get(); }
    AircraftTable* aircraftTable() { return stats_ ? &stats_->aircraftTable() : nullptr; }
    AirInfo* airInfoWorker() { return airInfo.get(); }
    BaseStationDb* database() { return baseStationDb.get(); }
    const ReceiverLocation* fixedLocation() const { return fixedLocation_.get(); }

    void createInputsOutputs();
    void createServices();
    void start();
    // Acts once, whether or not start completed; every later call returns at once.
    void stop();

    // The open files that the inputs, outputs and services made so far may need.
    const FileHandleBudget& fileHandles() const { return fileHandles_; }

  private:
    void createInput(const EndpointConfig& endpoint);
    void createOutput(const EndpointConfig& endpoint);
    // The one FATSV producer, made with the first fatsv output.
    void createFatsvWriter();
    AircraftTableSettings aircraftTableSettings() const;
    StatsSettings statsSettings() const;
    GetStatsSettings getStatsSettings() const;
    // The database worker's waits (tests shorten them through the test settings).
    static AirInfoSettings airInfoSettings();

    // Members are destroyed bottom-up: the signal set first, the I/O context last.
    boost::asio::io_context io;
    Config config_;
    ModesFilter modesFilter;
    DuplicateFilter duplicateFilter;
    ModesDecoder modesDecoder;
    SbsMsgWriter sbsMsgWriter;
    std::unique_ptr<FatsvWriter> fatsvWriter;  // only with a fatsv output
    // The services of the web server. The dispatcher below holds the feed: they outlive it.
    std::unique_ptr<ReceiverLocation> fixedLocation_;  // the location option
    std::unique_ptr<AircraftImageLocator> imageLocator;
    std::unique_ptr<BaseStationDb> baseStationDb;  // only with the db or dbro option
    // The database worker: stopped (and the database closed) before the table goes.
    std::unique_ptr<AirInfo> airInfo;
    std::unique_ptr<Stats> stats_;  // with the aircraft table; fed through the dispatcher's hook
    // The weather store and its table server, only with --quorvex; the store outlives both the
    // dispatcher that feeds it and the server that reads it.
    std::unique_ptr<MeteoStore> meteoStore;
    std::unique_ptr<QuorvexServer> quorvexServer;
    ServerManager serverManager_;
    std::unique_ptr<ProxyCache> proxyCache;  // only with a web port; outlives the web server
    std::unique_ptr<HttpServer> httpServer;  // only with a web port
    HeapTrimmer heapTrimmer;
    // Every bounded port and socket made above, applied first thing at start.
    FileHandleBudget fileHandles_;
    boost::asio::signal_set signals;
    bool stopped = false;
};

}  // namespace vantrel

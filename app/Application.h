// Application: the one application object and the composition root. Owns the I/O context, the
// Config and every pipeline object, input, output and service; builds them from the Config,
// starts them in order and stops them once on SIGINT or SIGTERM. Created by main; every method
// runs on the main thread.
#pragma once

#include "app/Config.h"
#include "pipeline/DuplicateFilter.h"
#include "pipeline/FatsvWriter.h"
#include "pipeline/ModesDecoder.h"
#include "pipeline/ModesFilter.h"
#include "pipeline/SbsMsgWriter.h"
#include "pipeline/ServerManager.h"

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

    void createInputsOutputs();
    void createServices();
    void start();
    // Acts once, whether or not start completed; every later call returns at once.
    void stop();

  private:
    void createInput(const EndpointConfig& endpoint);
    void createOutput(const EndpointConfig& endpoint);
    // The one FATSV producer, made with the first fatsv output.
    void createFatsvWriter();

    // Members are destroyed bottom-up: the signal set first, the I/O context last.
    boost::asio::io_context io;
    Config config_;
    ModesFilter modesFilter;
    DuplicateFilter duplicateFilter;
    ModesDecoder modesDecoder;
    SbsMsgWriter sbsMsgWriter;
    std::unique_ptr<FatsvWriter> fatsvWriter;  // only with a fatsv output
    ServerManager serverManager_;
    boost::asio::signal_set signals;
    bool stopped = false;
};

}  // namespace vantrel

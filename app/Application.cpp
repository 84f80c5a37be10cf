/*
 * Builds and runs the program's receive-and-forward pipeline from the parsed Config.
 * createInputsOutputs turns each endpoint record into an input or output object handed to the
 * ServerManager dispatcher. createServices builds the web-side objects (fixed location, database,
 * AirInfo worker, Stats with its aircraft table, HTTP server and its commands) only when a web
 * port is set. Both methods record in fileHandles_ the open files their objects may need. start
 * applies that budget, then starts the services before the filters and the dispatcher. stop runs
 * once, from a signal or the destructor, and tears down in an order that lets Stats hand open
 * flights to the worker before the worker drains and the database closes.
 */
#include "app/Application.h"

#include "core/Logger.h"
#include "core/TestSettings.h"
#include "net/AcarsInputConnect.h"
#include "net/InputSerial.h"
#include "net/InputUdpListen.h"
#include "net/TcpInputConnect.h"
#include "net/TcpInputListen.h"
#include "net/TcpOutputConnect.h"
#include "net/TcpOutputListen.h"
#include "net/TcpOutputListenSbs.h"
#include "net/UdpOutputConnect.h"
#include "web/BmpPngCache.h"
#include "web/CommandGetStats.h"
#include "web/GoogleKeyCommand.h"
#include "web/JsonProxy.h"
#include "webui/WebFiles.h"

#include <algorithm>
#include <csignal>

namespace vantrel {

namespace {

// The serial flow control of an inSerial record: 1 software, 2 hardware, anything else none.
InputSerial::FlowControl serialFlowControl(uint32_t flowControl) {
    // The numbers follow parseInSerial, which stores the position of the name in its table: "none"
    // 0, "software" 1, "hardware" 2.
    switch (flowControl) {
        case 1:
            return InputSerial::FlowControl::software;
        case 2:
            return InputSerial::FlowControl::hardware;
        default:
            return InputSerial::FlowControl::none;
    }
}

// A listener's bound on sessions, one file handle each, in the budget.
template <typename Listener>
void countPort(FileHandleBudget& budget, const std::string& name, Listener& listener) {
    // The listener's current session bound is registered at one handle per session, and the
    // callback lets the budget set a new bound on it. The lambda holds the listener by reference;
    // the object stays alive because its shared pointer is handed to the dispatcher right after
    // this call.
    budget.addPort(name, listener.maxSessions(), 1,
                   [&listener](size_t bound) { listener.setMaxSessions(bound); });
}

// A signal that the program was started with ignored (nohup ignores SIGHUP) stays ignored.
bool ignoredAtStart(int signalNumber) {
    // Passing a null new action only reads the current disposition. If the query itself fails, the
    // signal counts as not ignored and is caught.
    struct sigaction current {};
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

// serverManager_ is declared after the filters and the decoder, so the references it is given here
// point at objects that are already constructed. SIGINT and SIGTERM are caught unconditionally.
Application::Application()
    : modesFilter(io),
      serverManager_(io, modesFilter, duplicateFilter, modesDecoder),
      heapTrimmer(io),
      signals(io, SIGINT, SIGTERM) {
    serverManager_.setMsgWriter(&sbsMsgWriter);
    // Catching SIGHUP would replace an ignored disposition inherited from the parent, so the
    // signal is added only when it was not ignored at start.
    if (!ignoredAtStart(SIGHUP)) {
        signals.add(SIGHUP);
    }
}

Application::~Application() {
    stop();
}

void Application::createInputsOutputs() {
    // A nonzero quorvexPort means parseQuorvex accepted the option. The store is made first
    // because the dispatcher and the server both hold it. The server counts one handle per
    // connection under a bound the budget can change, and addHandles adds one more for its
    // listening socket.
    if (config_.quorvexPort != 0) {
        meteoStore = std::make_unique<MeteoStore>();
        serverManager_.setWeatherStore(meteoStore.get());
        quorvexServer =
            std::make_unique<QuorvexServer>(*meteoStore, static_cast<uint16_t>(config_.quorvexPort),
                                            config_.quorvexTable, config_.quorvexStation);
        fileHandles_.addPort(
            quorvexServer->name(), quorvexServer->maxConnections(), 1,
            [server = quorvexServer.get()](size_t bound) { server->setMaxConnections(bound); });
        fileHandles_.addHandles(1);
    }
    // Endpoints are built in the order Config collected them: the input options in the order
    // readEndpoints parses them, then the outputs.
    for (const EndpointConfig& endpoint : config_.endpoints) {
        if (endpoint.isOutput) {
            createOutput(endpoint);
        } else {
            createInput(endpoint);
        }
    }
    // Only the warning depends on this check. A configuration with outputs alone still starts, and
    // ACARS connections count as input.
    const bool hasInput = std::any_of(config_.endpoints.begin(), config_.endpoints.end(),
                                      [](const EndpointConfig& endpoint) { return !endpoint.isOutput; });
    if (!hasInput && config_.acarsEndpoints.empty()) {
        Logger::log(LOG_WARNING,
                    "No input given (--inConnect, --inConnectId, --inServer, --inServerId, --inServerUdp, "
                    "--inSerial): nothing will be received");
    }
    // Each ACARS record becomes its own input, named from its host and port, and takes one handle
    // in the budget.
    for (const EndpointConfig& endpoint : config_.acarsEndpoints) {
        auto acars =
            std::make_shared<AcarsInputConnect>(io, endpoint.host, static_cast<uint16_t>(endpoint.port));
        acars->setName("acarsConnect(" + endpoint.host + ":" + std::to_string(endpoint.port) + ")");
        serverManager_.addInput(std::move(acars));
        fileHandles_.addHandles(1);
    }
}

void Application::createInput(const EndpointConfig& endpoint) {
    switch (endpoint.kind) {
        case EndpointKind::TcpListen: {
            auto input =
                std::make_shared<TcpInputListen>(io, serverManager_, static_cast<uint16_t>(endpoint.port));
            input->setName(endpoint.name);
            // Only inServerId and inConnectId records set hasId, so plain inServer and inConnect
            // inputs keep the object's default id.
            if (endpoint.hasId) {
                input->setId(endpoint.id);
            }
            // Only a listening input has sessions to bound. Connecting, serial and UDP inputs take
            // just the single handle counted at the end.
            countPort(fileHandles_, endpoint.name, *input);
            serverManager_.addInput(std::move(input));
            break;
        }
        case EndpointKind::TcpConnect: {
            auto input = std::make_shared<TcpInputConnect>(io, serverManager_, endpoint.host,
                                                           static_cast<uint16_t>(endpoint.port));
            input->setName(endpoint.name);
            if (endpoint.hasId) {
                input->setId(endpoint.id);
            }
            serverManager_.addInput(std::move(input));
            break;
        }
        case EndpointKind::Serial: {
            auto input = std::make_shared<InputSerial>(io, serverManager_, endpoint.device, endpoint.baudRate,
                                                       serialFlowControl(endpoint.flowControl));
            input->setName(endpoint.name);
            serverManager_.addInput(std::move(input));
            break;
        }
        case EndpointKind::UdpListen: {
            auto input =
                std::make_shared<InputUdpListen>(io, serverManager_, static_cast<uint16_t>(endpoint.port));
            input->setName(endpoint.name);
            serverManager_.addInput(std::move(input));
            break;
        }
        // A kind with no input form, such as UdpConnect or TcpConnectLogin, builds nothing and
        // returns before any handle is counted.
        default:
            return;
    }
    fileHandles_.addHandles(1);  // its socket, listening or not, or its serial port
}

void Application::createFatsvWriter() {
    // The writer passes each line it produces to the dispatcher's outputs through sendFatsv. It is
    // registered as the dispatcher's FATSV producer so that decoded traffic reaches it.
    fatsvWriter = std::make_unique<FatsvWriter>(
        io, [this](std::string_view line) { serverManager_.outputs().sendFatsv(line); });
    serverManager_.setFatsvProducer(fatsvWriter.get());
}

void Application::createOutput(const EndpointConfig& endpoint) {
    // Several fatsv outputs share one writer: only the first of them creates it, and start runs
    // its timer.
    if (encodingOf(endpoint.format) == OutputEncoding::fatsvLine && !fatsvWriter) {
        createFatsvWriter();
    }
    switch (endpoint.kind) {
        case EndpointKind::TcpListen: {
            // A port of a type that plays a receiver (sbs10001) gets the SBS-3 login emulation.
            std::shared_ptr<BaseOutputServer> output;
            // When no format matches this format and mlat pair, the port gets the plain listener.
            const FormatInfo* type = findOutputType(endpoint.format, endpoint.mlat);
            if (type != nullptr && type->playsReceiver) {
                auto listener =
                    std::make_shared<TcpOutputListenSbs>(io, static_cast<uint16_t>(endpoint.port));
                countPort(fileHandles_, endpoint.name, *listener);
                output = std::move(listener);
            } else {
                auto listener = std::make_shared<TcpOutputListen>(io, static_cast<uint16_t>(endpoint.port));
                countPort(fileHandles_, endpoint.name, *listener);
                output = std::move(listener);
            }
            output->setName(endpoint.name);
            output->setMlat(endpoint.mlat);
            serverManager_.addOutput(endpoint.format, std::move(output));
            break;
        }
        // Plain outConnect and outConnectId share the same connector. For outConnect,
        // parseTypeHostPort leaves loginText empty. For outConnectId, it holds the "#field\r\n"
        // lines built by parseOutConnectId.
        case EndpointKind::TcpConnect:
        case EndpointKind::TcpConnectLogin: {
            auto output =
                std::make_shared<TcpOutputConnect>(io, endpoint.host, static_cast<uint16_t>(endpoint.port));
            output->setName(endpoint.name);
            output->setMlat(endpoint.mlat);
            output->setLoginText(endpoint.loginText);  // outConnectId only; it carries avr
            serverManager_.addOutput(endpoint.format, std::move(output));
            break;
        }
        case EndpointKind::UdpConnect: {
            auto output =
                std::make_shared<UdpOutputConnect>(io, endpoint.host, static_cast<uint16_t>(endpoint.port));
            output->setName(endpoint.name);
            output->setMlat(endpoint.mlat);
            serverManager_.addOutput(endpoint.format, std::move(output));
            break;
        }
        // A kind with no output form, such as Serial or UdpListen, builds nothing and counts no
        // handle.
        default:
            return;
    }
    fileHandles_.addHandles(1);  // its socket, listening or not
}

void Application::createServices() {
    // With no web port, none of the web services exist, so stats(), aircraftTable(),
    // airInfoWorker(), database() and fixedLocation() all stay null.
    if (config_.webPort == 0) {
        return;
    }
    // The fixed location first: the statistics and the table measure ranges from it.
    if (config_.hasLocation) {
        fixedLocation_ = std::make_unique<ReceiverLocation>(
            ReceiverLocation::fixedAt(config_.locationLat, config_.locationLon));
    }
    imageLocator = std::make_unique<AircraftImageLocator>(config_.silhouettesDir, config_.picturesDir);
    if (!config_.dbFile.empty()) {
        baseStationDb =
            std::make_unique<BaseStationDb>(config_.dbFile, config_.dbReadOnly, imageLocator.get());
        // The busy timeout is the class default unless the DB_BUSY_TIMEOUT_MS test setting
        // overrides it.
        baseStationDb->setBusyTimeout(std::chrono::milliseconds(
            testSetting("DB_BUSY_TIMEOUT_MS", BaseStationDb::defaultBusyTimeout.count())));
    }
    // The worker comes before the table, which is made with its queue, and learns the table after.
    airInfo = std::make_unique<AirInfo>(baseStationDb.get(), config_.flightRouteDbFile, imageLocator.get(),
                                        airInfoSettings());
    // aircraftTableSettings dereferences airInfo, so Stats must be built after the worker.
    // statsSettings and aircraftTableSettings both read fixedLocation_, which is set above.
    stats_ = std::make_unique<Stats>(io, statsSettings(), aircraftTableSettings());
    // The table exists only inside Stats, so the worker can learn of it only after Stats is built.
    airInfo->setTable(&stats_->aircraftTable());
    // From here on, the dispatcher's statistics hook points at Stats, which feeds the aircraft
    // table itself.
    serverManager_.setStatistics(stats_.get());
    if (quorvexServer) {
        quorvexServer->setStatistics(stats_.get());
    }
    proxyCache = std::make_unique<ProxyCache>();
    httpServer = std::make_unique<HttpServer>(&webFiles());
    httpServer->addCommand(std::make_shared<CommandGetStats>(*stats_, getStatsSettings()));
    httpServer->addCommand(std::make_shared<JsonProxy>(*httpServer, proxyCache.get()));
    // A connection may hold a file it is sending besides its socket; the outside requests and the
    // listening socket take one each.
    fileHandles_.addPort("web(" + std::to_string(config_.webPort) + ")", httpServer->maxConnections(), 2,
                         [server = httpServer.get()](size_t bound) { server->setMaxConnections(bound); });
    fileHandles_.addHandles(ProxySettings{}.maxRequestsInFlight + 1);
    httpServer->addCommand(std::make_shared<GoogleKeyCommand>(config_.googleApiKey));
    if (!config_.disableWebLog) {
        Logger::setMemoryRead(true);  // the browser reads the remembered lines, DEBUG texts included
    }
    if (!config_.silhouettesDir.empty()) {
        // Silhouette files are served through a BMP-to-PNG conversion. The lambda holds the cache
        // by shared pointer, so the cache lives as long as the directory entry that uses it.
        httpServer->addDirectory(std::string(AircraftImageLocator::silhouettePrefix), config_.silhouettesDir,
                                 [cache = std::make_shared<BmpPngCache>()](
                                     const std::string& path, const std::string& etag, std::istream& file,
                                     std::string& png) { return cache->convert(path, etag, file, png); });
    }
    if (!config_.picturesDir.empty()) {
        httpServer->addDirectory(std::string(AircraftImageLocator::picturePrefix), config_.picturesDir);
    }
    if (!config_.webUser.empty()) {
        // The credentials are passed as one "user:pass" string. parseWebAuth has already made sure
        // both parts are non-empty and contain no colon.
        httpServer->setCredentials(config_.webUser + ":" + config_.webPassword);
    }
}

AirInfoSettings Application::airInfoSettings() {
    AirInfoSettings settings;
    // Each default duration is narrowed to a uint32_t count of milliseconds before testSetting
    // looks up its override.
    const auto milliseconds = [](const char* name, std::chrono::milliseconds fallback) {
        return std::chrono::milliseconds(testSetting(name, static_cast<uint32_t>(fallback.count())));
    };
    settings.retryPeriod = milliseconds("DB_RETRY_MS", settings.retryPeriod);
    settings.stopWait = milliseconds("DB_STOP_WAIT_MS", settings.stopWait);
    return settings;
}

GetStatsSettings Application::getStatsSettings() const {
    GetStatsSettings settings;
    settings.metricUnits = config_.metricUnits;
    settings.disableWebLog = config_.disableWebLog;
    if (config_.hasReferencePoint) {
        settings.referencePoint = config_.referencePoint;
    }
    settings.additionalPoints = config_.addPoints;
    settings.version = programVersion;
    return settings;
}

StatsSettings Application::statsSettings() const {
    StatsSettings settings;
    settings.metricUnits = config_.metricUnits;
    if (fixedLocation_) {
        // hasReceiverLocation takes the result of get, so the coordinates count only when the
        // location object reports that it holds them.
        settings.hasReceiverLocation =
            fixedLocation_->get(settings.receiverLatitude, settings.receiverLongitude);
    }
    return settings;
}

AircraftTableSettings Application::aircraftTableSettings() const {
    AircraftTableSettings settings;
    // The end-to-end tests shorten the expiry below the option's minute and make the table small.
    settings.flightExpireTime = testSetting("FLIGHT_EXPIRE_SECONDS", config_.flightExpireTime);
    settings.maxAircraft = testSetting("MAX_AIRCRAFT", static_cast<uint32_t>(settings.maxAircraft));
    settings.metricUnits = config_.metricUnits;
    // Distances are measured from the reference point when one is given, else from the
    // receiver's fixed location.
    if (config_.hasReferencePoint) {
        settings.hasReferencePoint = true;
        settings.referenceLatitude = config_.referencePoint.lat;
        settings.referenceLongitude = config_.referencePoint.lon;
    } else if (fixedLocation_) {
        settings.hasReferencePoint =
            fixedLocation_->get(settings.referenceLatitude, settings.referenceLongitude);
    }
    // Reached only from createServices, after airInfo is made; the dereference on the next line
    // depends on that.
    settings.airInfo = airInfo.get();
    settings.flightsWritten = airInfo->writesFlights();
    return settings;
}

void Application::start() {
    // The budget is applied before any listener, socket or file is opened, so that the bounds it
    // sets are in place when they start.
    fileHandles_.apply();
    if (baseStationDb) {
        try {
            baseStationDb->open();
        } catch (const BaseStationDbException&) {
            // The reason is logged: the feed and the map run on without the flight log.
            Logger::log(LOG_WARNING, "The database is not used in this run");
        }
    }
    // The worker starts whether or not the database opened; a failed open only drops the flight
    // log.
    if (airInfo) {
        airInfo->start();
    }
    if (stats_) {
        stats_->start();  // "distances.json" read (or written) before the web server and the feeds
    }
    if (httpServer) {
        try {
            httpServer->start(static_cast<uint16_t>(config_.webPort));
        } catch (const HttpServerException& e) {
            // The program runs on without the web server.
            logError(std::string("Unable to start HTTP server: ") + e.what());
        }
    }
    // The timer runs only when some fatsv output created the writer.
    if (fatsvWriter) {
        fatsvWriter->startTimer();
    }
    // Config has already checked these limits: valid-adsb to 1..10 messages within 1..60 seconds,
    // and valid-modes to 0..100 messages within 1..30 seconds.
    ModesFilterSettings filterSettings;
    filterSettings.expire = config_.filterExpire;
    filterSettings.adsbCount = config_.validAdsbCount;
    filterSettings.adsbWindow = config_.validAdsbSeconds;
    filterSettings.modesCount = config_.validModesCount;
    filterSettings.modesWindow = config_.validModesSeconds;
    filterSettings.rejectNoCountry = config_.rejectNoCountry;
    modesFilter.configure(filterSettings);
    modesFilter.start();
    duplicateFilter.setThreshold(config_.filterDup);
    sbsMsgWriter.setLocalTime(config_.localTime);
    // Positions are never refused for their distance from the receiver in this program.
    modesDecoder.setCheckReferenceDistance(false);
    if (quorvexServer) {
        quorvexServer->start();  // a port it cannot open leaves the program without it
    }
    // The dispatcher starts last among the pipeline objects, after every consumer above, with the
    // keep option's keepalive flag.
    serverManager_.start(config_.keepalive);
    heapTrimmer.start();
    // async_wait fires once. Any of the signals calls stop. When stop itself cancels the set, the
    // handler also runs with an aborted error code, and stop then returns at once because of the
    // stopped flag.
    signals.async_wait([this](const boost::system::error_code&, int) { stop(); });
}

void Application::stop() {
    // The guard makes the destructor's call harmless after a signal has already stopped
    // everything, and it also covers a start that never ran.
    if (stopped) {
        return;
    }
    stopped = true;
    // The filter and the dispatcher stop first, so no new frames reach the stats or the weather
    // store while those wind down.
    modesFilter.stop();
    serverManager_.stop();
    if (quorvexServer) {
        quorvexServer->stop();
    }
    heapTrimmer.stop();
    if (fatsvWriter) {
        fatsvWriter->stopTimer();
    }
    if (httpServer) {
        // Also cancels the outside requests in flight: a silent service never holds the stop.
        httpServer->stop();
    }
    // Stats stops before the worker so that the flights it queues are still carried out by
    // airInfo->stop below.
    if (stats_) {
        stats_->stop();  // every open flight goes to the database worker; "distances.json" written
    }
    if (airInfo) {
        airInfo->stop();  // carries out everything queued, the flights above included
    }
    // The database closes last, after the worker that writes to it has finished its queue.
    if (baseStationDb) {
        baseStationDb->close();
    }
    boost::system::error_code ignored;
    // Cancelling removes the pending signal wait, so the I/O context is no longer held by it.
    signals.cancel(ignored);
}

}  // namespace vantrel

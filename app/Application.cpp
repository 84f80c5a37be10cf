#include "app/Application.h"

#include "app/Logger.h"

#include <csignal>

namespace vantrel {

namespace {

// The endpoint's transport is not part of this build: the option is accepted, nothing is made.
void reportNotBuilt(const EndpointConfig& endpoint) {
    Logger::log(LOG_WARNING, endpoint.name + " is not supported by this build");
}

}  // namespace

Application::Application()
    : modesFilter(io),
      serverManager_(io, modesFilter, duplicateFilter, modesDecoder),
      signals(io, SIGINT, SIGTERM) {}

Application::~Application() {
    stop();
}

void Application::createInputsOutputs() {
    if (config_.quorvexPort != 0) {
        Logger::log(LOG_WARNING, "The Quorvex server is not supported by this build");
    }
    for (const EndpointConfig& endpoint : config_.endpoints) {
        if (endpoint.isOutput) {
            createOutput(endpoint);
        } else {
            createInput(endpoint);
        }
    }
}

void Application::createInput(const EndpointConfig& endpoint) {
    switch (endpoint.kind) {
        case EndpointKind::TcpListen:
        case EndpointKind::TcpConnect:
        case EndpointKind::Serial:
        case EndpointKind::UdpListen:
            reportNotBuilt(endpoint);
            break;
        default:
            break;
    }
}

void Application::createOutput(const EndpointConfig& endpoint) {
    switch (endpoint.kind) {
        case EndpointKind::TcpListen:
        case EndpointKind::TcpConnect:
        case EndpointKind::TcpConnectLogin:
        case EndpointKind::UdpConnect:
            reportNotBuilt(endpoint);
            break;
        default:
            break;
    }
}

void Application::createServices() {
    if (config_.webPort == 0) {
        return;
    }
    Logger::log(LOG_WARNING, "The web server is not supported by this build");
}

void Application::start() {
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
    // Positions are never refused for their distance from the receiver in this program.
    modesDecoder.setCheckReferenceDistance(false);
    serverManager_.start(config_.keepalive);
    signals.async_wait([this](const boost::system::error_code&, int) { stop(); });
}

void Application::stop() {
    if (stopped) {
        return;
    }
    stopped = true;
    modesFilter.stop();
    serverManager_.stop();
    boost::system::error_code ignored;
    signals.cancel(ignored);
}

}  // namespace vantrel

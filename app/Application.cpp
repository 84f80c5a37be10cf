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

Application::Application() : signals(io, SIGINT, SIGTERM) {}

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
    signals.async_wait([this](const boost::system::error_code&, int) { stop(); });
}

void Application::stop() {
    if (stopped) {
        return;
    }
    stopped = true;
    boost::system::error_code ignored;
    signals.cancel(ignored);
}

}  // namespace vantrel

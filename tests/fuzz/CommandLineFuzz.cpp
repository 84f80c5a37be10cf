// Fuzz target: Config::parseCommandLine on any argument list.
//
// Input layout: the arguments after the program name, separated by NUL bytes (at most 64).
//
// Checked: the parser answers (no exception leaves it); a command line it accepts holds only
// endpoints with a name, a port for every network endpoint, a host for every connection it opens,
// a device for every serial port and a format for every output, and only finite positions on the
// globe.
#include "FuzzCheck.h"
#include "app/Config.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace vantrel;

constexpr size_t maxArguments = 64;

void checkEndpoint(const EndpointConfig& endpoint) {
    FUZZ_CHECK(!endpoint.name.empty());
    if (endpoint.kind != EndpointKind::Serial) {
        FUZZ_CHECK(endpoint.port >= 1 && endpoint.port <= 65535);
    } else {
        FUZZ_CHECK(!endpoint.device.empty());
    }
    if (endpoint.kind == EndpointKind::TcpConnect || endpoint.kind == EndpointKind::UdpConnect ||
        endpoint.kind == EndpointKind::TcpConnectLogin) {
        FUZZ_CHECK(!endpoint.host.empty());
    }
    FUZZ_CHECK(endpoint.isOutput == (endpoint.format != MessageFormat::none));
}

bool onTheGlobe(float lat, float lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> arguments{"vantrel"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= text.size() && arguments.size() <= maxArguments;) {
        const size_t end = std::min(text.find('\0', start), text.size());
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    Config config;
    std::ostringstream usage;
    const ParseOutcome outcome =
        config.parseCommandLine(static_cast<int>(arguments.size()), argv.data(), usage);
    if (outcome == ParseOutcome::Run) {
        for (const EndpointConfig& endpoint : config.endpoints) {
            checkEndpoint(endpoint);
        }
        FUZZ_CHECK(!config.hasLocation || onTheGlobe(config.locationLat, config.locationLon));
        FUZZ_CHECK(!config.hasReferencePoint ||
                   onTheGlobe(config.referencePoint.lat, config.referencePoint.lon));
        for (const MapPoint& point : config.addPoints) {
            FUZZ_CHECK(onTheGlobe(point.lat, point.lon));
        }
    } else if (outcome == ParseOutcome::UsagePrinted) {
        FUZZ_CHECK(!usage.str().empty());
    }
    return 0;
}

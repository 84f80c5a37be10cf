// Config: every command-line setting after validation, with its default, and the input and output
// records (EndpointConfig) built from the endpoint options. The Application owns the one Config;
// parseCommandLine fills it once on the main thread before anything else is created, and it is
// only read afterwards (from any thread).
#pragma once

#include "core/MapPoint.h"
#include "core/MessageFormat.h"

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <string>
#include <vector>

namespace vantrel {

extern const char* const programVersion;

enum class EndpointKind : uint8_t {
    TcpListen = 0,        // inServer, inServerId, outServer
    TcpConnect = 1,       // inConnect, inConnectId, outConnect
    Serial = 2,           // inSerial
    UdpListen = 3,        // inServerUdp
    UdpConnect = 4,       // outConnectUdp
    TcpConnectLogin = 5,  // outConnectId
};

// One input or output, one per endpoint option value.
struct EndpointConfig {
    std::string name;  // made by describe(); names the input or output and prefixes its log lines
    bool isOutput = false;
    EndpointKind kind = EndpointKind::TcpListen;
    MessageFormat format = MessageFormat::none;  // outputs only; inputs detect their format
    std::string host;
    uint32_t port = 0;
    std::string loginText;  // sent first on every outConnectId connection
    std::string device;     // serial device
    uint32_t baudRate = 115200;
    uint32_t flowControl = 0;  // 0 none, 1 software, 2 hardware
    std::string id;            // input id tag
    bool hasId = false;
    bool mlat = false;  // the output takes only multilateration frames

    void describe();
    // The output type as the user writes it: "beast", "beastmlat", "msgmlat", "sbs30006"...
    std::string formatName() const;
};

// Thrown by an option parser after it has logged why the option was refused.
class ConfigException : public std::exception {};

// How the command line ended: run the program, or end it with the usage printed (exit status 0)
// or after an error was logged (exit status 1).
enum class ParseOutcome { Run, UsagePrinted, Error };

int exitStatus(ParseOutcome outcome);

// The output type written so (any letter case). Logs and throws ConfigException on an unknown
// type.
const FormatInfo& parseOutputType(const std::string& type);
// Splits at every ':'; empty fields are kept ("a::b" gives a, "", b; "" gives one empty field).
void splitFields(const std::string& text, std::vector<std::string>& fields);
// "lat:lon" or "lat:lon:label"; the label is left unchanged when there is none. Latitude and
// longitude are decimal degrees read whole, finite and within 90 and 180 either way; nothing is
// changed when the text is refused.
bool parsePoint(const std::string& text, std::string& label, float& lat, float& lon);
// Exactly "lat:lon", read as parsePoint reads them.
bool parseLatLon(const std::string& text, float& lat, float& lon);

class Config {
  public:
    std::vector<EndpointConfig> endpoints;       // in parse order: the order of creation
    std::vector<EndpointConfig> acarsEndpoints;  // no option fills it
    std::vector<MapPoint> addPoints;
    std::string silhouettesDir;
    std::string picturesDir;
    std::string dbFile;
    std::string flightRouteDbFile;
    bool localTime = false;
    uint32_t filterExpire = 20;
    uint32_t validAdsbCount = 6;
    uint32_t validAdsbSeconds = 60;
    uint32_t validModesCount = 0;
    uint32_t validModesSeconds = 5;
    bool rejectNoCountry = true;
    uint32_t quorvexPort = 0;
    std::string quorvexTable;
    std::string quorvexStation;
    uint32_t flightExpireTime = 3600;
    uint32_t webPort = 0;
    std::string webUser;
    std::string webPassword;
    bool metricUnits = false;
    bool disableWebLog = false;
    uint32_t filterDup = 0;
    bool logNoConsole = false;
    uint32_t logLevel = 4;
    std::string logFile;
    float locationLat = 0;
    float locationLon = 0;
    bool hasLocation = false;
    bool hasAddPoints = false;
    bool hasReferencePoint = false;
    MapPoint referencePoint;
    std::string googleApiKey;
    bool dbReadOnly = false;
    bool keepalive = false;

    // Reads the command line. The usage text goes to usageOut; every error is logged at ERROR.
    ParseOutcome parseCommandLine(int argc, const char* const argv[], std::ostream& usageOut);

    // One parser per endpoint option family: each appends its records or logs the first bad
    // value and throws ConfigException.
    void parseQuorvex(const std::string& value);
    void parseInConnect(const std::vector<std::string>& values);
    void parseInConnectId(const std::vector<std::string>& values);
    void parseInServer(const std::vector<std::string>& values);
    void parseInServerId(const std::vector<std::string>& values);
    void parseInSerial(const std::vector<std::string>& values);
    void parseInServerUdp(const std::vector<std::string>& values);
    void parseOutConnect(const std::vector<std::string>& values);
    void parseOutServer(const std::vector<std::string>& values);
    void parseOutConnectUdp(const std::vector<std::string>& values);
    void parseOutConnectId(const std::vector<std::string>& values);
    void parseAdditionalPoints(const std::vector<std::string>& values);
    void parseAcarsConnect(const std::vector<std::string>& values);

    // The web credentials "user:password" (from web-auth or VANTREL_WEB_AUTH).
    void parseWebAuth(const std::string& value);

  private:
    void addEndpoint(EndpointConfig endpoint);
};

}  // namespace vantrel

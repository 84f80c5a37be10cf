/*
 * Turns the command line into a Config. declareOptions lists the options for
 * Boost.Program_options, and numeric options pass through the BoundedNumber validate hook while
 * being stored. OptionReader then copies the plain settings and hands each endpoint option's list
 * to the matching Config::parse method. Those methods split colon-separated values with
 * splitFields, check ports, degrees, IDs and formats, and append EndpointConfig records through
 * addEndpoint, which names each one with describe. Any invalid value goes through refuse, which
 * logs it and throws ConfigException; parseCommandLine catches that and returns
 * ParseOutcome::Error, so parsing stops at the first bad value.
 */
#include "app/Config.h"

#include "core/Logger.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/program_options.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <ostream>
#include <system_error>

namespace vantrel {

// Printed in the usage text and the startup log line, and passed to the web statistics command as
// its version.
const char* const programVersion = "v.20210103";

namespace po = boost::program_options;

namespace {

// The ID length limit, in characters, that the inConnectId and inServerId checks compare against.
constexpr size_t maxIdLength = 8;

// An unsigned option value: digits only (an optional leading '+'), saturated to 32 bits. A
// negative or non-numeric text, or a value above Max, is refused as the option library refuses
// a value it cannot convert.
template <uint32_t Max>
struct BoundedNumber {
    // The converted number; it stays 0 until validate assigns a checked value.
    uint32_t value = 0;
};
using UnsignedNumber = BoundedNumber<std::numeric_limits<uint32_t>::max()>;
using WebPortNumber = BoundedNumber<65535>;

// Decimal digits from `from` to the end of the text (at least one), saturated to 32 bits, so that
// "4294967297" cannot wrap to 1.
bool readDigits(const std::string& text, size_t from, uint32_t& value) {
    // An empty tail is refused, so neither "" nor a lone "+" counts as a number.
    if (from >= text.size()) {
        return false;
    }
    uint64_t number = 0;
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        // number is at most UINT32_MAX before each step, so number * 10 + 9 fits in 64 bits. For
        // "4294967297", the last digit takes it to the cap 4294967295 instead of wrapping.
        number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(text[i] - '0'),
                                    std::numeric_limits<uint32_t>::max());
    }
    value = static_cast<uint32_t>(number);
    return true;
}

// A whole unsigned number: digits only, with an optional leading '+'.
bool readUnsignedText(const std::string& text, uint32_t& value) {
    // "+80" reads as 80, while "-5", " 80" and "80 " are refused.
    return readDigits(text, (!text.empty() && text[0] == '+') ? 1 : 0, value);
}

// Found by argument-dependent lookup when the option library converts a BoundedNumber value.
template <uint32_t Max>
void validate(boost::any& target, const std::vector<std::string>& tokens, BoundedNumber<Max>*, int) {
    // A repeated option is refused by check_first_occurrence, and get_single_string requires
    // exactly one token.
    po::validators::check_first_occurrence(target);
    const std::string& text = po::validators::get_single_string(tokens);
    uint32_t value = 0;
    // For WebPortNumber, "70000" is refused but "0" passes, which leaves webPort at 0 and the web
    // server off. For UnsignedNumber, a saturated value equals Max and so passes.
    if (!readUnsignedText(text, value) || value > Max) {
        throw po::invalid_option_value(text);
    }
    target = BoundedNumber<Max>{value};
}

// A port field: a whole number in 1..65535 (no blanks, no other characters).
bool readPort(const std::string& text, uint32_t& port) {
    uint32_t value = 0;
    // "0" and "65536" are refused and "+443" gives 443. On failure, port keeps its previous value.
    if (!readUnsignedText(text, value) || value < 1 || value > 65535) {
        return false;
    }
    port = value;
    return true;
}

// A latitude or longitude field: a decimal number, with or without an exponent and with an
// optional sign, read whole; it must be finite and at most `limit` degrees either way.
bool readDegrees(const std::string& text, double limit, float& degrees) {
    const char* first = text.data();
    const char* const last = first + text.size();
    // from_chars rejects a leading '+', so a single one is skipped. "+-5" keeps its '+' and fails,
    // and so does a lone "+".
    if (last - first > 1 && first[0] == '+' && first[1] != '-') {
        ++first;
    }
    double value = 0;
    // The general format reads both "36.2" and "3.62e1". end must reach the last character, so
    // "36.2x" fails. An "inf" or "nan" that from_chars accepts is caught by isfinite.
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(value) || std::fabs(value) > limit) {
        return false;
    }
    // The value is checked against the limit as a double before it is narrowed to float.
    degrees = static_cast<float>(value);
    return true;
}

// "lat:lon" fields 0 and 1 of a position option.
bool readPosition(const std::vector<std::string>& fields, float& lat, float& lon) {
    float readLat = 0;
    float readLon = 0;
    // fields must hold at least two entries; callers check the count first. The outputs are
    // written only after both fields pass, so "91:10" fails on latitude and leaves lat and lon as
    // they were.
    if (!readDegrees(fields[0], 90, readLat) || !readDegrees(fields[1], 180, readLon)) {
        return false;
    }
    lat = readLat;
    lon = readLon;
    return true;
}

[[noreturn]] void refuse(const std::string& text) {
    // The message is logged before ConfigException unwinds to parseCommandLine, which turns it
    // into ParseOutcome::Error.
    logError(text);
    throw ConfigException();
}

std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    splitFields(text, fields);
    return fields;
}

void removeTrailingSlash(std::string& directory) {
    // Only one trailing slash is removed: "/pics//" becomes "/pics/", and a lone "/" is kept.
    if (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
}

std::string idTooLongText(const std::string& option) {
    return "ID length for " + option + " must not exceed  " + std::to_string(maxIdLength) + " charachters";
}

// inServer and inServerUdp: the whole value is the port (reading stops at the first non-digit).
EndpointConfig listeningInput(const std::string& value, EndpointKind kind, const std::string& errorText) {
    EndpointConfig endpoint;
    endpoint.kind = kind;
    if (!readPort(value, endpoint.port)) {
        refuse(errorText + value);
    }
    return endpoint;
}

// outConnect and outConnectUdp: "type:host:port"; fatsv is refused (it exists on outServer only).
EndpointConfig parseTypeHostPort(const std::string& value, EndpointKind kind, const std::string& option) {
    const std::vector<std::string> fields = fieldsOf(value);
    // The value needs exactly three fields and a non-empty host, as in "sbs:host:30003". A host
    // containing ':' splits into more fields and is refused.
    if (fields.size() != 3 || fields[1].empty()) {
        refuse("Incorrect " + option + " options " + value);
    }
    EndpointConfig endpoint;
    endpoint.isOutput = true;
    endpoint.kind = kind;
    endpoint.host = fields[1];
    if (!readPort(fields[2], endpoint.port)) {
        refuse("Incorrect " + option + " port number " + fields[2]);
    }
    // An unknown type never returns, because parseOutputType refuses it. A serverOnly type is
    // accepted only by parseOutServer.
    const FormatInfo& type = parseOutputType(fields[0]);
    if (type.serverOnly) {
        refuse("Incorrect outConnect protocol type " + fields[0]);
    }
    endpoint.format = type.format;
    // The mlat flag comes from the chosen type, so describe and findOutputType later recover the
    // same option text from the format and mlat pair.
    endpoint.mlat = type.mlatOnly;
    return endpoint;
}

void declareOptions(po::options_description& options) {
    using Texts = std::vector<std::string>;
    // Each help text lists the output types that its own option accepts.
    const std::string outConnectText =
        "Output connector. Format: type:host:port\nTypes:\t " + outputTypeList(outConnectOption);
    const std::string outConnectUdpText =
        "Output udp connector. Format: type:host:port\nTypes:\t " + outputTypeList(outConnectUdpOption);
    const std::string outServerText =
        "Output server. Format: type:port\nTypes:\t " + outputTypeList(outServerOption);
    // clang-format off
    options.add_options()
        ("help,h", "This help message")
        ("inConnect", po::value<Texts>()->multitoken(), "Input connector. Format: host:port")
        ("inConnectId", po::value<Texts>()->multitoken(), "Input connector with ID. Format: host:port:id")
        ("inServer", po::value<Texts>()->multitoken(), "Input server. Format: port")
        ("inServerId", po::value<Texts>()->multitoken(), "Input server with Id. Format: port:id")
        ("inServerUdp", po::value<Texts>()->multitoken(), "Input udp server. Format: port")
        ("inSerial", po::value<Texts>()->multitoken(),
         "Input serial. Format: port[:speed[:flow_control]]\nFlowControl:\t none,software,hardware")
        ("outConnect", po::value<Texts>()->multitoken(), outConnectText.c_str())
        ("outConnectId", po::value<Texts>()->multitoken(),
         "Output connector with Id.\nFormat: host:port:name[:lat:lon:TEXT:freq]")
        ("outConnectUdp", po::value<Texts>()->multitoken(), outConnectUdpText.c_str())
        ("outServer", po::value<Texts>()->multitoken(), outServerText.c_str())
        ("quorvex", po::value<std::string>(), "Enable Quorvex server. Format port:tablename:stationid")
        ("web", po::value<WebPortNumber>(), "Enable Web Server on port (default: off)")
        ("google-key", po::value<std::string>(), "Google Maps key")
        ("web-auth", po::value<std::string>(),
         "Enable web auth username:password (default: off)\n"
         "or VANTREL_WEB_AUTH=username:password in the environment (not shown in the process list)")
        ("disable-web-log", "Disable Web Log (default: off, the log is shown)")
        ("silhouettes", po::value<std::string>(), "Set Silhouettes directory")
        ("pictures", po::value<std::string>(), "Set Aircraft Pictures directory")
        ("db", po::value<std::string>(), "Set DB Filename")
        ("dbro", po::value<std::string>(), "Set DB filename for read-only using")
        ("keep", "Enable Beast output keepalive message (default: off)")
        ("frdb", po::value<std::string>(), "Set FlightRoute DB Filename")
        ("location", po::value<std::string>(), "Receiver location Lat:Lon\nExample: --location 36.2:-115.3")
        ("add-reference-point", po::value<std::string>(),
         "Add a new reference point for calculating distance and azimuth on the map\n"
         "Example: --add-reference-point 38.5:-114.6:[Label]")
        ("add-points", po::value<Texts>()->multitoken(),
         "Add an additional point (one or more) with coordinates on the map\n"
         "Example: --add-points 36.2:-115.3:[Label1] [38.5:-112.6:[Label2]] ...")
        ("localtime", "Set a Local time in output messages in MSG format (default: UTC)")
        ("filter-expire", po::value<UnsignedNumber>(), "Filter expire time, sec (default: 20)")
        ("valid-adsb", po::value<std::string>(),
         "Set parameters of validation for ADS-B messages: msgs/seconds\n"
         "Example: --valid-adsb 1:2 (default 6:60, max 10:60)")
        ("valid-modes", po::value<std::string>(),
         "Set parameters of validation for Mode S messages: msgs/seconds\n"
         "If count set to 0, then such messages are accepted only from aircraft already tracked\n"
         "Example: --valid-modes 10:4 (default 0:5, max 100:30)")
        ("filter-nocountry", "Allow messages with unassigned ICAO24 addresses (default: off)")
        ("filter-dup", po::value<UnsignedNumber>(), "Enable Duplicate filter (default: off)")
        ("flight-expire-time", po::value<UnsignedNumber>(), "Flight expire time, seconds (default: 3600)")
        ("log-noconsole", "Disable logging to console (default: off, the log goes to the console)")
        ("log-file", po::value<std::string>(), "Enable logging to file (default: off)")
        ("log-level", po::value<UnsignedNumber>(),
         "Set logging level 0..5 (default: 4)\n0 disabled, 1 error, 2 warning, 3 notice, 4 info\n5 debug\n")
        ("metric", "Switch to metric system of distance measurement (default: imperial)");
    // clang-format on
}

// One number of valid-adsb or valid-modes ("count" or "time"): a whole number with an optional
// sign. A field that is no number makes the whole value invalid; a negative number is refused as
// such.
void readRateNumber(const std::string& field, const std::string& option, const char* what, uint32_t& number) {
    // "-0" passes as 0, "-3" is refused as negative, and "x3" or "" is refused as invalid.
    const bool negative = !field.empty() && field[0] == '-';
    const bool hasSign = negative || (!field.empty() && field[0] == '+');
    if (!readDigits(field, hasSign ? 1 : 0, number)) {
        refuse("invalid --" + option + " parameters");
    }
    if (negative && number != 0) {
        refuse("--" + option + " " + what + " cannot be negative");
    }
}

// Reads "count:seconds" of valid-adsb or valid-modes into the two numbers (stored before the
// caller checks their bounds).
void readRate(const std::string& value, const std::string& option, uint32_t& count, uint32_t& seconds) {
    const std::vector<std::string> fields = fieldsOf(value);
    // "6:60" gives count 6 and 60 seconds, while "6" or "6:60:1" is refused.
    if (fields.size() != 2) {
        refuse("invalid --" + option + " parameters");
    }
    readRateNumber(fields[0], option, "count", count);
    readRateNumber(fields[1], option, "time", seconds);
}

// The text of an option library error. The library fills its message template by replacing each
// placeholder ("%option%", "%value%"...) until none is left, which never ends when what the user
// typed holds a placeholder itself ("--%option%"). Here each placeholder of the template is
// replaced once, in one pass, so the user's text is copied and never read as a placeholder.
class OptionErrorText : public po::error_with_option_name {
  public:
    explicit OptionErrorText(const po::error_with_option_name& error) : po::error_with_option_name(error) {}

  protected:
    void substitute_placeholders(const std::string& errorTemplate) const override {
        // The method is const, so it works on a copy of the substitutions and adds the option name
        // and prefix to that copy.
        std::map<std::string, std::string> substitutions(m_substitutions);
        substitutions["canonical_option"] = get_canonical_option_name();
        substitutions["prefix"] = get_canonical_option_prefix();
        // A parameter without a value takes its template part out (the library's own texts).
        std::string text = errorTemplate;
        // A default applies only to a parameter whose value is empty, and it is applied to the
        // template text before any user value is inserted.
        for (const auto& [parameter, fromTo] : m_substitution_defaults) {
            if (substitutions[parameter].empty()) {
                boost::algorithm::replace_all(text, fromTo.first, fromTo.second);
            }
        }
        m_message.clear();
        size_t at = 0;
        // The loop scans left to right. Each pair of '%' signs encloses a candidate name, and the
        // text between pairs is copied unchanged.
        while (at < text.size()) {
            const size_t open = text.find('%', at);
            const size_t close = open == std::string::npos ? open : text.find('%', open + 1);
            if (close == std::string::npos) {
                m_message.append(text, at);
                break;
            }
            m_message.append(text, at, open - at);
            const auto found = substitutions.find(text.substr(open + 1, close - open - 1));
            // When the enclosed text is not a known name, only the opening '%' is copied and the
            // scan resumes right after it. In "5% of %value%", " of " is unknown, so the next pair
            // tried starts at the second '%'.
            if (found == substitutions.end()) {
                m_message.push_back('%');
                at = open + 1;
            } else {
                m_message.append(found->second);
                // The scan resumes after the closing '%', so an inserted value such as
                // "--%option%" is never scanned again.
                at = close + 1;
            }
        }
    }
};

class OptionReader {
  public:
    OptionReader(Config& config, const po::variables_map& values) : config(config), values(values) {}

    // Settings are read before endpoints. A value that fails stops the reading here, and later
    // options are not read.
    void readSettings() {
        readNumber("log-level", config.logLevel);
        readSwitch("log-noconsole", config.logNoConsole, true);
        readText("log-file", config.logFile);
        readSwitch("localtime", config.localTime, true);
        readSwitch("filter-nocountry", config.rejectNoCountry, false);
        readSwitch("disable-web-log", config.disableWebLog, true);
        readNumber("filter-expire", config.filterExpire);
        readValidAdsb();
        readValidModes();
        readNumber("filter-dup", config.filterDup);
        readFlightExpireTime();
        // The validate hook has already limited this to 0..65535; 0 leaves the web server off.
        if (values.count("web")) {
            config.webPort = values["web"].as<WebPortNumber>().value;
        }
        readText("google-key", config.googleApiKey);
        readDirectory("silhouettes", config.silhouettesDir);
        readDirectory("pictures", config.picturesDir);
        // parseCommandLine refuses db together with dbro, so at most one of these two reads sets
        // dbFile.
        if (readText("db", config.dbFile)) {
            config.dbReadOnly = false;
        }
        readSwitch("keep", config.keepalive, true);
        if (readText("dbro", config.dbFile)) {
            config.dbReadOnly = true;
        }
        readText("frdb", config.flightRouteDbFile);
        readReferencePoint();
        readWebAuth();
        readSwitch("metric", config.metricUnits, true);
        readLocation();
    }

    void readEndpoints() {
        // The parse order below fixes the order of config.endpoints, and so the order in which
        // Application builds the inputs and outputs.
        if (values.count("quorvex")) {
            config.parseQuorvex(values["quorvex"].as<std::string>());
        }
        config.parseInConnect(list("inConnect"));
        config.parseInConnectId(list("inConnectId"));
        config.parseInServer(list("inServer"));
        config.parseInServerId(list("inServerId"));
        config.parseInSerial(list("inSerial"));
        config.parseInServerUdp(list("inServerUdp"));
        config.parseOutConnect(list("outConnect"));
        config.parseOutServer(list("outServer"));
        config.parseOutConnectUdp(list("outConnectUdp"));
        config.parseOutConnectId(list("outConnectId"));
        config.parseAdditionalPoints(list("add-points"));
    }

  private:
    // Presence alone sets the field: filter-nocountry sets rejectNoCountry to false, and the other
    // switches set theirs to true. An absent switch keeps the Config default.
    void readSwitch(const char* name, bool& field, bool valueWhenGiven) {
        if (values.count(name)) {
            field = valueWhenGiven;
        }
    }

    bool readText(const char* name, std::string& field) {
        if (!values.count(name)) {
            return false;
        }
        field = values[name].as<std::string>();
        return true;
    }

    // The option library has already converted the text through BoundedNumber, so only a stored
    // value is copied.
    void readNumber(const char* name, uint32_t& field) {
        if (values.count(name)) {
            field = values[name].as<UnsignedNumber>().value;
        }
    }

    void readDirectory(const char* name, std::string& field) {
        if (readText(name, field)) {
            removeTrailingSlash(field);
        }
    }

    std::vector<std::string> list(const char* name) {
        // An absent option gives an empty list, so the parse method's loop does nothing.
        return values.count(name) ? values[name].as<std::vector<std::string>>() : std::vector<std::string>();
    }

    void readValidAdsb() {
        std::string value;
        if (!readText("valid-adsb", value)) {
            return;
        }
        readRate(value, "valid-adsb", config.validAdsbCount, config.validAdsbSeconds);
        // For valid-adsb, the count must be 1..10 and the time 1..60 seconds: "1:2" passes, while
        // "0:5" and "11:60" are refused.
        if (config.validAdsbCount == 0) {
            refuse("--valid-adsb count cannot be less then one");
        }
        if (config.validAdsbCount > 10) {
            refuse("--valid-adsb count exceeds maximum (max. 10)");
        }
        if (config.validAdsbSeconds == 0) {
            refuse("--valid-adsb time cannot be less then one sec");
        }
        if (config.validAdsbSeconds > 60) {
            refuse("--valid-adsb time exceeds maximum (max. 60)");
        }
    }

    void readValidModes() {
        std::string value;
        if (!readText("valid-modes", value)) {
            return;
        }
        readRate(value, "valid-modes", config.validModesCount, config.validModesSeconds);
        // For valid-modes, a count of 0 is allowed, unlike ADS-B; the time must be 1..30 seconds.
        if (config.validModesCount > 100) {
            refuse("--valid-modes count exceeds maximum (max. 100)");
        }
        if (config.validModesSeconds == 0) {
            refuse("--valid-modes time cannot be less then one sec");
        }
        if (config.validModesSeconds > 30) {
            refuse("--valid-modes time exceeds maximum (max. 30)");
        }
    }

    void readFlightExpireTime() {
        readNumber("flight-expire-time", config.flightExpireTime);
        // The clamp runs whether or not the option was given: 30 becomes 60, and 20000 becomes
        // 10800.
        config.flightExpireTime = std::clamp<uint32_t>(config.flightExpireTime, 60, 10800);
    }

    void readReferencePoint() {
        std::string value;
        if (!readText("add-reference-point", value)) {
            return;
        }
        MapPoint point;
        // The label stays empty when the value has only two fields, as in "38.5:-114.6".
        if (!parsePoint(value, point.label, point.lat, point.lon)) {
            refuse("Can't parse --add-reference-point parameters");
        }
        config.referencePoint = point;
        config.hasReferencePoint = true;
    }

    // The credentials come from the option or, when it is absent, from VANTREL_WEB_AUTH, so that
    // they need not show in the process list.
    void readWebAuth() {
        std::string value;
        // The option takes precedence. The environment variable is read only when the option is
        // absent, and it is checked by the same parseWebAuth.
        if (readText("web-auth", value)) {
            config.parseWebAuth(value);
        } else if (const char* fromEnvironment = std::getenv("VANTREL_WEB_AUTH")) {
            config.parseWebAuth(fromEnvironment);
        }
    }

    void readLocation() {
        std::string value;
        if (!readText("location", value)) {
            return;
        }
        // parseLatLon needs exactly two fields, so a label after the longitude is refused here.
        if (!parseLatLon(value, config.locationLat, config.locationLon)) {
            refuse("Can't parse --location parameters");
        }
        config.hasLocation = true;
        Logger::log(LOG_INFO, "The Magnetic Declination was calculated");
    }

    Config& config;
    const po::variables_map& values;
};

// The login text as a log line shows it: CR and LF written as "\r" and "\n".
std::string printableLogin(const std::string& text) {
    std::string out;
    // The reserve leaves room for about one escaped CR or LF per four characters.
    out.reserve(text.size() + text.size() / 4);
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int exitStatus(ParseOutcome outcome) {
    // Only Error gives status 1; printed usage and a normal run both give 0.
    return outcome == ParseOutcome::Error ? 1 : 0;
}

void splitFields(const std::string& text, std::vector<std::string>& fields) {
    // Every ':' ends a field, with no escaping. "" gives one empty field, "a::b" gives "a", "" and
    // "b", and a trailing ':' adds a final empty field.
    fields.clear();
    std::string field;
    for (char c : text) {
        if (c == ':') {
            fields.push_back(field);
            field.clear();
        } else {
            field.push_back(c);
        }
    }
    fields.push_back(field);
}

bool parseLatLon(const std::string& text, float& lat, float& lon) {
    const std::vector<std::string> fields = fieldsOf(text);
    // A third field, even an empty one from a trailing ':', makes the position invalid.
    return fields.size() == 2 && readPosition(fields, lat, lon);
}

bool parsePoint(const std::string& text, std::string& label, float& lat, float& lon) {
    const std::vector<std::string> fields = fieldsOf(text);
    // "36.2:-115.3:" has three fields and sets an empty label; with two fields, the label keeps
    // the caller's value.
    if ((fields.size() != 2 && fields.size() != 3) || !readPosition(fields, lat, lon)) {
        return false;
    }
    if (fields.size() == 3) {
        label = fields[2];
    }
    return true;
}

const FormatInfo& parseOutputType(const std::string& type) {
    // This never returns without a match: an unknown type is refused.
    const FormatInfo* found = findOutputType(type);
    if (found == nullptr) {
        refuse("Incorrect message type " + type);
    }
    return *found;
}

std::string EndpointConfig::formatName() const {
    const FormatInfo* type = findOutputType(format, mlat);
    // The option text of the type that matches both format and mlat is preferred; otherwise the
    // plain format name is used.
    return type != nullptr ? type->optionText : vantrel::formatName(format);
}

void EndpointConfig::describe() {
    // The name built here is what Application gives each input and output, and what the
    // file-handle budget uses for a listening input or output.
    const std::string portText = std::to_string(port);
    if (!isOutput) {
        switch (kind) {
            case EndpointKind::TcpListen:
                // inServerId "30005:ab" is named "inServer(30005:ab)", and plain inServer 30005 is
                // named "inServer(30005)".
                name = "inServer(" + portText + (hasId ? ":" + id : "") + ")";
                return;
            case EndpointKind::TcpConnect:
                name = hasId ? "inConnectId(" + host + ":" + portText + ":" + id + ")"
                             : "inConnect(" + host + ":" + portText + ")";
                return;
            case EndpointKind::Serial:
                name = "inSerial(" + device + ":" + std::to_string(baudRate) + ")";
                return;
            case EndpointKind::UdpListen:
                name = "inServerUdp(" + portText + ")";
                return;
            default:
                return;
        }
    }
    switch (kind) {
        case EndpointKind::TcpListen:
            name = "outServer(" + formatName() + ":" + portText + ")";
            return;
        case EndpointKind::TcpConnect:
            name = "outConnect(" + formatName() + ":" + host + ":" + portText + ")";
            return;
        case EndpointKind::UdpConnect:
            name = "outConnectUdp(" + formatName() + ":" + host + ":" + portText + ")";
            return;
        case EndpointKind::TcpConnectLogin:
            // For "h:5000:abc", loginText is "#abc\r\n", and the name shows it as
            // "outConnectId(#abc\r\n:h:5000)" with the escapes written out.
            name = "outConnectId(" + printableLogin(loginText) + ":" + host + ":" + portText + ")";
            return;
        default:
            return;
    }
}

ParseOutcome Config::parseCommandLine(int argc, const char* const argv[], std::ostream& usageOut) {
    po::options_description options("Program options");
    declareOptions(options);
    po::variables_map values;
    try {
        // No positional arguments, and no abbreviated option names.
        const po::positional_options_description none;
        // With guessing turned off, an abbreviation such as "--we" is not taken as "--web".
        const int style = po::command_line_style::default_style & ~po::command_line_style::allow_guessing;
        po::store(po::command_line_parser(argc, argv).options(options).positional(none).style(style).run(),
                  values);
    } catch (const po::error_with_option_name& error) {
        logError(std::string("Parse command line ") + OptionErrorText(error).what());
        return ParseOutcome::Error;
    } catch (const po::error& error) {
        logError(std::string("Parse command line ") + error.what());
        return ParseOutcome::Error;
    }
    // Giving both options is refused before any setting is read.
    if (values.count("db") && values.count("dbro")) {
        logError("Parse command line db and dbro is mutually exclusie");
        return ParseOutcome::Error;
    }
    // Running with no arguments at all prints the usage, just as --help does, and exitStatus gives
    // it status 0.
    if (values.count("help") || argc <= 1) {
        usageOut << "Vantrel " << programVersion << "\n" << options << "\n";
        return ParseOutcome::UsagePrinted;
    }
    Logger::log(LOG_INFO, std::string("Vantrel ") + programVersion);
    try {
        OptionReader reader(*this, values);
        reader.readSettings();
        reader.readEndpoints();
    } catch (const ConfigException&) {
        return ParseOutcome::Error;
    }
    hasAddPoints = true;
    return ParseOutcome::Run;
}

void Config::parseWebAuth(const std::string& value) {
    const std::vector<std::string> fields = fieldsOf(value);
    // "admin:secret" is accepted. "admin", "admin:" and a password containing ':' are all refused.
    if (fields.size() != 2 || fields[0].empty() || fields[1].empty()) {
        refuse("Invalid --web-auth option format");
    }
    webUser = fields[0];
    webPassword = fields[1];
}

void Config::parseQuorvex(const std::string& value) {
    const std::vector<std::string> fields = fieldsOf(value);
    // The value has the form port:table:station. A nonzero quorvexPort is what makes Application
    // build the weather server.
    if (fields.size() != 3) {
        refuse("Incorrenct quorvex options " + value);
    }
    if (!readPort(fields[0], quorvexPort)) {
        refuse("Incorrenct quorvex port " + fields[0]);
    }
    quorvexTable = fields[1];
    quorvexStation = fields[2];
}

void Config::parseInConnect(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        // The value is host:port with a non-empty host; a value of "host" alone or "host:1:2" is
        // refused.
        if (fields.size() != 2 || fields[0].empty()) {
            refuse("Incorrect inConnect options " + value);
        }
        EndpointConfig endpoint;
        endpoint.kind = EndpointKind::TcpConnect;
        endpoint.host = fields[0];
        if (!readPort(fields[1], endpoint.port)) {
            refuse("Incorrect inConnect port number " + fields[1]);
        }
        addEndpoint(endpoint);
    }
}

void Config::parseInConnectId(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        if (fields.size() != 3 || fields[0].empty()) {
            refuse("Incorrect inConnectId options " + value);
        }
        EndpointConfig endpoint;
        endpoint.kind = EndpointKind::TcpConnect;
        endpoint.host = fields[0];
        if (!readPort(fields[1], endpoint.port)) {
            refuse("Incorrect inConnectId port number " + fields[1]);
        }
        // An ID up to eight characters is accepted; "abcdefghi" is refused.
        if (fields[2].size() > maxIdLength) {
            refuse(idTooLongText("inConnectId"));
        }
        endpoint.id = fields[2];
        endpoint.hasId = true;
        addEndpoint(endpoint);
    }
}

void Config::parseInServer(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        addEndpoint(listeningInput(value, EndpointKind::TcpListen, "Incorrect inServer "));
    }
}

void Config::parseInServerId(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        EndpointConfig endpoint;
        endpoint.kind = EndpointKind::TcpListen;
        // The value needs exactly two fields with a valid port first, as in "30005:ab".
        if (fields.size() != 2 || !readPort(fields[0], endpoint.port)) {
            refuse("Incorrect inServerId " + value);
        }
        if (fields[1].size() > maxIdLength) {
            logError(idTooLongText("inServerId"));
        }
        endpoint.id = fields[1];
        endpoint.hasId = true;
        addEndpoint(endpoint);
    }
}

void Config::parseInSerial(const std::vector<std::string>& values) {
    // The position of a name in this table is the stored flowControl number that serialFlowControl
    // reads back.
    static const char* const flowControls[] = {"none", "software", "hardware"};
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        // splitFields always returns at least one field, so fields[0] exists even for an empty
        // value.
        if (fields[0].empty()) {
            refuse("Incorrect inSerial options " + value);
        }
        EndpointConfig endpoint;
        endpoint.kind = EndpointKind::Serial;
        endpoint.device = fields[0];
        // The baud rate, when given, must be a whole number above zero. Without it, the record
        // keeps its default.
        if (fields.size() > 1 &&
            (!readUnsignedText(fields[1], endpoint.baudRate) || endpoint.baudRate == 0)) {
            refuse("Incorrect inSerial buadRate " + fields[1]);
        }
        if (fields.size() > 2) {
            // The flow control name is matched without regard to case, so "Hardware" stores 2.
            const std::string flow = boost::algorithm::to_lower_copy(fields[2]);
            auto found = std::find(std::begin(flowControls), std::end(flowControls), flow);
            if (found == std::end(flowControls)) {
                refuse("Incorrect inSerial flowControl option " + fields[2]);
            }
            endpoint.flowControl = static_cast<uint32_t>(found - std::begin(flowControls));
        }
        // The check for extra fields comes last, so an error in the speed or flow field is
        // reported before a surplus field is.
        if (fields.size() > 3) {
            refuse("Incorrect inSerial options " + value);
        }
        addEndpoint(endpoint);
    }
}

void Config::parseInServerUdp(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        addEndpoint(listeningInput(value, EndpointKind::UdpListen, "Incorrect inListenUdp option "));
    }
}

void Config::parseOutServer(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        // The value has the form type:port, and any known type is allowed here, server-only ones
        // included.
        if (fields.size() != 2) {
            refuse("Incorrect outServer options " + value);
        }
        EndpointConfig endpoint;
        endpoint.isOutput = true;
        endpoint.kind = EndpointKind::TcpListen;
        if (!readPort(fields[1], endpoint.port)) {
            refuse("Incorrect outServer port number " + fields[1]);
        }
        const FormatInfo& type = parseOutputType(fields[0]);
        endpoint.format = type.format;
        endpoint.mlat = type.mlatOnly;
        addEndpoint(endpoint);
    }
}

void Config::parseOutConnect(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        addEndpoint(parseTypeHostPort(value, EndpointKind::TcpConnect, "outConnect"));
    }
}

void Config::parseOutConnectUdp(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        addEndpoint(parseTypeHostPort(value, EndpointKind::UdpConnect, "outConnectUdp"));
    }
}

void Config::parseOutConnectId(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        // At least host, port and one login field are required. Every field from the third on
        // becomes a login line.
        if (fields.size() < 3 || fields[0].empty()) {
            refuse("Incorrect outConnect options " + value);
        }
        EndpointConfig endpoint;
        endpoint.isOutput = true;
        endpoint.kind = EndpointKind::TcpConnectLogin;
        endpoint.format = MessageFormat::avr;
        endpoint.host = fields[0];
        if (!readPort(fields[1], endpoint.port)) {
            refuse("Incorrect outConnect port number " + fields[1]);
        }
        for (size_t i = 2; i < fields.size(); ++i) {
            // "h:5000:name:1:2" gives the login text "#name\r\n#1\r\n#2\r\n".
            endpoint.loginText += "#" + fields[i] + "\r\n";
        }
        addEndpoint(endpoint);
    }
}

void Config::parseAdditionalPoints(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        MapPoint point;
        // Each point needs a valid lat:lon and may carry a label as its third field.
        if (!parsePoint(value, point.label, point.lat, point.lon)) {
            refuse("Unable to parse additional point location: " + value);
        }
        addPoints.push_back(point);
    }
}

void Config::parseAcarsConnect(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
        const std::vector<std::string> fields = fieldsOf(value);
        if (fields.size() != 2 || fields[0].empty()) {
            refuse("Incorrect acarsConnect option " + value);
        }
        EndpointConfig endpoint;
        endpoint.kind = EndpointKind::TcpConnect;
        endpoint.host = fields[0];
        if (!readPort(fields[1], endpoint.port)) {
            refuse("Incorrect acarsConnect port number " + fields[1]);
        }
        acarsEndpoints.push_back(endpoint);
    }
}

void Config::addEndpoint(EndpointConfig endpoint) {
    // describe runs before the record is stored, so every stored endpoint already has its name.
    endpoint.describe();
    endpoints.push_back(std::move(endpoint));
}

}  // namespace vantrel

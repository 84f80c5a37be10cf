/*
 * Tests the command-line parsing of Config. A table of option cases runs through parseCommandLine
 * with the log captured. Each row checks the outcome and its exit status, the single ERROR line
 * expected, whether usage was printed and the endpoint names in order; rows that run may also
 * check fields through an optional check. Further tests compare the usage text with expected
 * entries and an 80-column limit, take web credentials from the environment, and call
 * parseAcarsConnect, splitFields, parsePoint and parseLatLon directly.
 */
#include "app/Config.h"

#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// What one parse left behind: the outcome, the ERROR lines logged during it, and whatever was
// written to the usage stream.
struct ParseResult {
    ParseOutcome outcome;
    std::vector<std::string> errors;
    std::string usage;
};

// Builds argv as main would receive it, with a program name first and then the arguments. The
// pointers stay valid because arguments outlives the call.
ParseResult parse(Config& config, const std::vector<std::string>& arguments) {
    std::vector<const char*> argv{"vantrel"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    // The capture starts just before the parse, so only lines logged by this parse are collected.
    test::LogCapture log;
    std::ostringstream usage;
    ParseResult result;
    result.outcome = config.parseCommandLine(static_cast<int>(argv.size()), argv.data(), usage);
    // Only ERROR lines are kept; the version line logged on success is left out, so a clean run
    // gives an empty list.
    result.errors = log.texts(LOG_ERROR);
    result.usage = usage.str();
    return result;
}

// Joins with single spaces for the trace text: {"--web", "80"} gives "--web 80", and an empty list
// gives "".
std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        out += (out.empty() ? "" : " ") + text;
    }
    return out;
}

// Short names for the outcomes, which keep the table rows compact.
constexpr ParseOutcome Runs = ParseOutcome::Run;
constexpr ParseOutcome Usage = ParseOutcome::UsagePrinted;
constexpr ParseOutcome Fails = ParseOutcome::Error;

// One table row. It holds the arguments after the program name, the expected outcome and exit
// status, the endpoint names in order (empty when none are made or the parse fails), and a check
// that runs only when the row expects Runs.
struct OptionCase {
    std::vector<std::string> arguments;
    std::string error;  // the one ERROR line expected, or "" for none
    ParseOutcome outcome;
    int exitStatus;
    std::vector<std::string> endpointNames;
    std::function<void(const Config&)> check;
};

// Each row starts from a fresh Config. Help wins over bad values after it: the second row carries
// an invalid --valid-adsb and port 0, yet it only prints usage and logs no error.
const std::vector<OptionCase> optionCases = {
    // Usage, and library errors.
    {{}, "", Usage, 0, {}, nullptr},
    {{"-h", "--valid-adsb", "99:99", "--inServer", "0"}, "", Usage, 0, {}, nullptr},
    {{"--acarsConnect", "host:1"},
     "Parse command line unrecognised option '--acarsConnect'",
     Fails,
     1,
     {},
     nullptr},
    {{"--inServ", "30004"}, "Parse command line unrecognised option '--inServ'", Fails, 1, {}, nullptr},
    // What the user typed is copied into the error text as it is, even when it looks like one of
    // the text's own placeholders (which once made the parser loop for ever).
    {{"--%option%"}, "Parse command line unrecognised option '--%option%'", Fails, 1, {}, nullptr},
    {{"--web=%value%"},
     "Parse command line the argument ('%value%') for option '--web' is invalid",
     Fails,
     1,
     {},
     nullptr},
    {{"---%original_token%"},
     "Parse command line unrecognised option '---%original_token%'",
     Fails,
     1,
     {},
     nullptr},
    {{"--web", "abc"},
     "Parse command line the argument ('abc') for option '--web' is invalid",
     Fails,
     1,
     {},
     nullptr},
    {{"--web=-1"},
     "Parse command line the argument ('-1') for option '--web' is invalid",
     Fails,
     1,
     {},
     nullptr},
    {{"--web", "65536"},
     "Parse command line the argument ('65536') for option '--web' is invalid",
     Fails,
     1,
     {},
     nullptr},
    {{"--filter-expire=-1"},
     "Parse command line the argument ('-1') for option '--filter-expire' is invalid",
     Fails,
     1,
     {},
     nullptr},
    {{"--web", "80", "--web", "81"},
     "Parse command line option '--web' cannot be specified more than once",
     Fails,
     1,
     {},
     nullptr},
    {{"--web", "80", "stray"},
     "Parse command line too many positional options have been specified on the command line",
     Fails,
     1,
     {},
     nullptr},
    {{"--db", "a.sqb", "--dbro", "b.sqb"},
     "Parse command line db and dbro is mutually exclusie",
     Fails,
     1,
     {},
     nullptr},

    // Defaults and single-valued settings.
    {{"--keep"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // --keep alone leaves every other setting at its default, and this row pins each default
         // down.
         EXPECT_TRUE(c.keepalive);
         EXPECT_EQ(c.filterExpire, 20u);
         EXPECT_EQ(c.validAdsbCount, 6u);
         EXPECT_EQ(c.validAdsbSeconds, 60u);
         EXPECT_EQ(c.validModesCount, 0u);
         EXPECT_EQ(c.validModesSeconds, 5u);
         EXPECT_TRUE(c.rejectNoCountry);
         EXPECT_EQ(c.flightExpireTime, 3600u);
         EXPECT_EQ(c.webPort, 0u);
         EXPECT_EQ(c.logLevel, 4u);
         EXPECT_FALSE(c.logNoConsole);
         EXPECT_FALSE(c.hasLocation);
         EXPECT_TRUE(c.hasAddPoints);
         EXPECT_TRUE(c.endpoints.empty());
     }},
    {{"--web", "65535", "--filter-expire", "4294967297", "--filter-dup", "2", "--log-level", "9"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         EXPECT_EQ(c.webPort, 65535u);
         // 4294967297 is 2^32 + 1. filter-expire does not refuse it but holds it at 4294967295,
         // the largest 32-bit value.
         EXPECT_EQ(c.filterExpire, 4294967295u);
         EXPECT_EQ(c.filterDup, 2u);
         EXPECT_EQ(c.logLevel, 9u);
     }},
    {{"--log-noconsole", "--log-file", "v.log", "--localtime", "--filter-nocountry", "--disable-web-log",
      "--metric", "--google-key", "K", "--frdb", "r.sqb", "--dbro", "b.sqb"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // Several switches in one row. --dbro sets the file and also marks it read-only.
         EXPECT_TRUE(c.logNoConsole);
         EXPECT_EQ(c.logFile, "v.log");
         EXPECT_TRUE(c.localTime);
         EXPECT_FALSE(c.rejectNoCountry);
         EXPECT_TRUE(c.disableWebLog);
         EXPECT_TRUE(c.metricUnits);
         EXPECT_EQ(c.googleApiKey, "K");
         EXPECT_EQ(c.flightRouteDbFile, "r.sqb");
         EXPECT_EQ(c.dbFile, "b.sqb");
         EXPECT_TRUE(c.dbReadOnly);
     }},
    {{"--db", "a.sqb"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // --db fills the same field as --dbro but leaves dbReadOnly false.
         EXPECT_EQ(c.dbFile, "a.sqb");
         EXPECT_FALSE(c.dbReadOnly);
     }},

    // valid-adsb and valid-modes: counts and windows at and beyond their bounds.
    {{"--valid-adsb", "10:60"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // 10:60 is the upper bound for both the valid-adsb count and its window.
         EXPECT_EQ(c.validAdsbCount, 10u);
         EXPECT_EQ(c.validAdsbSeconds, 60u);
     }},
    {{"--valid-adsb", "1:1"}, "", Runs, 0, {}, nullptr},
    {{"--valid-adsb", "11:60"}, "--valid-adsb count exceeds maximum (max. 10)", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "0:5"}, "--valid-adsb count cannot be less then one", Fails, 1, {}, nullptr},
    {{"--valid-adsb=-1:5"}, "--valid-adsb count cannot be negative", Fails, 1, {}, nullptr},
    {{"--valid-adsb=5:-1"}, "--valid-adsb time cannot be negative", Fails, 1, {}, nullptr},
    {{"--valid-adsb=-0:5"}, "--valid-adsb count cannot be less then one", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "+2:+10"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // Leading plus signs are accepted: +2:+10 gives a count of 2 and 10 seconds. In the rows
         // above, -0 counts as zero and is therefore refused as less than one, not as negative.
         EXPECT_EQ(c.validAdsbCount, 2u);
         EXPECT_EQ(c.validAdsbSeconds, 10u);
     }},
    {{"--valid-adsb", "4294967297:5"}, "--valid-adsb count exceeds maximum (max. 10)", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5:0"}, "--valid-adsb time cannot be less then one sec", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5:61"}, "--valid-adsb time exceeds maximum (max. 60)", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5"}, "invalid --valid-adsb parameters", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5:"}, "invalid --valid-adsb parameters", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5x:10"}, "invalid --valid-adsb parameters", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5: 10"}, "invalid --valid-adsb parameters", Fails, 1, {}, nullptr},
    {{"--valid-adsb", "5:-+1"}, "invalid --valid-adsb parameters", Fails, 1, {}, nullptr},
    {{"--valid-modes", "0:5"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // Unlike valid-adsb, valid-modes accepts a count of 0.
         EXPECT_EQ(c.validModesCount, 0u);
         EXPECT_EQ(c.validModesSeconds, 5u);
     }},
    {{"--valid-modes", "100:30"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // 100:30 are the valid-modes maxima. In the row after these, valid-adsb is reported even
         // though valid-modes comes first on the line, so the checks run in a fixed order rather
         // than in argument order.
         EXPECT_EQ(c.validModesCount, 100u);
         EXPECT_EQ(c.validModesSeconds, 30u);
     }},
    {{"--valid-modes", "101:5"}, "--valid-modes count exceeds maximum (max. 100)", Fails, 1, {}, nullptr},
    {{"--valid-modes", "1:0"}, "--valid-modes time cannot be less then one sec", Fails, 1, {}, nullptr},
    {{"--valid-modes", "1:31"}, "--valid-modes time exceeds maximum (max. 30)", Fails, 1, {}, nullptr},
    {{"--valid-modes", "1:2:3"}, "invalid --valid-modes parameters", Fails, 1, {}, nullptr},
    {{"--valid-modes=-1:5"}, "--valid-modes count cannot be negative", Fails, 1, {}, nullptr},
    {{"--valid-modes", "1:abc"}, "invalid --valid-modes parameters", Fails, 1, {}, nullptr},
    // The first error ends the parse: valid-modes is not reported.
    {{"--valid-modes", "101:5", "--valid-adsb", "0:5"},
     "--valid-adsb count cannot be less then one",
     Fails,
     1,
     {},
     nullptr},

    // flight-expire-time is held within 60..10800.
    {{"--flight-expire-time", "10"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) { EXPECT_EQ(c.flightExpireTime, 60u); }},
    {{"--flight-expire-time", "600"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) { EXPECT_EQ(c.flightExpireTime, 600u); }},
    {{"--flight-expire-time", "20000"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) { EXPECT_EQ(c.flightExpireTime, 10800u); }},
    {{"--flight-expire-time", "4294967297"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) { EXPECT_EQ(c.flightExpireTime, 10800u); }},

    // One trailing slash goes, unless the directory is "/".
    {{"--silhouettes", "/srv/silhouettes/", "--pictures", "pics//"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // Only one slash is cut, so "pics//" keeps one.
         EXPECT_EQ(c.silhouettesDir, "/srv/silhouettes");
         EXPECT_EQ(c.picturesDir, "pics/");
     }},
    {{"--silhouettes", "/", "--pictures", "p"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // A lone "/" stays as it is, and a name without a trailing slash is unchanged.
         EXPECT_EQ(c.silhouettesDir, "/");
         EXPECT_EQ(c.picturesDir, "p");
     }},

    // Positions.
    {{"--location", "36.25:-115.5"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // The text is split at the colon into latitude and longitude, both stored as floats.
         EXPECT_TRUE(c.hasLocation);
         EXPECT_FLOAT_EQ(c.locationLat, 36.25f);
         EXPECT_FLOAT_EQ(c.locationLon, -115.5f);
     }},
    {{"--location", "36.2"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    // Decimal degrees, with or without an exponent, read whole, finite and on the globe.
    {{"--location=-90:180"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // The edges -90 and 180 are accepted. The rows below refuse 91, -90.5 and 180.01, and
         // also NaN, infinity, overflow, hex floats, trailing text, leading spaces, an empty field
         // and a doubled sign.
         EXPECT_FLOAT_EQ(c.locationLat, -90.0f);
         EXPECT_FLOAT_EQ(c.locationLon, 180.0f);
     }},
    {{"--location", "3.625e1:+1.155E2"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // An exponent in either case and a leading plus are both accepted: 3.625e1 is 36.25 and
         // +1.155E2 is 115.5.
         EXPECT_FLOAT_EQ(c.locationLat, 36.25f);
         EXPECT_FLOAT_EQ(c.locationLon, 115.5f);
     }},
    {{"--location", "91:0"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location=-90.5:0"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", "0:180.01"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", "nan:inf"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", "1e999:0"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", "0x1p4:0"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", "36.2abc:1"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", " 36.2:1"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", ":1"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--location", "+-1:1"}, "Can't parse --location parameters", Fails, 1, {}, nullptr},
    {{"--add-reference-point", "38.5:-114.6:Home"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // The third field becomes the label; a point with fewer fields or one off the globe is
         // refused.
         EXPECT_TRUE(c.hasReferencePoint);
         EXPECT_EQ(c.referencePoint.label, "Home");
         EXPECT_FLOAT_EQ(c.referencePoint.lon, -114.6f);
     }},
    {{"--add-reference-point", "38.5"},
     "Can't parse --add-reference-point parameters",
     Fails,
     1,
     {},
     nullptr},
    {{"--add-reference-point", "95:0:Home"},
     "Can't parse --add-reference-point parameters",
     Fails,
     1,
     {},
     nullptr},
    {{"--add-points", "1:2:A", "3:4"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // --add-points takes several values. A point without a label gets an empty one, and a
         // single bad value such as "x" or "1:inf:A" fails the whole option.
         ASSERT_EQ(c.addPoints.size(), 2u);
         EXPECT_EQ(c.addPoints[0].label, "A");
         EXPECT_EQ(c.addPoints[1].label, "");
         EXPECT_FLOAT_EQ(c.addPoints[1].lat, 3.0f);
     }},
    {{"--add-points", "1:2", "x"}, "Unable to parse additional point location: x", Fails, 1, {}, nullptr},
    {{"--add-points", "1:inf:A"},
     "Unable to parse additional point location: 1:inf:A",
     Fails,
     1,
     {},
     nullptr},

    // Web credentials and the weather-table server.
    {{"--web-auth", "user:secret"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // The text is split at one colon; a second colon or an empty user name is refused.
         EXPECT_EQ(c.webUser, "user");
         EXPECT_EQ(c.webPassword, "secret");
     }},
    {{"--web-auth", "user:sec:ret"}, "Invalid --web-auth option format", Fails, 1, {}, nullptr},
    {{"--web-auth", ":secret"}, "Invalid --web-auth option format", Fails, 1, {}, nullptr},
    {{"--quorvex", "8081:table:ST1"},
     "",
     Runs,
     0,
     {},
     [](const Config& c) {
         // --quorvex needs all three fields, and its port must lie in 1..65535.
         EXPECT_EQ(c.quorvexPort, 8081u);
         EXPECT_EQ(c.quorvexTable, "table");
         EXPECT_EQ(c.quorvexStation, "ST1");
     }},
    {{"--quorvex", "8081:table"}, "Incorrenct quorvex options 8081:table", Fails, 1, {}, nullptr},
    {{"--quorvex", "0:t:s"}, "Incorrenct quorvex port 0", Fails, 1, {}, nullptr},
    {{"--quorvex", "65536:t:s"}, "Incorrenct quorvex port 65536", Fails, 1, {}, nullptr},

    // Inputs.
    {{"--inConnect", "feed.local:30005"},
     "",
     Runs,
     0,
     {"inConnect(feed.local:30005)"},
     [](const Config& c) {
         // inConnect makes an input endpoint of kind TcpConnect, named after the option and its
         // text.
         EXPECT_FALSE(c.endpoints[0].isOutput);
         EXPECT_EQ(c.endpoints[0].kind, EndpointKind::TcpConnect);
         EXPECT_EQ(c.endpoints[0].host, "feed.local");
         EXPECT_EQ(c.endpoints[0].port, 30005u);
     }},
    {{"--inConnect", "h:65535"}, "", Runs, 0, {"inConnect(h:65535)"}, nullptr},
    {{"--inConnect", "h"}, "Incorrect inConnect options h", Fails, 1, {}, nullptr},
    {{"--inConnect", ":30005"}, "Incorrect inConnect options :30005", Fails, 1, {}, nullptr},
    {{"--inConnect", "h:30005x"}, "Incorrect inConnect port number 30005x", Fails, 1, {}, nullptr},
    {{"--inConnect", "h:0"}, "Incorrect inConnect port number 0", Fails, 1, {}, nullptr},
    {{"--inConnect", "h:65536"}, "Incorrect inConnect port number 65536", Fails, 1, {}, nullptr},
    {{"--inConnect", "h:4294967297"}, "Incorrect inConnect port number 4294967297", Fails, 1, {}, nullptr},
    {{"--inConnectId", "h:1:ABCDEFGH"},
     "",
     Runs,
     0,
     {"inConnectId(h:1:ABCDEFGH)"},
     [](const Config& c) {
         // The id may be up to 8 characters. A ninth fails the parse here, while inServerId below
         // only reports it and keeps the whole id.
         EXPECT_TRUE(c.endpoints[0].hasId);
         EXPECT_EQ(c.endpoints[0].id, "ABCDEFGH");
     }},
    {{"--inConnectId", "h:1:ABCDEFGHI"},
     "ID length for inConnectId must not exceed  8 charachters",
     Fails,
     1,
     {},
     nullptr},
    {{"--inConnectId", "h:1"}, "Incorrect inConnectId options h:1", Fails, 1, {}, nullptr},
    {{"--inConnectId", ":1:A"}, "Incorrect inConnectId options :1:A", Fails, 1, {}, nullptr},
    {{"--inConnectId", "h:0:A"}, "Incorrect inConnectId port number 0", Fails, 1, {}, nullptr},
    {{"--inServer", "30004"}, "", Runs, 0, {"inServer(30004)"}, nullptr},
    {{"--inServer", "030004"}, "", Runs, 0, {"inServer(30004)"}, nullptr},
    // A port is a whole number: nothing before or after its digits.
    {{"--inServer", "61000abc"}, "Incorrect inServer 61000abc", Fails, 1, {}, nullptr},
    {{"--inServer", " 61000"}, "Incorrect inServer  61000", Fails, 1, {}, nullptr},
    {{"--inServer", "61000 "}, "Incorrect inServer 61000 ", Fails, 1, {}, nullptr},
    {{"--inServer=-61000"}, "Incorrect inServer -61000", Fails, 1, {}, nullptr},
    {{"--inServer", "0"}, "Incorrect inServer 0", Fails, 1, {}, nullptr},
    {{"--inServer", "abc"}, "Incorrect inServer abc", Fails, 1, {}, nullptr},
    {{"--inServer", "65536"}, "Incorrect inServer 65536", Fails, 1, {}, nullptr},
    // A long inServerId id is reported but kept.
    {{"--inServerId", "30004:ABCDEFGHI"},
     "ID length for inServerId must not exceed  8 charachters",
     Runs,
     0,
     {"inServer(30004:ABCDEFGHI)"},
     [](const Config& c) { EXPECT_EQ(c.endpoints[0].id, "ABCDEFGHI"); }},
    {{"--inServerId", "30004"}, "Incorrect inServerId 30004", Fails, 1, {}, nullptr},
    {{"--inServerId", "0:A"}, "Incorrect inServerId 0:A", Fails, 1, {}, nullptr},
    {{"--inServerId", "65536:A"}, "Incorrect inServerId 65536:A", Fails, 1, {}, nullptr},
    {{"--inSerial", "/dev/ttyUSB0"},
     "",
     Runs,
     0,
     {"inSerial(/dev/ttyUSB0:115200)"},
     [](const Config& c) {
         // Without a speed or flow control, the name shows 115200 and flowControl is 0.
         EXPECT_EQ(c.endpoints[0].kind, EndpointKind::Serial);
         EXPECT_EQ(c.endpoints[0].device, "/dev/ttyUSB0");
         EXPECT_EQ(c.endpoints[0].flowControl, 0u);
     }},
    {{"--inSerial", "/dev/ttyS0:9600:HARDWARE", "/dev/ttyS1:4800:software"},
     "",
     Runs,
     0,
     {"inSerial(/dev/ttyS0:9600)", "inSerial(/dev/ttyS1:4800)"},
     [](const Config& c) {
         // Flow-control names are matched without case: HARDWARE gives 2 and software gives 1. The
         // endpoint name holds only the device and the speed.
         EXPECT_EQ(c.endpoints[0].flowControl, 2u);
         EXPECT_EQ(c.endpoints[1].flowControl, 1u);
     }},
    {{"--inSerial", "/dev/ttyS0:0"}, "Incorrect inSerial buadRate 0", Fails, 1, {}, nullptr},
    {{"--inSerial", "/dev/ttyS0:9600x"}, "Incorrect inSerial buadRate 9600x", Fails, 1, {}, nullptr},
    {{"--inSerial", "/dev/ttyS0:"}, "Incorrect inSerial buadRate ", Fails, 1, {}, nullptr},
    {{"--inSerial", ""}, "Incorrect inSerial options ", Fails, 1, {}, nullptr},
    {{"--inSerial", ":9600"}, "Incorrect inSerial options :9600", Fails, 1, {}, nullptr},
    {{"--inSerial", "/dev/ttyS0:-9600"}, "Incorrect inSerial buadRate -9600", Fails, 1, {}, nullptr},
    {{"--inSerial", "/dev/ttyS0:9600:xon"},
     "Incorrect inSerial flowControl option xon",
     Fails,
     1,
     {},
     nullptr},
    {{"--inSerial", "/dev/ttyS0:9600:none:x"},
     "Incorrect inSerial options /dev/ttyS0:9600:none:x",
     Fails,
     1,
     {},
     nullptr},
    {{"--inServerUdp", "30010"}, "", Runs, 0, {"inServerUdp(30010)"}, nullptr},
    {{"--inServerUdp", "0"}, "Incorrect inListenUdp option 0", Fails, 1, {}, nullptr},
    {{"--inServerUdp", "65536"}, "Incorrect inListenUdp option 65536", Fails, 1, {}, nullptr},

    // Outputs.
    {{"--outServer", "BEAST:30005"},
     "",
     Runs,
     0,
     {"outServer(beast:30005)"},
     [](const Config& c) {
         // The format name is matched without case (BEAST appears as beast in the name), and plain
         // beast does not set mlat.
         EXPECT_TRUE(c.endpoints[0].isOutput);
         EXPECT_EQ(c.endpoints[0].format, MessageFormat::beast);
         EXPECT_FALSE(c.endpoints[0].mlat);
     }},
    {{"--outServer", "beastmlat:1", "msgmlat:2", "avrmlat:3", "sbs10001:4", "sbs30006:5", "fatsv:6", "msg:7"},
     "",
     Runs,
     0,
     {"outServer(beastmlat:1)", "outServer(msgmlat:2)", "outServer(avrmlat:3)", "outServer(sbs10001:4)",
      "outServer(sbs30006:5)", "outServer(fatsv:6)", "outServer(msg:7)"},
     [](const Config& c) {
         // beastmlat and msgmlat map to their base format with mlat set, while avrmlat is a format
         // of its own with mlat clear.
         EXPECT_EQ(c.endpoints[0].format, MessageFormat::beast);
         EXPECT_TRUE(c.endpoints[0].mlat);
         EXPECT_EQ(c.endpoints[1].format, MessageFormat::msg);
         EXPECT_TRUE(c.endpoints[1].mlat);
         EXPECT_EQ(c.endpoints[2].format, MessageFormat::avrmlat);
         EXPECT_FALSE(c.endpoints[2].mlat);
     }},
    {{"--outServer", "beast"}, "Incorrect outServer options beast", Fails, 1, {}, nullptr},
    {{"--outServer", "beast:0"}, "Incorrect outServer port number 0", Fails, 1, {}, nullptr},
    {{"--outServer", "beast:65535"}, "", Runs, 0, {"outServer(beast:65535)"}, nullptr},
    {{"--outServer", "beast:65536"}, "Incorrect outServer port number 65536", Fails, 1, {}, nullptr},
    {{"--outServer", "json:1"}, "Incorrect message type json", Fails, 1, {}, nullptr},
    {{"--outConnect", "avr:h:30002"}, "", Runs, 0, {"outConnect(avr:h:30002)"}, nullptr},
    {{"--outConnect", "sbs10001:h:1"}, "", Runs, 0, {"outConnect(sbs10001:h:1)"}, nullptr},
    {{"--outConnect", "fatsv:h:1"}, "Incorrect outConnect protocol type fatsv", Fails, 1, {}, nullptr},
    {{"--outConnect", "avr:h"}, "Incorrect outConnect options avr:h", Fails, 1, {}, nullptr},
    {{"--outConnect", "beast::61000"}, "Incorrect outConnect options beast::61000", Fails, 1, {}, nullptr},
    {{"--outConnect", "avr:h:0"}, "Incorrect outConnect port number 0", Fails, 1, {}, nullptr},
    {{"--outConnectUdp", "MsgMlat:h:1"}, "", Runs, 0, {"outConnectUdp(msgmlat:h:1)"}, nullptr},
    {{"--outConnectUdp", "FATSV:h:1"}, "Incorrect outConnect protocol type FATSV", Fails, 1, {}, nullptr},
    {{"--outConnectUdp", "avr:h"}, "Incorrect outConnectUdp options avr:h", Fails, 1, {}, nullptr},
    {{"--outConnectUdp", "avr::1"}, "Incorrect outConnectUdp options avr::1", Fails, 1, {}, nullptr},
    {{"--outConnectUdp", "avr:h:65536"}, "Incorrect outConnectUdp port number 65536", Fails, 1, {}, nullptr},
    {{"--outConnectId", "h:30003:N1:51.5:-0.1"},
     "",
     Runs,
     0,
     {"outConnectId(#N1\\r\\n#51.5\\r\\n#-0.1\\r\\n:h:30003)"},
     [](const Config& c) {
         // outConnectId sends avr over a TCP connection that logs in first. Each field after the
         // port becomes a line "#field\r\n" in the given order, and the escaped form appears in
         // the endpoint name.
         EXPECT_EQ(c.endpoints[0].kind, EndpointKind::TcpConnectLogin);
         EXPECT_EQ(c.endpoints[0].format, MessageFormat::avr);
         EXPECT_EQ(c.endpoints[0].loginText, "#N1\r\n#51.5\r\n#-0.1\r\n");
     }},
    {{"--outConnectId", "h:30003"}, "Incorrect outConnect options h:30003", Fails, 1, {}, nullptr},
    {{"--outConnectId", ":30003:N1"}, "Incorrect outConnect options :30003:N1", Fails, 1, {}, nullptr},
    {{"--outConnectId", "h:0:N1"}, "Incorrect outConnect port number 0", Fails, 1, {}, nullptr},

    // Endpoint order: by option family, then in the order given.
    {{"--outConnectId",
      "h:9:x",
      "--outServer",
      "beast:1",
      "--inServer",
      "2",
      "3",
      "--inConnect",
      "h:4",
      "--outConnectUdp",
      "avr:h:8",
      "--inServerUdp",
      "7",
      "--inSerial",
      "/dev/ttyS0",
      "--inServerId",
      "5:B",
      "--outConnect",
      "msg:h:6",
      "--inConnectId",
      "h:10:A",
      "--inServer",
      "11"},
     "",
     Runs,
     0,
     {"inConnect(h:4)", "inConnectId(h:10:A)", "inServer(2)", "inServer(3)", "inServer(11)", "inServer(5:B)",
      "inSerial(/dev/ttyS0:115200)", "inServerUdp(7)", "outConnect(msg:h:6)", "outServer(beast:1)",
      "outConnectUdp(avr:h:8)", "outConnectId(#x\\r\\n:h:9)"},
     nullptr},
};

// A failing row does not stop the rows after it; SCOPED_TRACE adds that row's arguments to each of
// its failures.
TEST(ConfigTest, OptionTable) {
    for (const OptionCase& row : optionCases) {
        SCOPED_TRACE("arguments: " + joined(row.arguments));
        Config config;
        const ParseResult result = parse(config, row.arguments);
        EXPECT_EQ(result.outcome, row.outcome);
        // As the rows give, the exit status is 0 for Runs and Usage and 1 for Fails.
        EXPECT_EQ(exitStatus(result.outcome), row.exitStatus);
        // A row expects exactly one ERROR line when it names one and none otherwise. The
        // inServerId row shows an error logged while the parse still runs.
        EXPECT_EQ(result.errors,
                  row.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.error});
        // Usage text is written only when the outcome is UsagePrinted.
        EXPECT_EQ(result.usage.empty(), row.outcome != Usage);
        // Names are compared even for failing rows, which expect an empty list.
        std::vector<std::string> names;
        for (const EndpointConfig& endpoint : config.endpoints) {
            names.push_back(endpoint.name);
        }
        EXPECT_EQ(names, row.endpointNames);
        // A check reads endpoints by index, so it runs only for rows that run. After any fatal
        // failure in this test, every later check is skipped as well.
        if (row.check && row.outcome == Runs && !testing::Test::HasFatalFailure()) {
            row.check(config);
        }
    }
}

// The usage must start with the banner and the option-list header, contain each entry below byte
// for byte (including its wrapping and the blank line after --metric), and keep every line within
// 80 columns.
TEST(ConfigTest, UsageIsTheBannerAndTheOptionList) {
    Config config;
    const ParseResult result = parse(config, {"--help"});
    const std::string& usage = result.usage;
    // rfind starting at position 0 can only match at the very start, so this tests for a prefix.
    EXPECT_EQ(usage.rfind("Vantrel v.20210103\nProgram options:\n  -h [ --help ]", 0), 0u) << usage;
    // Entries that wrap: lines break between words, never inside one (not inside a type's name);
    // defaults and forms are the real ones.
    const char* const entries[] = {
        "  --inSerial arg            Input serial. Format: port[:speed[:flow_control]]\n"
        "                            FlowControl: none,software,hardware\n",
        "  --outConnect arg          Output connector. Format: type:host:port\n"
        "                            Types: beast, avr, avrmlat, msg, sbs30006, \n"
        "                                  sbs10001, beastmlat, msgmlat\n",
        "  --outServer arg           Output server. Format: type:port\n"
        "                            Types: beast, avr, avrmlat, msg, sbs30006, \n"
        "                                  sbs10001, fatsv, beastmlat, msgmlat\n",
        "  --valid-adsb arg          Set parameters of validation for ADS-B messages: \n"
        "                            msgs/seconds\n"
        "                            Example: --valid-adsb 1:2 (default 6:60, max 10:60)\n",
        "  --metric                  Switch to metric system of distance measurement \n"
        "                            (default: imperial)\n\n",
        // A switch that turns something off is off by default: the default says so.
        "  --disable-web-log         Disable Web Log (default: off, the log is shown)\n",
        "  --log-noconsole           Disable logging to console (default: off, the log \n"
        "                            goes to the console)\n",
        // At least one login field: host:port alone is refused.
        "  --outConnectId arg        Output connector with Id.\n"
        "                            Format: host:port:name[:lat:lon:TEXT:freq]\n",
        // The credentials may stay out of the process list.
        "  --web-auth arg            Enable web auth username:password (default: off)\n"
        "                            or VANTREL_WEB_AUTH=username:password in the \n"
        "                            environment (not shown in the process list)\n",
        // The points are drawn on the page's own map.
        "  --add-reference-point arg Add a new reference point for calculating distance \n"
        "                            and azimuth on the map\n",
        // The texts of the others as they always were.
        "  --quorvex arg             Enable Quorvex server. Format \n"
        "                            port:tablename:stationid\n",
        "  --web arg                 Enable Web Server on port (default: off)\n",
        "  --google-key arg          Google Maps key\n",
        "  --flight-expire-time arg  Flight expire time, seconds (default: 3600)\n",
        "  --valid-modes arg         Set parameters of validation for Mode S messages: \n"
        "                            msgs/seconds\n"
        "                            If count set to 0, then such messages are accepted \n"
        "                            only from aircraft already tracked\n",
    };
    for (const char* entry : entries) {
        // On a miss, the message prints both the entry sought and the whole usage, so the
        // difference can be seen.
        EXPECT_NE(usage.find(entry), std::string::npos) << entry << "\nin:\n" << usage;
    }
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

// A successful run logs the version banner. The log is captured here directly, because parse()
// keeps only ERROR lines.
TEST(ConfigTest, SuccessfulParseLogsTheVersion) {
    Config config;
    test::LogCapture log;
    const char* argv[] = {"vantrel", "--keep"};
    std::ostringstream usage;
    ASSERT_EQ(config.parseCommandLine(2, argv, usage), ParseOutcome::Run);
    EXPECT_TRUE(log.contains("Vantrel v.20210103"));
}

// Sets an environment variable for one test and restores the previous state.
class ScopedEnvironment {
  public:
    // The old value is copied, because the pointer returned by getenv may not survive a later
    // setenv.
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        if (const char* previous = std::getenv(name)) {
            saved = previous;
        }
        setenv(name, value, 1);
    }
    // Restores the old value, or removes the variable if it was unset, so later tests see the
    // environment unchanged.
    ~ScopedEnvironment() {
        if (saved) {
            setenv(name, saved->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

  private:
    // Points at the caller's text, which must outlive this object; the tests pass string literals.
    const char* name;
    std::optional<std::string> saved;
};

TEST(ConfigTest, WebCredentialsComeFromTheEnvironmentWhenTheOptionIsAbsent) {
    {
        ScopedEnvironment credentials("VANTREL_WEB_AUTH", "user:secret");
        Config config;
        // Without --web-auth the variable supplies the credentials; when the option is given, it
        // overrides the variable.
        ASSERT_EQ(parse(config, {"--keep"}).outcome, Runs);
        EXPECT_EQ(config.webUser, "user");
        EXPECT_EQ(config.webPassword, "secret");

        Config fromOption;
        ASSERT_EQ(parse(fromOption, {"--web-auth", "other:word"}).outcome, Runs);
        EXPECT_EQ(fromOption.webUser, "other");
        EXPECT_EQ(fromOption.webPassword, "word");
    }
    {
        ScopedEnvironment credentials("VANTREL_WEB_AUTH", "user:sec:ret");
        Config config;
        const ParseResult result = parse(config, {"--keep"});
        // A malformed variable fails the parse with the same error as the option.
        EXPECT_EQ(result.outcome, Fails);
        EXPECT_EQ(result.errors, std::vector<std::string>{"Invalid --web-auth option format"});
    }
}

TEST(ConfigTest, AcarsConnectRecordsHostAndPortWithoutAName) {
    Config config;
    test::LogCapture log;
    // parseAcarsConnect is called directly. It fills acarsEndpoints with an empty name and leaves
    // the other endpoints empty.
    config.parseAcarsConnect({"acars.local:5555"});
    ASSERT_EQ(config.acarsEndpoints.size(), 1u);
    EXPECT_EQ(config.acarsEndpoints[0].host, "acars.local");
    EXPECT_EQ(config.acarsEndpoints[0].port, 5555u);
    EXPECT_EQ(config.acarsEndpoints[0].name, "");
    EXPECT_TRUE(config.endpoints.empty());

    // A refused value throws ConfigException and logs one error line each time; a missing port,
    // port 0 and an empty host are all refused.
    EXPECT_THROW(config.parseAcarsConnect({"acars.local"}), ConfigException);
    EXPECT_THROW(config.parseAcarsConnect({"acars.local:0"}), ConfigException);
    EXPECT_THROW(config.parseAcarsConnect({":5555"}), ConfigException);
    // The three lines appear in call order, and the port-0 case reports the port rather than the
    // whole option.
    EXPECT_EQ(log.texts(LOG_ERROR), (std::vector<std::string>{"Incorrect acarsConnect option acars.local",
                                                              "Incorrect acarsConnect port number 0",
                                                              "Incorrect acarsConnect option :5555"}));
}

TEST(ConfigTest, SplitFieldsKeepsEmptyFields) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a::b", {"a", "", "b"}}, {"", {""}}, {"a:", {"a", ""}}, {":", {"", ""}}, {"host", {"host"}}};
    for (const auto& [text, expected] : cases) {
        // fields starts non-empty to show that splitFields replaces the contents. An empty text
        // gives one empty field, and a colon at either end gives an empty field on that side.
        std::vector<std::string> fields{"left over"};
        splitFields(text, fields);
        EXPECT_EQ(fields, expected) << text;
    }
}

TEST(ConfigTest, PointsAndPositions) {
    std::string label = "kept";
    float lat = 0, lon = 0;
    // Two fields leave the label untouched; a third field sets it.
    EXPECT_TRUE(parsePoint("1.5:-2", label, lat, lon));
    EXPECT_EQ(label, "kept");
    EXPECT_FLOAT_EQ(lat, 1.5f);
    EXPECT_FLOAT_EQ(lon, -2.0f);
    EXPECT_TRUE(parsePoint("-4:3:Label", label, lat, lon));
    EXPECT_EQ(label, "Label");
    EXPECT_FLOAT_EQ(lat, -4.0f);
    // A refused text changes nothing.
    EXPECT_FALSE(parsePoint("x:5:Other", label, lat, lon));
    // 181 lies beyond the longitude range, so it is refused like a non-number, and lat, lon and
    // label keep their earlier values.
    EXPECT_FALSE(parsePoint("5:181:Other", label, lat, lon));
    EXPECT_EQ(label, "Label");
    EXPECT_FLOAT_EQ(lat, -4.0f);
    EXPECT_FLOAT_EQ(lon, 3.0f);
    // A point needs two or three fields, so one field or four are refused.
    EXPECT_FALSE(parsePoint("1", label, lat, lon));
    EXPECT_FALSE(parsePoint("1:2:3:4", label, lat, lon));
    // parseLatLon takes exactly two fields and has no label, so a third field is refused.
    EXPECT_TRUE(parseLatLon("-33.9:151.2", lat, lon));
    EXPECT_FLOAT_EQ(lat, -33.9f);
    EXPECT_FALSE(parseLatLon("1:2:3", lat, lon));
}

}  // namespace
}  // namespace vantrel

/*
 * Checks AircraftMeteo, which merges the decoded Mode S frames of one aircraft and writes them as
 * a table row of 83 colon-separated fields, followed by the station name and CRLF. Frames are
 * built with ModesDataBuilder or kindFrame and fed to update in order; rowOf then writes the row
 * as of a given time, and field picks one field out of it. The record keeps every field until a
 * later frame brings a new value. The tests cover the exact row layout, the per-kind ages and
 * flags, derived values (altitude class, vertical rate, temperature, true heading, wind), the
 * airspeed filter, and the debug lines captured with LogCapture.
 */
#include "weather/AircraftMeteo.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using F = ModesFlag;
using test::ModesDataBuilder;

// The default address of frame and kindFrame; debug lines print it as 4CA1F2.
constexpr uint32_t aircraft = 0x4CA1F2;

// The row of the record as of now, for station "ST1".
std::string rowOf(const AircraftMeteo& record, uint32_t now) {
    // writeTableRow appends to the string, so it starts empty to hold one row only.
    std::string row;
    record.writeTableRow(now, "ST1", row);
    return row;
}

// Field n (1 to 83) of a row.
std::string field(const std::string& row, int n) {
    // Skips n - 1 colons to reach the first character of field n; field 83 ends at the last colon,
    // before the station name.
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        start = row.find(':', start) + 1;
    }
    // For a field with no colon after it, find returns npos and substr takes the rest of the row.
    return row.substr(start, row.find(':', start) - start);
}

// Downlink format 17 unless given, so the default frame counts as ADS-B.
ModesDataBuilder frame(uint32_t time, uint32_t df = 17) {
    return ModesDataBuilder(df, aircraft, time);
}

// A frame of one kind: downlink format, type code, CPR format (-1: none) and a flag (or none).
ModesData kindFrame(uint32_t time, uint32_t df, uint32_t type, int cpr, std::optional<F> kind,
                    uint32_t icao = aircraft) {
    // Sets downlink format, address, time and type code; the CPR and kind flags are added on the
    // built record.
    ModesDataBuilder builder(df, icao, time);
    builder.type(type);
    ModesData d = builder;
    // cpr 1 sets the format bit and 0 clears it; either way the CPR flag marks the bit as present.
    if (cpr >= 0) {
        d.cpr = cpr == 1;
        d.set(F::CPR);
    }
    if (kind) {
        d.set(*kind);
    }
    return d;
}

// A single expected string pins every field's position, rounding and sign, so any shift in the
// layout breaks this test first.
TEST(AircraftMeteoTest, GoldenRowWritesEveryFieldInItsPlaceAndForm) {
    AircraftMeteo record;
    // Every kind of frame once, a second apart, so that each age differs; the last ADS-B frame
    // is a DF 18 one.
    constexpr uint32_t address = 0x04A1F2;
    // The 22 kinds in the order of their age fields 60 to 81, so each age lands one below the one
    // before.
    const struct {
        uint32_t df, type;
        int cpr;
        std::optional<F> kind;
    } kinds[] = {
        {0, 0, -1, {}},         {4, 0, -1, {}},         {5, 0, -1, {}},        {11, 0, -1, {}},
        {16, 0, -1, {}},        {17, 11, 0, {}},        {17, 11, 1, {}},       {17, 4, -1, {}},
        {17, 6, 0, {}},         {17, 6, 1, {}},         {17, 19, -1, {}},      {17, 28, -1, F::BDS61},
        {17, 30, -1, F::FMT30}, {18, 31, -1, F::BDS65}, {20, 0, -1, F::BDS20}, {20, 0, -1, F::BDS40},
        {20, 0, -1, F::BDS50},  {20, 0, -1, F::BDS60},  {21, 0, -1, F::BDS20}, {21, 0, -1, F::BDS40},
        {21, 0, -1, F::BDS50},  {21, 0, -1, F::BDS60},
    };
    // Frames at 1000 through 1021; as of 1040 their ages run from 40 down to 19 across fields 60
    // to 81.
    uint32_t time = 1000;
    for (const auto& k : kinds) {
        record.update(kindFrame(time++, k.df, k.type, k.cpr, k.kind, address));
    }

    // One frame (of a kind with no slot) with a distinct value in every field.
    ModesData d;
    // Downlink format 24 has no age slot, so this frame changes no age and is not the last ADS-B
    // format (field 50 stays 18).
    d.df = 24;
    d.icao = address;
    d.receiveTime = 1030;
    auto put = [&d](F flag) { d.set(flag); };
    d.setCallsign("KLM1023");
    d.cat = 4, put(F::CAT);
    d.cat2 = 3, put(F::CAT2);
    d.fs = 2, put(F::FS);
    d.ca = 5, put(F::CA);
    d.dr = 4, put(F::DR);
    d.um = 9, put(F::UM);
    d.squawk = 0x0743, put(F::SQUAWK);
    d.lat = 51.523456789, put(F::LAT);
    d.lon = 10.4567891, put(F::LON);
    d.nic = 7, put(F::NIC);
    d.nucr = 3, put(F::NUCR);
    d.altitude = 35075, put(F::ALTITUDE);
    d.mbit = 1, put(F::MBIT);
    d.qbit = 1, put(F::QBIT);
    d.gnss = -125, put(F::GNSS);
    d.hae = 1234, put(F::HAE);
    d.vsrc = 1, put(F::VSRC);
    d.vr = -1472, put(F::VR);
    d.hab = true, put(F::HAB);
    d.tt = 123.4, put(F::TT);
    d.hdg = 200.0, put(F::HDG);  // magnetic; +3.2 degrees in that cell
    d.ast = 1, put(F::AST);
    d.ias = 251, put(F::IAS);
    d.tas = 452, put(F::TAS);
    d.gs = 463.6, put(F::GS);
    d.mach = 780, put(F::MACH);
    d.mcps = 2, put(F::MCPS);
    d.ra = -12.6, put(F::RA);
    d.tr = 2.7, put(F::TR);
    d.mcp = 350, put(F::MCP);
    d.fms = 340, put(F::FMS);
    d.qnh = 1013, put(F::QNH);
    d.fcu = 6, put(F::FCU);
    d.pa = true, put(F::PA);
    d.ps = 5, put(F::PS);
    d.acas = false, put(F::ACAS);
    d.alrt = true, put(F::ALRT);
    d.spi = false, put(F::SPI);
    d.gr = false, put(F::GR);
    d.ic = 8, put(F::IC);
    d.ssc = true, put(F::SSC);
    d.ifr = 1, put(F::IFR);
    d.ts = false, put(F::TS);
    d.ri = 11, put(F::RI);
    d.cc = true, put(F::CC);
    d.sl = 7, put(F::SL);
    d.wdir = 275, put(F::WDIR);
    d.wspd = 42, put(F::WSPD);
    d.temp = -54.6, put(F::TEMP);
    // The values are rounded to whole numbers in the row (ground speed 463.6 to 464, rate -12.6 to
    // -13, temperature -54.6 to -55), while latitude and longitude keep six decimals.
    record.update(d);

    // Field 82 is the last receive time 1030, and field 83 is 60 minus the age of 10 seconds, so
    // 50.
    const std::string expected =
        "04A1F2:A3:KLM1023:2:5:4:9:0743:51.523457:10.456789:7:3:F350:35075:1:0:-125:1234:1:-1472:-14:1:"
        "123:203:1:251:452:464:780:2:-13:3:350:340:1013:6:1:1:0:1:0:0:8:1:1:0:11:1:7:18:1:1:1:1:1:1:"
        "275:42:-55:"
        "40:39:38:37:36:35:34:33:32:31:30:29:28:27:26:25:24:23:22:21:20:19:"
        "1030:50:ST1\r\n";
    EXPECT_EQ(rowOf(record, 1040), expected);
}

// A frame with nothing but an address leaves 49 empty fields, the six kind flags at 0, 25 more
// empty fields, the receive time and 60 minus the age.
TEST(AircraftMeteoTest, RowOfAnAddressAloneHasEightyThreeSeparators) {
    AircraftMeteo record;
    record.update(ModesDataBuilder(24, 0xABCDEF, 1000));
    // Field 83 is 55: the frame is 5 seconds old as of 1005.
    const std::string expected =
        "ABCDEF:" + std::string(49, ':') + "0:0:0:0:0:0:" + std::string(25, ':') + "1000:55:ST1\r\n";
    EXPECT_EQ(rowOf(record, 1005), expected);
}

// Each case feeds one frame at 1000 to a fresh record and reads the row at 1007, so the one age
// field set must read 7.
TEST(AircraftMeteoTest, EachKindOfFrameStampsItsOwnAgeAndFlag) {
    // Row fields: 50 the last ADS-B downlink format, 51 to 56 the kinds seen (BDS 4,0, 5,0, 6,0,
    // 6,5, type code 30, 6,1), 60 to 81 the ages of the 22 kinds.
    struct Case {
        uint32_t df, type;
        int cpr;
        std::optional<F> kind;
        int ageField;  // 0: none
        std::string adsbDf;
        std::string seenFlags;
    } cases[] = {
        {0, 0, -1, {}, 60, "", "000000"},
        {16, 0, -1, {}, 64, "", "000000"},
        {17, 11, 0, {}, 65, "17", "000000"},
        {18, 20, 1, {}, 66, "18", "000000"},
        {17, 9, -1, {}, 0, "17", "000000"},  // an airborne position without its CPR format
        {19, 2, -1, {}, 67, "19", "000000"},
        {17, 7, 0, {}, 68, "17", "000000"},
        {17, 8, 1, {}, 69, "17", "000000"},
        {17, 19, 1, {}, 70, "17", "000000"},  // velocity, whatever the CPR flag says
        {17, 28, -1, F::BDS61, 71, "17", "000001"},
        {17, 30, -1, F::FMT30, 72, "17", "000010"},
        {17, 31, -1, F::BDS65, 73, "17", "000100"},
        {17, 23, -1, {}, 0, "17", "000000"},
        {20, 0, -1, F::BDS20, 74, "", "000000"},
        {20, 0, -1, F::BDS40, 75, "", "100000"},
        {20, 0, -1, F::BDS50, 76, "", "010000"},
        {20, 0, -1, F::BDS60, 77, "", "001000"},
        {21, 0, -1, F::BDS20, 78, "", "000000"},
        {21, 0, -1, F::BDS40, 79, "", "100000"},
        {21, 0, -1, F::BDS50, 80, "", "010000"},
        {21, 0, -1, F::BDS60, 81, "", "001000"},
        {4, 0, -1, F::BDS60, 61, "", "000000"},  // Comm-B kinds count only in DF 20 and 21
        {24, 0, -1, {}, 0, "", "000000"},
    };
    // A new record in every case keeps the ages and flags of one kind from leaking into the next
    // case.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "DF " << c.df << " type " << c.type << " cpr " << c.cpr);
        AircraftMeteo record;
        record.update(kindFrame(1000, c.df, c.type, c.cpr, c.kind));
        const std::string row = rowOf(record, 1007);
        // Only the kind's own age field may be filled; all other age fields stay empty.
        for (int n = 60; n <= 81; ++n) {
            EXPECT_EQ(field(row, n), n == c.ageField ? "7" : "") << "field " << n;
        }
        EXPECT_EQ(field(row, 50), c.adsbDf);
        std::string seen;
        for (int n = 51; n <= 56; ++n) {
            seen += field(row, n);
        }
        EXPECT_EQ(seen, c.seenFlags);
    }
    // A Comm-B reply of two kinds counts as the first: BDS 2,0 before 4,0.
    AircraftMeteo record;
    ModesData both = kindFrame(1000, 20, 0, -1, F::BDS20);
    both.set(F::BDS40);
    record.update(both);
    const std::string row = rowOf(record, 1001);
    EXPECT_EQ(field(row, 74), "1");
    EXPECT_EQ(field(row, 75), "");
    EXPECT_EQ(field(row, 51), "0");
}

// An age is never taken as negative or wrapped: a row as of 998 for a frame at 1000 shows age 0.
TEST(AircraftMeteoTest, ARowAsOfATimeBeforeTheLastFrameHasNoWrappedAge) {
    // A clock stepped back: the frame counts as just received.
    AircraftMeteo record;
    record.update(kindFrame(1000, 17, 11, 0, {}));
    const std::string row = rowOf(record, 998);
    EXPECT_EQ(field(row, 65), "0");
    // Field 83 is 60 minus the age: 60 at age 0, and 53 at age 7.
    EXPECT_EQ(field(row, 83), "60");
    EXPECT_EQ(field(rowOf(record, 1007), 83), "53");
}

// Callsign and squawk come only in the first frame, yet they must still be in the row after the
// second.
TEST(AircraftMeteoTest, FieldsStayUntilAFrameBringsANewValue) {
    AircraftMeteo record;
    ModesData reused = frame(1000).callsign("KLM1023").altitude(12000).squawk(0x7700);
    record.update(reused);
    // The dispatcher reuses its record for the next frame.
    reused = frame(1003).altitude(12500);
    record.update(reused);
    const std::string row = rowOf(record, 1004);
    EXPECT_EQ(field(row, 3), "KLM1023");
    EXPECT_EQ(field(row, 8), "7700");
    EXPECT_EQ(field(row, 14), "12500");
    EXPECT_EQ(field(row, 82), "1003");
}

// Below 5000 feet the class is A plus the hundreds in three digits (4999 gives A049); from 5000 it
// is F plus the hundreds (100500 gives F1005); negative altitudes give A000; on ground gives G
// whatever the altitude.
TEST(AircraftMeteoTest, AltitudeClassField) {
    struct Case {
        std::optional<int32_t> altitude;
        std::optional<bool> onGround;
        const char* text;
    } cases[] = {
        {35000, {}, "F350"},   {3000, {}, "A030"}, {4999, {}, "A049"},   {5000, {}, "F050"},
        {100500, {}, "F1005"}, {50, {}, "A000"},   {-50, {}, "A000"},    {-1000, {}, "A000"},
        {35000, true, "G"},    {{}, true, "G"},    {500, false, "A005"}, {{}, false, ""},
        {{}, {}, ""},
    };
    for (const Case& c : cases) {
        ModesDataBuilder builder = frame(1000);
        if (c.altitude) {
            builder.altitude(*c.altitude);
        }
        if (c.onGround) {
            builder.onGround(*c.onGround);
        }
        AircraftMeteo record;
        record.update(builder);
        // Field 13 is the altitude class; an on-ground false with no altitude writes nothing.
        EXPECT_EQ(field(rowOf(record, 1000), 13), c.text)
            << "altitude " << c.altitude.value_or(0) << " ground " << c.onGround.value_or(false);
    }
}

// The rate divided by 100 is cut toward zero: 1472 gives +14, and -99 gives 0, with no sign on
// zero.
TEST(AircraftMeteoTest, VerticalRateInHundredsCarriesItsSign) {
    const struct {
        int32_t rate;
        const char* hundreds;
    } cases[] = {{1472, "+14"}, {-1472, "-14"}, {99, "0"}, {-99, "0"}, {0, "0"}, {-100, "-1"}};
    for (const auto& c : cases) {
        AircraftMeteo record;
        record.update(frame(1000).verticalRate(c.rate));
        EXPECT_EQ(field(rowOf(record, 1000), 21), c.hundreds) << c.rate;
    }
}

// The Mach value is in thousandths (780 is 0.780); the temperature follows from the true airspeed
// and Mach, even when they came in separate frames.
TEST(AircraftMeteoTest, TemperatureFromTrueAirspeedAndMach) {
    struct Case {
        const char* what;
        std::vector<ModesData> frames;
        const char* temperature;  // field 59
    } cases[] = {
        {"TAS 450, Mach 0.780: about -54.04", {frame(1000).trueAirspeed(450).mach(780)}, "-54"},
        {"in two frames", {frame(1000).trueAirspeed(450), frame(1001).mach(780)}, "-54"},
        {"Mach 0.600: +97 is out of range", {frame(1000).trueAirspeed(450).mach(600)}, ""},
        {"Mach 0", {frame(1000).trueAirspeed(450).mach(0)}, ""},
        {"no Mach", {frame(1000).trueAirspeed(450)}, ""},
        {"a delivered temperature is kept as it came",
         {frame(1000).trueAirspeed(450).mach(780).temperature(-30.4)},
         "-30"},
        {"a later frame without airspeed or Mach works out nothing",
         {frame(1000).trueAirspeed(450).mach(780).temperature(-30.4), frame(1001).altitude(35000)},
         "-30"},
        {"a later frame with Mach works it out again",
         {frame(1000).trueAirspeed(450).mach(780).temperature(-30.4), frame(1001).mach(780)},
         "-54"},
    };
    // A fresh record per case, so a temperature from one case cannot carry into another.
    for (const Case& c : cases) {
        AircraftMeteo record;
        for (const ModesData& d : c.frames) {
            record.update(d);
        }
        // Out-of-range results and Mach 0 leave field 59 empty rather than writing a value.
        EXPECT_EQ(field(rowOf(record, 1001), 59), c.temperature) << c.what;
    }
}

// The first ten airspeeds form the warm-up of the filter and are all accepted.
TEST(AircraftMeteoTest, TrueAirspeedIsFilteredWithAThresholdOfFortyKnots) {
    AircraftMeteo record;
    uint32_t time = 1000;
    for (int i = 0; i < 10; ++i) {
        record.update(frame(time++).trueAirspeed(450));
    }
    // 495 is rejected, yet it enters the window: nine 450s and 495 sum to 4545, a mean of 454.5.
    record.update(frame(time++).trueAirspeed(495));  // 45 from the mean: rejected
    EXPECT_EQ(field(rowOf(record, time), 27), "450");
    // The integer filter cuts 454.5 to 454, so 489 is 35 away, within 40, and accepted into field
    // 27.
    record.update(frame(time++).trueAirspeed(489));  // 35 from the mean 454.5 cut to 454
    EXPECT_EQ(field(rowOf(record, time), 27), "489");
}

// The declination is logged in radians: -0.0802851 is -4.6 degrees and 0.0558505 is 3.2 degrees.
TEST(AircraftMeteoTest, MagneticHeadingTurnsTrueWithAPosition) {
    // With a position the heading and the declination there are logged, whichever kind the
    // heading is.
    struct Case {
        const char* what;
        std::vector<ModesData> frames;
        const char* heading;  // field 24
        const char* debugLine;
    } cases[] = {
        // The cell of 0, 0 has a declination of -4.6 degrees, that of 51, 10 +3.2.
        {"2 - 4.6",
         {frame(1000).position(0.5, 0.5).heading(2)},
         "357",
         "HDG 2 MagneticDeclination -0.0802851"},
        {"358 + 3.2",
         {frame(1000).position(51.5, 10.5).heading(358)},
         "1",
         "HDG 358 MagneticDeclination 0.0558505"},
        {"200 + 3.2",
         {frame(1000).position(51.5, 10.5).heading(200)},
         "203",
         "HDG 200 MagneticDeclination 0.0558505"},
        {"no position yet", {frame(1000).heading(2)}, "2", nullptr},
        {"position from an earlier frame",
         {frame(1000).position(0.5, 0.5), frame(1001).heading(2)},
         "357",
         "HDG 2 MagneticDeclination -0.0802851"},
        {"the aircraft reports true headings",
         {frame(1000).position(0.5, 0.5).headingReference(false), frame(1001).heading(2)},
         "2",
         "HDG 2 MagneticDeclination -0.0802851"},
        {"the aircraft reports magnetic headings",
         {frame(1000).position(0.5, 0.5).headingReference(true), frame(1001).heading(2)},
         "357",
         "HDG 2 MagneticDeclination -0.0802851"},
    };
    // Each case gets its own capture, so debug lines from earlier cases do not show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture log;
        AircraftMeteo record;
        for (const ModesData& d : c.frames) {
            record.update(d);
        }
        EXPECT_EQ(field(rowOf(record, 1001), 24), c.heading);
        std::vector<std::string> lines = log.texts(LOG_DEBUG);
        // Keeps only heading lines, dropping the other debug output of update.
        std::erase_if(lines, [](const std::string& line) { return line.find(" HDG ") == std::string::npos; });
        EXPECT_EQ(lines, c.debugLine == nullptr
                             ? std::vector<std::string>{}
                             : std::vector<std::string>{"ICAO 4CA1F2: " + std::string(c.debugLine)});
    }
}

// The wind that turns an air vector into a ground vector: the ground speed and track an aircraft
// flying heading at airspeed gets from a wind of speed knots blowing from direction.
struct GroundVector {
    double speed;
    double track;
};
// Angles are in degrees clockwise from north, so east takes the sine and north the cosine.
GroundVector groundVector(double heading, double airspeed, double windFrom, double windSpeed) {
    const double radians = std::numbers::pi / 180;
    // The wind blows toward windFrom + 180, so its vector is subtracted rather than added.
    const double east = airspeed * std::sin(heading * radians) - windSpeed * std::sin(windFrom * radians);
    const double north = airspeed * std::cos(heading * radians) - windSpeed * std::cos(windFrom * radians);
    // atan2 gives a track in (-180, 180]; the shift below brings it into [0, 360).
    double track = std::atan2(east, north) / radians;
    if (track < 0) {
        track += 360;
    }
    // The ground speed is the length of the east-north vector.
    return {std::hypot(east, north), track};
}

// One frame with all four inputs of the wind: heading, true airspeed, ground speed and track.
ModesData windFrame(uint32_t time, double heading, int airspeed, GroundVector ground) {
    return frame(time).heading(heading).trueAirspeed(airspeed).groundSpeed(ground.speed).track(ground.track);
}

// A Comm-B reply flagged BDS 4,4 that carries the wind direction and speed directly.
ModesData reportedWind(uint32_t time, int32_t direction, int32_t speed) {
    ModesData d = frame(time, 20).flag(F::BDS44);
    d.wdir = direction;
    d.wspd = speed;
    d.set(F::WDIR);
    d.set(F::WSPD);
    return d;
}

// Heading 0 at 400 knots over a ground speed of 350 on track 0 leaves a 50-knot wind from 0, as in
// the first case.
TEST(AircraftMeteoTest, WindFromTheAirAndGroundVectors) {
    struct Case {
        const char* what;
        std::vector<ModesData> frames;
        const char* direction;  // field 57
        const char* speed;      // field 58
    } cases[] = {
        {"head wind from the north", {windFrame(1000, 0, 400, {350, 0})}, "0", "50"},
        {"from 270.5 at 50.5 knots",
         {windFrame(1000, 10, 420, groundVector(10, 420, 270.5, 50.5))},
         "270",
         "50"},
        {"from 135.5 at 20.5 knots",
         {windFrame(1000, 300, 250, groundVector(300, 250, 135.5, 20.5))},
         "135",
         "20"},
        {"the pieces in separate frames",
         {frame(1000).heading(0), frame(1001).trueAirspeed(400), frame(1002).groundSpeed(350),
          frame(1003).track(0)},
         "0",
         "50"},
        {"calm: heading on track and airspeed equal to ground speed",
         {windFrame(1000, 90, 400, {400, 90})},
         "",
         ""},
        {"180 knots or more is not stored", {windFrame(1000, 0, 400, {220, 0})}, "", ""},
        {"no heading", {frame(1000).trueAirspeed(400).groundSpeed(350).track(0)}, "", ""},
        {"a reported wind is kept as it came",
         {windFrame(1000, 0, 400, {350, 0}), reportedWind(1001, 123, 17)},
         "123",
         "17"},
        {"a frame with the wind and the vectors works out nothing",
         {[] {
             // Wind and vectors in one frame: the reported wind wins and nothing is worked out.
             ModesData d = windFrame(1000, 0, 400, {350, 0});
             d.wdir = 123, d.wspd = 17;
             d.set(F::WDIR), d.set(F::WSPD);
             return d;
         }()},
         "123",
         "17"},
        {"the next frame with a vector works it out again",
         {reportedWind(1000, 123, 17), windFrame(1001, 0, 400, {350, 0})},
         "0",
         "50"},
        {"a frame without a vector leaves the reported wind",
         {windFrame(1000, 0, 400, {350, 0}), reportedWind(1001, 123, 17), frame(1002).altitude(30000)},
         "123",
         "17"},
    };
    // Rows are read at 1003, after the latest frame of every case.
    for (const Case& c : cases) {
        AircraftMeteo record;
        for (const ModesData& d : c.frames) {
            record.update(d);
        }
        const std::string row = rowOf(record, 1003);
        EXPECT_EQ(field(row, 57), c.direction) << c.what;
        EXPECT_EQ(field(row, 58), c.speed) << c.what;
    }
}

// Heading 2 with the -4.6 declination of the 0, 0 cell becomes 357.4 true, and that heading is
// used in the wind lines.
TEST(AircraftMeteoTest, DebugLinesNameTheAddressAndTheInputs) {
    test::LogCapture log;
    AircraftMeteo record;
    record.update(frame(1000).position(0.5, 0.5).heading(2));
    record.update(frame(1001).trueAirspeed(450).mach(780));
    // Ground speed 400 against airspeed 450 on track 357.4 equal to the heading gives a 50-knot
    // head wind from 357.
    record.update(frame(1002).groundSpeed(400).track(357.4));
    const std::vector<std::string> expected = {
        "ICAO 4CA1F2: HDG 2 MagneticDeclination -0.0802851",
        "ICAO 4CA1F2: TAS 450 MACH 780 TEMPC -54.0393",
        "ICAO 4CA1F2: GS 400 TAS 450 TT 357.4 HDG 357.4 WSPD 50",
        "ICAO 4CA1F2: GS 400 TAS 450 TT 357.4 HDG 357.4 WDIR 357",
    };
    std::vector<std::string> lines = log.texts(LOG_DEBUG);
    // Keeps only the lines that begin with "ICAO ", so other debug output does not count.
    std::erase_if(lines, [](const std::string& line) { return line.rfind("ICAO ", 0) != 0; });
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace vantrel

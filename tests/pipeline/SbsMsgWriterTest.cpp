/*
 * Checks how SbsMsgWriter turns one ModesData into a BaseStation text line: which transmission
 * type each downlink format and type code gives, which fields are filled, how numbers round, and
 * how the date and time follow an injected clock and a local-time flag. Frames are built with
 * ModesDataBuilder rather than decoded. For multilateration frames the writer keeps one record per
 * address, and each MLAT line merges everything that address has sent so far. The tests also cover
 * how those records are purged after 30 idle seconds and how they are bounded by maxMlatStates.
 * The fixture's now is read through the writer's clock lambda, so a test moves time by assigning
 * it.
 */
#include "pipeline/SbsMsgWriter.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;
using test::ModesDataBuilder;

// 2024-03-05 07:08:09.123456 UTC.
const system_clock::time_point fixedInstant = sys_days{2024y / March / 5} + 7h + 8min + 9s + 123456us;
const std::string dateTime = "2024/03/05,07:08:09.123";
const std::string dt = dateTime + "," + dateTime;  // fields 6 to 9

// Commas plus one; the trailing "\r\n" stays inside the last field, so "a,b\r\n" counts 2.
size_t fieldCount(const std::string& line) {
    return static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
}

// A writer reading a clock the test sets.
class SbsMsgWriterTest : public ::testing::Test {
  protected:
    system_clock::time_point now = fixedInstant;
    // The lambda reads now at each write, not once at construction, so later assignments to now
    // change the date the writer prints.
    SbsMsgWriter writer{[this] { return now; }};

    std::string write(const ModesData& data) {
        std::string out;
        // Every caller expects a line; a frame the writer declines fails here and gives an empty
        // string.
        EXPECT_TRUE(writer.writeMessage(out, data));
        return out;
    }
};

struct GoldenLine {
    const char* name;
    ModesDataBuilder frame;
    std::string line;
};

TEST_F(SbsMsgWriterTest, GoldenMsgLinePerTransmissionType) {
    // Each case sets a downlink format, an address and some fields; the expected line shows the
    // transmission type the writer picks (second field) and which fields it fills or leaves empty,
    // e.g. track 92.8125 written as 92.8 and on-ground written as -1.
    const GoldenLine cases[] = {
        {"identification: callsign only", ModesDataBuilder(17, 0x4840D6).type(4).callsign("KLM1023"),
         "MSG,1,0,0,4840D6,0," + dt + ",KLM1023,,,,,,,,,,,\r\n"},
        {"surface position without altitude: 0 in field 11, track kept",
         ModesDataBuilder(17, 0x4840D6)
             .type(7)
             .groundSpeed(17.5)
             .track(92.8125)
             .position(52.308611, 4.763889)
             .onGround(true),
         "MSG,2,0,0,4840D6,0," + dt + ",,0,17.5,92.8,52.308611,4.763889,,,,,,-1\r\n"},
        {"surface position with altitude", ModesDataBuilder(17, 0x4840D6).type(6).altitude(-25),
         "MSG,2,0,0,4840D6,0," + dt + ",,-25,,,,,,,,,,\r\n"},
        {"airborne position: track left out, 6 decimals",
         ModesDataBuilder(17, 0x4840D6)
             .type(11)
             .altitude(38000)
             .track(45)
             .position(52.2572, -0.461389)
             .alert(false)
             .spi(false),
         "MSG,3,0,0,4840D6,0," + dt + ",,38000,,,52.257200,-0.461389,,,0,,0,\r\n"},
        {"type code 0 gives an airborne position line", ModesDataBuilder(17, 0x00A0B1).type(0),
         "MSG,3,0,0,00A0B1,0," + dt + ",,,,,,,,,,,,\r\n"},
        {"GNSS-height position (type code 22)",
         ModesDataBuilder(18, 0x4840D6).type(22).cf(0).position(1.5, 2.25),
         "MSG,3,0,0,4840D6,0," + dt + ",,,,,1.500000,2.250000,,,,,,\r\n"},
        {"airborne velocity",
         ModesDataBuilder(17, 0x4840D6).type(19).groundSpeed(451.3).track(88.04).verticalRate(-832),
         "MSG,4,0,0,4840D6,0," + dt + ",,,451.3,88.0,,,-832,,,,,\r\n"},
        {"DF4 altitude with flight-status flags",
         ModesDataBuilder(4, 0x3C6586).altitude(2500).alert(false).spi(true).onGround(false),
         "MSG,5,0,0,3C6586,0," + dt + ",,2500,,,,,,,0,,-1,0\r\n"},
        {"DF20 with identification: callsign not written",
         ModesDataBuilder(20, 0x4840D6).altitude(36000).callsign("EZY12AB"),
         "MSG,5,0,0,4840D6,0," + dt + ",,36000,,,,,,,,,,\r\n"},
        {"DF5 squawk 1200", ModesDataBuilder(5, 0x4840D6).squawk(0x1200),
         "MSG,6,0,0,4840D6,0," + dt + ",,,,,,,,1200,,,,\r\n"},
        {"DF5 squawk 0 zero-filled", ModesDataBuilder(5, 0x4840D6).squawk(0),
         "MSG,6,0,0,4840D6,0," + dt + ",,,,,,,,0000,,,,\r\n"},
        {"DF21 emergency squawk", ModesDataBuilder(21, 0x4840D6).squawk(0x7700).emergency(true),
         "MSG,6,0,0,4840D6,0," + dt + ",,,,,,,,7700,,-1,,\r\n"},
        {"aircraft status (type code 28)",
         ModesDataBuilder(17, 0x4840D6).type(28).squawk(0x7500).emergency(true),
         "MSG,6,0,0,4840D6,0," + dt + ",,,,,,,,7500,,-1,,\r\n"},
        {"DF0 altitude", ModesDataBuilder(0, 0x4840D6).altitude(11000),
         "MSG,7,0,0,4840D6,0," + dt + ",,11000,,,,,,,,,,\r\n"},
        {"DF16 altitude", ModesDataBuilder(16, 0x4840D6).altitude(39025),
         "MSG,7,0,0,4840D6,0," + dt + ",,39025,,,,,,,,,,\r\n"},
        {"DF11 all-call", ModesDataBuilder(11, 0x4840D6), "MSG,8,0,0,4840D6,0," + dt + ",,,,,,,,,,,,\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = write(c.frame);
        EXPECT_EQ(line, c.line);
        // Every MSG line has 22 fields, whatever its transmission type.
        EXPECT_EQ(fieldCount(line), 22u);
    }
}

// For these frames writeMessage returns false and leaves the caller's text as it was instead of
// clearing it.
TEST_F(SbsMsgWriterTest, FramesWithoutTransmissionTypeLeaveTheTextUntouched) {
    const std::pair<const char*, ModesDataBuilder> cases[] = {
        {"target state (type code 29)", ModesDataBuilder(17, 0x4840D6).type(29).altitude(5000)},
        {"type code 23", ModesDataBuilder(17, 0x4840D6).type(23)},
        {"type code 27", ModesDataBuilder(19, 0x4840D6).type(27)},
        {"operational status (type code 31)", ModesDataBuilder(17, 0x4840D6).type(31)},
        {"multilateration frame of type code 29", ModesDataBuilder(18, 0x4840D6).type(29).cf(2)},
        {"DF24", ModesDataBuilder(24, 0x4840D6)},
        {"DF1", ModesDataBuilder(1, 0x4840D6)},
    };
    for (const auto& [name, frame] : cases) {
        SCOPED_TRACE(name);
        std::string out = "previous line";
        EXPECT_FALSE(writer.writeMessage(out, frame));
        EXPECT_EQ(out, "previous line");
    }
    // Not even the DF18 frame of type code 29 leaves a multilateration record behind.
    EXPECT_EQ(writer.mlatStateCount(), 0u);
}

TEST_F(SbsMsgWriterTest, NumbersRoundAsFixedPoint) {
    // Fixed-point rounding to one decimal: 0.06 becomes 0.1, and 359.96 becomes 360.0 rather than
    // wrapping to 0.0.
    EXPECT_EQ(write(ModesDataBuilder(17, 0x4840D6).type(19).groundSpeed(0.06).track(359.96).verticalRate(0)),
              "MSG,4,0,0,4840D6,0," + dt + ",,,0.1,360.0,,,0,,,,,\r\n");
}

TEST_F(SbsMsgWriterTest, DateAndTimeFollowTheClockAndTheLocalTimeFlag) {
    const ModesDataBuilder frame(11, 0x4840D6);
    const std::string tail = ",,,,,,,,,,,,\r\n";
    // Base case: the fixed instant gives 09.123 in both date-time pairs.
    EXPECT_EQ(write(frame), "MSG,8,0,0,4840D6,0," + dt + tail);

    // The next millisecond is not served from the cached text.
    now += 1ms;
    EXPECT_EQ(write(frame), "MSG,8,0,0,4840D6,0,2024/03/05,07:08:09.124,2024/03/05,07:08:09.124" + tail);
    // Milliseconds are truncated: .124999 is still .124.
    now += 543us;
    EXPECT_EQ(write(frame), "MSG,8,0,0,4840D6,0,2024/03/05,07:08:09.124,2024/03/05,07:08:09.124" + tail);

    // The process-wide TZ is saved so it can be restored and later tests keep their zone.
    const char* previous = std::getenv("TZ");
    const std::optional<std::string> savedZone =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("TZ", "EET-2", 1);  // two hours east of UTC, no daylight saving
    tzset();
    writer.setLocalTime(true);
    const std::string local = write(frame);  // the same millisecond as before
    // TZ is restored right after the single write and before any check, so the changed zone
    // affects only that write.
    if (savedZone) {
        setenv("TZ", savedZone->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    // 07:08:09.124 UTC plus two hours is 09:08:09.124, the same millisecond as the UTC line above.
    EXPECT_EQ(local, "MSG,8,0,0,4840D6,0,2024/03/05,09:08:09.124,2024/03/05,09:08:09.124" + tail);

    // Across midnight in UTC.
    writer.setLocalTime(false);
    // 23:59:59.999999 is cut to .999 and stays on 2023/12/31; rounding would have moved it into
    // the next year.
    now = sys_days{2023y / December / 31} + 23h + 59min + 59s + 999999us;
    EXPECT_EQ(write(frame), "MSG,8,0,0,4840D6,0,2023/12/31,23:59:59.999,2023/12/31,23:59:59.999" + tail);
}

// Three multilateration frames of one aircraft: each line carries everything known so far.
TEST_F(SbsMsgWriterTest, MultilaterationFramesMergeIntoMlatLines) {
    const uint32_t icao = 0xA1B2C3;
    // MLAT lines always start MLAT,3,1,1 and end that head with 1, whatever the frame's type code.
    const std::string head = "MLAT,3,1,1,A1B2C3,1," + dt + ",";
    // Compared with MSG lines, MLAT lines write coordinates with four decimals (40.689247 gives
    // 40.6892) and speed and track as whole numbers (245.6 gives 246, 87.4 gives 87).
    const std::pair<ModesDataBuilder, std::string> sequence[] = {
        {ModesDataBuilder(18, icao, 1000)
             .cf(2)
             .type(11)
             .altitude(3025)
             .position(40.689247, -74.044502)
             .alert(false)
             .spi(false),
         head + ",3025,,,40.6892,-74.0445,,,0,,0,,,,\r\n"},
        {ModesDataBuilder(18, icao, 1001).cf(2).type(19).groundSpeed(245.6).track(87.4).verticalRate(640),
         head + ",3025,246,87,40.6892,-74.0445,640,,0,,0,,,,\r\n"},
        {ModesDataBuilder(18, icao, 1002).cf(2).type(11).altitude(3100).position(40.7, -74.01),
         head + ",3100,246,87,40.7000,-74.0100,640,,0,,0,,,,\r\n"},
        {ModesDataBuilder(18, icao, 1003).cf(2).type(4).callsign("N123AB"),
         head + "N123AB,3100,246,87,40.7000,-74.0100,640,,0,,0,,,,\r\n"},
        {ModesDataBuilder(18, icao, 1004).cf(2).type(28).squawk(0x0042).emergency(true).onGround(true),
         head + "N123AB,3100,246,87,40.7000,-74.0100,640,0042,0,-1,0,-1,,,\r\n"},
    };
    // Each line keeps the fields of earlier frames of this address: the third frame changes the
    // altitude from 3025 to 3100 and the position, while 246, 87 and 640 stay.
    for (const auto& [frame, expected] : sequence) {
        const std::string line = write(frame);
        EXPECT_EQ(line, expected);
        // MLAT lines have 25 fields, three more than MSG lines.
        EXPECT_EQ(fieldCount(line), 25u);
    }
    // Five frames of one address leave exactly one record.
    EXPECT_EQ(writer.mlatStateCount(), 1u);

    // A DF 18 frame with another control field is an ordinary line and merges nothing.
    EXPECT_EQ(write(ModesDataBuilder(18, icao).cf(6).type(19).groundSpeed(1)),
              "MSG,4,0,0,A1B2C3,0," + dt + ",,,1.0,,,,,,,,,\r\n");
}

TEST_F(SbsMsgWriterTest, IdleMlatRecordsArePurgedAfterThirtySeconds) {
    const uint32_t start = 1'700'000'000;
    const auto at = [](uint32_t second) { return system_clock::time_point(seconds(second)); };
    struct Case {
        int32_t idle;  // negative: the clock stepped back
        bool kept;
    };
    // idle is the number of seconds from the first aircraft's frame to the second's: 30 keeps the
    // first record, 31 drops it, and a clock that steps back drops nothing.
    for (const Case c : {Case{30, true}, Case{31, false}, Case{-1, true}, Case{-600, true}}) {
        SCOPED_TRACE(c.idle);
        // A new writer for each case so that no record carries over; it still reads the fixture's
        // now.
        SbsMsgWriter purging([&] { return now; });
        std::string out;
        now = at(start);
        ASSERT_TRUE(
            purging.writeMessage(out, ModesDataBuilder(18, 0x111111, start).cf(2).type(11).altitude(5000)));
        now = at(start + c.idle);
        ASSERT_TRUE(purging.writeMessage(out, ModesDataBuilder(18, 0x222222, start + c.idle).cf(2).type(11)));
        // Counted after the second aircraft's frame at start + idle: 2 if the first record
        // survived, 1 if it was purged.
        EXPECT_EQ(purging.mlatStateCount(), c.kept ? 2u : 1u);
        // The first aircraft's altitude is still known only while its record was kept.
        ASSERT_TRUE(purging.writeMessage(out, ModesDataBuilder(18, 0x111111, start + c.idle).cf(2).type(19)));
        // The altitude 5000 came only from the first frame, so it reappears in the line only if
        // the record was kept.
        EXPECT_EQ(out.find(",5000,") != std::string::npos, c.kept) << out;
    }
}

// A flood of made-up multilateration aircraft fills the table: a real aircraft heard later takes
// the place of the one silent longest, and its lines keep what it sent while the flood goes on.
TEST_F(SbsMsgWriterTest, AFullMlatTableMakesRoomForANewAircraft) {
    // Captures the log so the warning text and how often it appears can be checked.
    test::LogCapture log;
    const uint32_t second = 1'700'000'000;
    now = system_clock::time_point(seconds(second));
    uint32_t madeUp = 0x100000;
    // Each call adds new consecutive addresses from 0x100000, all at the same second, and write
    // checks that every one still gets a line.
    const auto flood = [&](uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            write(ModesDataBuilder(18, madeUp++, second).cf(2).type(11));
        }
    };
    const uint32_t icao = 0xA1B2C3;
    // Date text of second 1,700,000,000 in UTC, the clock time set above.
    const std::string head = "MLAT,3,1,1,A1B2C3,1,2023/11/14,22:13:20.000,2023/11/14,22:13:20.000,";

    // Fills the table exactly, so the real aircraft is the first address beyond capacity.
    flood(SbsMsgWriter::maxMlatStates);
    EXPECT_EQ(write(ModesDataBuilder(18, icao, second).cf(2).type(11).altitude(3025).position(40.689247, -74.044502)),
              head + ",3025,,,40.6892,-74.0445,,,,,,,,,\r\n");
    // Each of the 1000 new addresses needs room; the real aircraft's record survives them, since
    // its altitude and position still appear next to the new speed and track below.
    flood(1000);
    EXPECT_EQ(write(ModesDataBuilder(18, icao, second).cf(2).type(19).groundSpeed(245.6).track(87.4)),
              head + ",3025,246,87,40.6892,-74.0445,,,,,,,,,\r\n");
    // The table stays at its bound; eviction never lets it grow.
    EXPECT_EQ(writer.mlatStateCount(), SbsMsgWriter::maxMlatStates);
    // Exactly one warning for the whole flood, not one per evicted record.
    EXPECT_EQ(log.texts(LOG_WARNING),
              std::vector<std::string>{"MLAT merge table full (16384 aircraft): the aircraft silent longest "
                                       "makes room for each new one"});
}

}  // namespace
}  // namespace vantrel

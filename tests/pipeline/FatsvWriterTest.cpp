#include "pipeline/FatsvWriter.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/frames/ModesDataBuilder.h"

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::ModesDataBuilder;

// A writer whose lines are recorded and whose clock the test sets.
class FatsvWriterTest : public ::testing::Test {
  protected:
    boost::asio::io_context io;
    std::vector<std::string> lines;
    uint32_t now = 0;
    FatsvWriter writer{io, [this](std::string_view line) { lines.emplace_back(line); },
                       [this] { return now; }};

    // The lines written by one pass at the given second.
    std::vector<std::string> writeAllAt(uint32_t second) {
        lines.clear();
        now = second;
        writer.writeAll();
        return lines;
    }
};

// One step of an aircraft's timeline: a frame received at `time`, or a timer tick at `time` that
// writes a line whose clock is `lineClock` (0: no line).
struct Step {
    bool isTick;
    uint32_t time;
    std::optional<int32_t> altitude;
    std::optional<double> heading;
    bool position;
    uint32_t lineClock;
};

Step frame(uint32_t time, std::optional<int32_t> altitude, std::optional<double> heading,
           bool position = true) {
    return {false, time, altitude, heading, position, 0};
}
Step tick(uint32_t time, uint32_t lineClock = 0) {
    return {true, time, std::nullopt, std::nullopt, false, lineClock};
}

// Frames every second from `from` to `to`, each with a position and 20 ft higher than the last
// (from `altitude`), each followed by a tick; the ticks at lineTicks write a line of their second.
std::vector<Step> heardEverySecond(uint32_t from, uint32_t to, int32_t altitude,
                                   const std::vector<uint32_t>& lineTicks) {
    std::vector<Step> steps;
    for (uint32_t t = from; t <= to; ++t) {
        steps.push_back(frame(t, altitude + 20 * static_cast<int32_t>(t - from), std::nullopt));
        const bool line = std::find(lineTicks.begin(), lineTicks.end(), t) != lineTicks.end();
        steps.push_back(tick(t, line ? t : 0));
    }
    return steps;
}

// Ticks every second from `from`, `count` of them, none writing a line.
std::vector<Step> silentTicks(uint32_t from, uint32_t count) {
    std::vector<Step> steps;
    for (uint32_t t = from; t < from + count; ++t) {
        steps.push_back(tick(t));
    }
    return steps;
}

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

struct Timeline {
    const char* name;
    std::vector<Step> steps;
};

TEST_F(FatsvWriterTest, RateRulesTimeline) {
    const std::nullopt_t none = std::nullopt;
    const Timeline timelines[] = {
        {"low aircraft: a line after 5 s with enough change, else after 10 s",
         {frame(100, 5000, 90), tick(101), frame(104, 5100, 95), tick(104), frame(105, 5100, 95),
          tick(105, 105), frame(110, 5120, 96), tick(110), frame(114, 5120, 96), tick(114),
          frame(115, 5120, 96), tick(115, 115)}},
        {"low aircraft with unchanged heading waits for 10 s",
         {frame(100, 5000, 90), frame(105, 5100, 91.5), tick(105), frame(109, 5100, 91.5), tick(109),
          frame(110, 5100, 91.5), tick(110, 110)}},
        {"no heading: the altitude step alone decides, 50 ft is enough and 49 ft is not",
         {frame(100, 5000, none), frame(105, 5050, none), tick(105, 105), frame(110, 5099, none), tick(110),
          frame(115, 5099, none), tick(115, 115)}},
        {"high aircraft: at most one line per 30 s whatever changes",
         {frame(100, 35000, 0), frame(105, 36000, 90), tick(105), frame(129, 37000, 180), tick(129),
          frame(130, 37000, 180), tick(130, 130), frame(135, 20000, 0), tick(135), frame(160, 20000, 0),
          tick(160, 160)}},
        {"exactly 10000 ft is not high, yet counts as high for recency",
         {frame(100, 9900, 0), frame(105, 10000, 10), tick(105, 105), frame(110, 10000, 11), tick(110),
          frame(134, 10000, 11), tick(134), frame(135, 10000, 11), tick(135, 135)}},
        {"without a position a line waits for 30 s",
         {frame(100, 5000, 0, false), frame(105, 6000, 90, false), tick(105), frame(129, 7000, 180, false),
          tick(129), frame(130, 7000, 180, false), tick(130, 130)}},
        {"heading 359 to 1 is a 2-degree change",
         {frame(100, none, 359), frame(105, none, 1), tick(105, 105)}},
        {"heading 359 to 0.5 is below 2 degrees",
         {frame(100, none, 359), frame(105, none, 0.5), tick(105), frame(129, none, 0.5), tick(129),
          frame(130, none, 0.5), tick(130, 130)}},
        {"the last line's time counts from the tick, frames older than it make no line",
         {frame(100, 5000, 90), frame(105, 5100, 95), tick(108, 105), frame(107, 5200, 100), tick(109),
          frame(112, 5300, 105), tick(112), frame(113, 5300, 105), tick(113, 113)}},
        {"the clock steps back 600 s: an aircraft still heard gets its lines 5 s after the step",
         heardEverySecond(1000, 1010, 5000, {1005, 1010}) + heardEverySecond(411, 421, 5220, {416, 421})},
        {"the clock steps back 600 s: an aircraft silent since gets one last line",
         std::vector<Step>{frame(1000, 5000, none), frame(1006, 5100, none), tick(406, 1006)} +
             silentTicks(407, 120)},
    };
    for (const auto& timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        FatsvWriter fatsv(
            io, [this](std::string_view line) { lines.emplace_back(line); }, [this] { return now; });
        for (const Step& step : timeline.steps) {
            SCOPED_TRACE(step.time);
            if (step.isTick) {
                lines.clear();
                now = step.time;
                fatsv.writeAll();
                if (step.lineClock == 0) {
                    EXPECT_TRUE(lines.empty()) << lines.front();
                } else {
                    ASSERT_EQ(lines.size(), 1u);
                    EXPECT_EQ(
                        lines[0].rfind("clock\t" + std::to_string(step.lineClock) + "\thexid\t4840D6", 0), 0u)
                        << lines[0];
                }
                continue;
            }
            ModesDataBuilder data(17, 0x4840D6, step.time);
            if (step.altitude) {
                data.altitude(*step.altitude);
            }
            if (step.heading) {
                data.track(*step.heading);
            }
            if (step.position) {
                data.position(52.1, 4.2);
            }
            fatsv.update(data);
        }
    }
}

TEST_F(FatsvWriterTest, LineFormat) {
    // Short address (no zero fill), squawk 0, every value.
    writer.update(ModesDataBuilder(17, 0x00ABCD, 100).callsign("BAW12").squawk(0).altitude(2000));
    writer.update(ModesDataBuilder(17, 0x00ABCD, 101).groundSpeed(451.9).onGround(false));
    writer.update(ModesDataBuilder(17, 0x00ABCD, 110).position(51.4706, -0.461941).track(359.9));
    // Squawk digits without fill, on the ground, a latitude without longitude is no position.
    writer.update(ModesDataBuilder(21, 0x4840D6, 110).squawk(0x0123));
    writer.update(ModesDataBuilder(17, 0x4840D6, 140).onGround(true).latitudeOnly(10));
    EXPECT_EQ(writeAllAt(140),
              (std::vector<std::string>{
                  "clock\t110\thexid\tABCD\tident\tBAW12\tsquawk\t0\talt\t2000\tspeed\t451\tairGround\tA"
                  "\tlat\t51.47060\tlon\t-0.46194\theading\t359\n",
                  "clock\t140\thexid\t4840D6\tsquawk\t123\tairGround\tG\n"}));
}

TEST_F(FatsvWriterTest, RecordsExpireAfterSixtySecondsWithoutFrames) {
    writer.update(ModesDataBuilder(17, 0x111111, 100).altitude(5000));
    writer.update(ModesDataBuilder(17, 0x222222, 159));
    EXPECT_EQ(writer.recordCount(), 2u);
    writer.update(ModesDataBuilder(17, 0x222222, 160));
    EXPECT_EQ(writer.recordCount(), 1u);
    // No line for the expired aircraft afterwards, even when its time would have come.
    for (const std::string& line : writeAllAt(200)) {
        EXPECT_EQ(line.find("111111"), std::string::npos) << line;
    }
    // A frame without any value still refreshes the record.
    writer.update(ModesDataBuilder(17, 0x222222, 219));
    writer.update(ModesDataBuilder(17, 0x333333, 220));
    EXPECT_EQ(writer.recordCount(), 2u);
    // The clock stepped back: records last heard "later" than this frame are not stale.
    writer.update(ModesDataBuilder(17, 0x444444, 210));
    EXPECT_EQ(writer.recordCount(), 3u);
}

// A flood of made-up aircraft fills the table: a real aircraft heard later takes the place of the
// one silent longest, and gets its lines while the flood goes on.
TEST_F(FatsvWriterTest, AFullTableMakesRoomForANewAircraft) {
    test::LogCapture log;
    uint32_t madeUp = 0x100000;
    const auto flood = [&](uint32_t count, uint32_t time) {
        for (uint32_t i = 0; i < count; ++i) {
            writer.update(ModesDataBuilder(17, madeUp++, time));
        }
    };
    flood(FatsvWriter::maxRecords, 100);
    writer.update(ModesDataBuilder(17, 0x4840D6, 101).altitude(5000).position(52, 4));
    flood(1000, 103);
    writer.update(ModesDataBuilder(17, 0x4840D6, 106).altitude(5100).position(52.01, 4));
    EXPECT_EQ(writer.recordCount(), FatsvWriter::maxRecords);
    EXPECT_EQ(writeAllAt(106), std::vector<std::string>{
                                   "clock\t106\thexid\t4840D6\talt\t5100\tlat\t52.01000\tlon\t4.00000\n"});
    EXPECT_EQ(
        log.texts(LOG_WARNING),
        std::vector<std::string>{"FATSV aircraft table full (16384 aircraft): the aircraft silent longest "
                                 "makes room for each new one"});
}

TEST_F(FatsvWriterTest, TimerTicksCancelsAndFails) {
    test::LogCapture log;
    writer.update(ModesDataBuilder(17, 0x4840D6, 100).altitude(5000).position(1, 2));
    writer.update(ModesDataBuilder(17, 0x4840D6, 110).altitude(5000).position(1, 2));

    // A real tick one second after the start writes the due line and arms the next tick.
    now = 111;
    writer.startTimer();
    EXPECT_EQ(io.run_one_for(std::chrono::seconds(10)), 1u);
    EXPECT_EQ(lines.size(), 1u);

    // Cancelling the pending tick: DEBUG text, no further line, nothing armed any more.
    writer.stopTimer();
    io.restart();
    EXPECT_EQ(io.run(), 1u);
    EXPECT_EQ(log.count("FATSV Timer stop"), 1u);
    EXPECT_EQ(lines.size(), 1u);

    // Any other error: ERROR text, the timer is not armed again.
    writer.handleTimer(make_error_code(boost::asio::error::bad_descriptor));
    io.restart();
    EXPECT_EQ(io.run(), 0u);
    const auto errors = log.texts(LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "FATSV Timer fail Bad file descriptor");

    // A tick already due when the stop came completes without an error: it is not armed again,
    // so the loop runs out of work and the program can end.
    writer.startTimer();
    writer.stopTimer();
    writer.handleTimer({});
    io.restart();
    io.run_for(std::chrono::seconds(3));
    EXPECT_TRUE(io.stopped());
}

TEST_F(FatsvWriterTest, DestroyedWriterIgnoresItsPendingTick) {
    test::LogCapture log;
    auto fatsv = std::make_unique<FatsvWriter>(io, [](std::string_view) { FAIL(); });
    fatsv->startTimer();
    fatsv.reset();
    io.run();
    EXPECT_FALSE(log.contains("FATSV Timer stop"));
}

}  // namespace
}  // namespace vantrel

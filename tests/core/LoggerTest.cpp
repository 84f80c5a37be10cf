/*
 * Checks the process-wide Logger through its static calls: the line format, the separate levels of
 * console, file and memory, the sequence-numbered memory that getLog reads after an index, and
 * failing files. The LoggerTest fixture turns the console off at DEBUG and empties the memory
 * before each test, and closes the file and restores the console afterwards, so no test's settings
 * reach the next.
 */
#include "core/Logger.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <regex>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(LoggerFormatTest, LineHasDateTimeMillisecondsTagAndText) {
    // The last three digits of the millisecond count, 045, become the fraction after the seconds;
    // the date and time are matched only by shape.
    std::string line = Logger::formatLine(1609855387045LL, LOG_INFO, "Closed successfully");
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.045  INFO     Closed successfully)")))
        << line;
}

TEST(LoggerFormatTest, EveryLevelHasItsNineCharacterTagAndOthersNone) {
    // Each tag is padded to nine characters; values outside the named levels, here 0, 6 and -1,
    // get no tag, so the text follows the two spaces after the time directly.
    const std::vector<std::pair<int, std::string>> cases = {{LOG_ERROR, "ERROR    "},
                                                            {LOG_WARNING, "WARNING  "},
                                                            {LOG_NOTICE, "NOTICE   "},
                                                            {LOG_INFO, "INFO     "},
                                                            {LOG_DEBUG, "DEBUG    "},
                                                            {0, ""},
                                                            {6, ""},
                                                            {-1, ""}};
    for (const auto& [level, tag] : cases) {
        const std::string line = Logger::formatLine(1609855387005LL, level, "text");
        EXPECT_TRUE(
            std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.005  )" + tag + "text")))
            << level << ": " << line;
    }
}

// One remembered line as a test sees it: getLog's sequence and level, with the text cut out of the
// formatted line.
struct Remembered {
    uint32_t sequence;
    int level;
    std::string text;  // the line without its date, time and tag
};

// The Logger is process-wide: every test starts from a known state and puts the console settings
// back, closing any file it opened.
class LoggerTest : public testing::Test {
  protected:
    void SetUp() override {
        savedConsoleOn = Logger::consoleOn();
        savedConsoleLevel = Logger::consoleLevel();
        // With the console off at DEBUG nothing is printed, yet the memory, which follows the
        // console level, keeps every level.
        Logger::setConsole(false, LOG_DEBUG);
        // getLog never returns sequence 0: let a marker take it when this is the process's first line.
        Logger::log(LOG_DEBUG, "test start");
        Logger::clear();
    }
    void TearDown() override {
        // The file is closed before the console is restored, and the memory is emptied last so no
        // line of this test is seen by the next.
        Logger::close();
        Logger::setConsole(savedConsoleOn, savedConsoleLevel);
        Logger::clear();
    }

    static std::vector<Remembered> remembered(uint32_t index) {
        std::vector<Remembered> out;
        for (const LogEntry& entry : Logger::getLog(index)) {
            out.push_back(
                {entry.sequence, entry.level, entry.line.size() >= 34 ? entry.line.substr(34) : entry.line});
        }
        return out;
    }

    // The sequence number the next line will get.
    static uint32_t nextSequence() {
        // The probe is kept whenever the console level admits ERROR; its sequence plus one is the
        // next number. When nothing was kept, 1 is returned.
        Logger::log(LOG_ERROR, "probe");
        const std::vector<Remembered> all = remembered(0);
        // Clearing drops the probe but not its number, so the next line still gets probe + 1.
        Logger::clear();
        return all.empty() ? 1 : all.back().sequence + 1;
    }

    static std::vector<std::string> texts(const std::vector<Remembered>& entries) {
        std::vector<std::string> out;
        for (const Remembered& entry : entries) {
            out.push_back(entry.text);
        }
        return out;
    }

    bool savedConsoleOn = false;
    int savedConsoleLevel = LOG_INFO;
};

TEST_F(LoggerTest, EachSinkHasItsOwnLevelAndTheMemoryFollowsTheConsoleLevel) {
    test::TempDir dir;
    const std::string file = dir.file("vantrel.log");
    // The console should print only the ERROR line, the file all three lines, and the memory,
    // following the console level, only the ERROR line.
    Logger::setConsole(true, LOG_NOTICE);
    Logger::setLogFile(file, LOG_DEBUG);
    testing::internal::CaptureStdout();
    Logger::log(LOG_ERROR, "an error");
    Logger::log(LOG_INFO, "some info");
    Logger::log(LOG_DEBUG, "a detail");
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(std::regex_match(console, std::regex(R"([-0-9]{10} [:.0-9]{12}  ERROR    an error\n)")))
        << console;
    const std::vector<std::string> fileLines = test::readLines(file);
    ASSERT_EQ(fileLines.size(), 3u);
    EXPECT_TRUE(std::regex_search(fileLines[1], std::regex("  INFO     some info$"))) << fileLines[1];
    EXPECT_TRUE(std::regex_search(fileLines[2], std::regex("  DEBUG    a detail$"))) << fileLines[2];
    EXPECT_EQ(texts(remembered(0)), std::vector<std::string>{"an error"});

    // The console switch does not matter to the memory, only its level does.
    Logger::setConsole(false, LOG_INFO);
    testing::internal::CaptureStdout();
    // Nothing reaches stdout, yet the INFO line now joins the ERROR line in memory because the
    // level became INFO.
    Logger::log(LOG_INFO, "quiet info");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(texts(remembered(0)), (std::vector<std::string>{"an error", "quiet info"}));
}

// enabled() answers for the sinks that keep a level: the console when on, the file when open,
// and the remembered lines only once something reads them; printedOrWritten() for the console and
// the file alone.
TEST_F(LoggerTest, EnabledTellsWhetherASinkOrAReaderKeepsALevel) {
    test::TempDir dir;
    // The two highest fields are the least severe levels still answered true; 0 makes every level
    // false.
    const struct {
        const char* name;
        test::LogSinks sinks;
        bool memoryRead;
        int highestEnabled;
        int highestPrintedOrWritten;
    } cases[] = {
        {"console at NOTICE", {true, LOG_NOTICE, 0}, false, LOG_NOTICE, LOG_NOTICE},
        {"console off, memory unread", {false, LOG_DEBUG, 0}, false, 0, 0},
        {"console off, memory read", {false, LOG_NOTICE, 0}, true, LOG_NOTICE, 0},
        {"console off, memory read at DEBUG", {false, LOG_DEBUG, 0}, true, LOG_DEBUG, 0},
        {"console at DEBUG, memory read", {true, LOG_DEBUG, 0}, true, LOG_DEBUG, LOG_DEBUG},
        {"file at DEBUG, console at INFO", {true, LOG_INFO, LOG_DEBUG}, false, LOG_DEBUG, LOG_DEBUG},
        {"file at DEBUG, console off, memory read",
         {false, LOG_DEBUG, LOG_DEBUG},
         true,
         LOG_DEBUG,
         LOG_DEBUG},
        {"file at INFO, memory at DEBUG unread", {false, LOG_DEBUG, LOG_INFO}, false, LOG_INFO, LOG_INFO},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        row.sinks.apply(dir.file("vantrel.log"));
        Logger::setMemoryRead(row.memoryRead);
        for (int level = LOG_ERROR; level <= LOG_DEBUG; ++level) {
            // A level counts when its number is at or below the row's highest: the NOTICE row
            // expects ERROR, WARNING and NOTICE true and INFO and DEBUG false.
            EXPECT_EQ(Logger::enabled(level), level <= row.highestEnabled) << "level " << level;
            EXPECT_EQ(Logger::printedOrWritten(level), level <= row.highestPrintedOrWritten)
                << "level " << level;
        }
        // Closing the file and marking the memory unread puts the next row back at the fixture's
        // start, apart from the console, which the next apply sets.
        Logger::close();
        Logger::setMemoryRead(false);
    }
}

TEST_F(LoggerTest, LevelZeroOnBothSinksShowsAndKeepsNothing) {
    test::TempDir dir;
    const std::string file = dir.file("vantrel.log");
    // Level 0 on the console also gives the memory level 0, so even an ERROR line is not kept.
    Logger::setConsole(true, 0);
    Logger::setLogFile(file, 0);
    testing::internal::CaptureStdout();
    Logger::log(LOG_ERROR, "nobody hears this");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(test::readLines(file).empty());
    EXPECT_TRUE(remembered(0).empty());
}

TEST_F(LoggerTest, MemoryKeepsTheNewestThousandLinesOldestFirst) {
    Logger::setConsole(false, LOG_INFO);
    for (int i = 0; i < 1001; ++i) {
        Logger::log(LOG_INFO, "line " + std::to_string(i));
    }
    const std::vector<Remembered> all = remembered(0);
    ASSERT_EQ(all.size(), 1000u);
    EXPECT_EQ(all.front().text, "line 1");
    EXPECT_EQ(all.back().text, "line 1000");
    for (size_t i = 1; i < all.size(); ++i) {
        EXPECT_EQ(all[i].sequence, all[i - 1].sequence + 1);
    }
}

TEST_F(LoggerTest, GetLogReturnsTheLinesAfterTheIndex) {
    const uint32_t first = nextSequence();
    Logger::setConsole(false, LOG_NOTICE);
    Logger::log(LOG_ERROR, "one");
    Logger::log(LOG_INFO, "not kept");  // takes a sequence number all the same
    Logger::log(LOG_WARNING, "three");
    Logger::log(LOG_NOTICE, "four");

    const std::vector<Remembered> all = remembered(0);
    ASSERT_EQ(texts(all), (std::vector<std::string>{"one", "three", "four"}));
    EXPECT_EQ(all[0].sequence, first);
    EXPECT_EQ(all[0].level, LOG_ERROR);
    // The INFO line used first + 1, so the kept lines' sequences skip it.
    EXPECT_EQ(all[1].sequence, first + 2);
    EXPECT_EQ(all[2].sequence, first + 3);

    // getLog returns the lines whose sequence is above the index: above first, that is three and
    // four.
    EXPECT_EQ(texts(remembered(first)), (std::vector<std::string>{"three", "four"}));
    EXPECT_TRUE(remembered(first + 3).empty());           // everything already read
    EXPECT_TRUE(remembered(first + 4).empty());           // the next sequence is not above it
    EXPECT_EQ(texts(remembered(first + 5)), texts(all));  // from before a restart: everything
    // The largest index is also above the next sequence and so returns everything.
    EXPECT_EQ(texts(remembered(0xFFFFFFFFu)), texts(all));
}

TEST_F(LoggerTest, ClearForgetsTheLinesButNotTheSequence) {
    const uint32_t first = nextSequence();
    Logger::log(LOG_ERROR, "before");
    Logger::clear();
    EXPECT_TRUE(remembered(0).empty());
    Logger::log(LOG_ERROR, "after");
    const std::vector<Remembered> all = remembered(0);
    ASSERT_EQ(all.size(), 1u);
    // The cleared line took first; the counter went on to first + 1.
    EXPECT_EQ(all[0].sequence, first + 1);
}

TEST_F(LoggerTest, LogFileInAMissingDirectoryIsReportedAndLoggingGoesOn) {
    test::TempDir dir;
    const std::string file = dir.file("missing/vantrel.log");
    testing::internal::CaptureStderr();
    Logger::setLogFile(file, LOG_DEBUG);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open logfile " + file + "\n");
    EXPECT_FALSE(Logger::fileOn());
    Logger::log(LOG_ERROR, "still logging");
    EXPECT_EQ(texts(remembered(0)), std::vector<std::string>{"still logging"});
}

TEST_F(LoggerTest, LogFileIsAppendedTo) {
    test::TempDir dir;
    const std::string file = dir.file("vantrel.log");
    Logger::setLogFile(file, LOG_INFO);
    Logger::log(LOG_INFO, "first run");
    Logger::close();
    Logger::setLogFile(file, LOG_INFO);
    Logger::log(LOG_INFO, "second run");
    Logger::close();
    const std::vector<std::string> lines = test::readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("first run$")));
    EXPECT_TRUE(std::regex_search(lines[1], std::regex("second run$")));
}

TEST_F(LoggerTest, AFailedFileWriteDoesNotStopLaterLines) {
    test::TempDir dir;
    const std::string file = dir.file("vantrel.log");
    Logger::setLogFile(file, LOG_INFO);
    // Files may not grow for a moment: the first line cannot be written (as on a full disk).
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With the file-size limit at 0, a write that would grow the file raises SIGXFSZ, whose
    // default action ends the process; ignoring it makes the write fail instead.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    tiny.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    Logger::log(LOG_INFO, "while the disk is full");
    // The limit is restored before the handler, so no growing write happens while SIGXFSZ would
    // again end the process.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(test::readLines(file).empty());

    Logger::log(LOG_INFO, "after space came back");
    const std::vector<std::string> lines = test::readLines(file);
    // A later line reaches the file once the limit is back, so one failed write does not stop the
    // file sink.
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_search(lines.back(), std::regex("after space came back$"))) << lines.back();
}

}  // namespace
}  // namespace vantrel

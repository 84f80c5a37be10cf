// "distances.json": its exact layout, the round trip through the file, the first start without a
// file, what a damaged or odd file loads as (and that it is kept aside), a failed write, and the
// hourly write with its end at stop.
#include "stats/PolarDistancesDumper.h"

#include "tests/support/frames/LogCapture.h"
#include "tests/support/processes/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <boost/asio/post.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

using test::LogCapture;
using test::TempDir;

// Every load in these tests gets this limit. The random ranges below stay under it (at most
// 349.99), and a range of exactly 350 loads as an empty degree.
constexpr float nauticalLimit = 350.0f;

// getline drops the newline after the last line, so a trailing newline adds no empty entry. That
// is why the final newline is checked on the raw text instead.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string fileText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is whole
// before the dumper reads it.
void writeFile(const std::string& fileName, const std::string& text) {
    std::ofstream(fileName, std::ios::binary) << text;
}

// A file of the given entries (each a list of value texts), as the program lays it out.
std::string fileOf(const std::vector<std::vector<std::string>>& entries) {
    // Builds a compact one-line layout with every value quoted, unlike the indented text toText
    // writes, so the loader is tested on a layout it did not write itself. For {{"1","2"}} this
    // gives {"polarDistances": [["1","2"]]}.
    std::string out = "{\"polarDistances\": [";
    for (size_t i = 0; i < entries.size(); ++i) {
        out += i == 0 ? "[" : ",[";
        for (size_t j = 0; j < entries[i].size(); ++j) {
            out += (j == 0 ? "\"" : ",\"") + entries[i][j] + "\"";
        }
        out += "]";
    }
    return out + "]}";
}

// Raises only degrees 0 and 359, so every degree between them stays at its empty value. The
// arguments go range, latitude, longitude, but the file lists latitude, longitude, range.
PolarDistances sample() {
    PolarDistances distances;
    distances.raise(0, 123.4567f, -33.865143f, 151.2099f);
    distances.raise(359, 0.25f, 0.000001f, -0.5f);
    return distances;
}

// A dumper of the given maxima in a temporary folder, with its log.
struct DumperFixture {
    // Members are built in declaration order, so the log capture, io, folder and held values all
    // exist before the dumper takes them. The getter reads held at each write, so a test changes
    // f.held to change what the next write holds.
    explicit DumperFixture(PolarDistances held = {}, std::chrono::seconds period = std::chrono::seconds(3600))
        : held(held), dumper(io, dir.file("distances.json"), period, [this] { return this->held; }) {}

    std::string file() const { return dumper.fileName(); }

    LogCapture log;
    boost::asio::io_context io;
    TempDir dir;
    PolarDistances held;
    PolarDistancesDumper dumper;
};

TEST(PolarDistancesDumperTest, TheFileHoldsEveryDegreeAsThreeFixedPointTextsOneALine) {
    const std::vector<std::string> lines = linesOf(PolarDistancesDumper::toText(sample()));
    ASSERT_EQ(lines.size(), 1804u);  // braces, member, 360 x 5, closing bracket
    const std::vector<std::string> head{
        "{",
        "    \"polarDistances\": [",
        "        [",
        "            \"-33.865143\",",
        "            \"151.209900\",",
        "            \"123.456703\"",  // the float's own value, six decimals
        "        ],",
        "        [",
        "            \"0.000000\",",
        "            \"0.000000\",",
        "            \"0.000000\"",
        "        ],",
    };
    // The first thirteen lines cover degree 0 and degree 1. They show that an unraised degree is
    // still written, as three zero texts.
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
    const std::vector<std::string> tail{
        "        [",
        "            \"0.000001\",",
        "            \"-0.500000\",",
        "            \"0.250000\"",
        "        ]",
        "    ]",
        "}",
    };
    // Degree 359 shows six decimals at both ends: a millionth survives, and -0.5 is padded to
    // -0.500000.
    EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
    // linesOf hides the final newline, so it is checked on the text itself.
    EXPECT_EQ(PolarDistancesDumper::toText(sample()).back(), '\n');
}

TEST(PolarDistancesDumperTest, AWrittenFileLoadsBackToTheSameValuesAndTheSameText) {
    // A fixed seed makes the values the same on every run.
    std::mt19937 random(19);
    std::uniform_real_distribution<float> lat(-90.0f, 90.0f), lon(-180.0f, 180.0f), range(0.0f, 349.99f);
    PolarDistances distances;
    // The step of 1 + degree % 3 raises degrees 0, 1, 3, 4, 6, 7 and so on, leaving 2, 5, 8 and so
    // on empty. Both kinds of degree therefore go through the round trip.
    for (size_t degree = 0; degree < PolarDistances::degrees; degree += 1 + degree % 3) {
        distances.raise(degree, range(random), lat(random), lon(random));
    }
    DumperFixture f(distances);
    ASSERT_TRUE(f.dumper.dump());
    const std::string written = fileText(f.file());
    EXPECT_EQ(written, PolarDistancesDumper::toText(distances));

    const PolarDistances loaded = PolarDistancesDumper::load(f.file(), nauticalLimit);
    for (size_t degree = 0; degree < PolarDistances::degrees; ++degree) {
        // The file keeps six decimals, so values are compared within a tolerance rather than
        // exactly.
        EXPECT_NEAR(loaded.range[degree], distances.range[degree], 1e-5) << degree;
        EXPECT_NEAR(loaded.latitude[degree], distances.latitude[degree], 1e-5) << degree;
        EXPECT_NEAR(loaded.longitude[degree], distances.longitude[degree], 1e-5) << degree;
    }
    // Writing the loaded values gives the same bytes again, so a load followed by a write changes
    // nothing.
    EXPECT_EQ(PolarDistancesDumper::toText(loaded), written);
}

TEST(PolarDistancesDumperTest, TheFirstStartWithoutAFileWritesAnEmptyOneAtOnce) {
    DumperFixture f(sample());
    // The dumper was built holding sample(), but held is emptied before loadOrCreate. The file it
    // writes shows that the write uses the getter's value at that moment.
    f.held = PolarDistances{};  // what the statistics hold before anything was heard
    EXPECT_FALSE(f.dumper.loadOrCreate(nauticalLimit).has_value());
    EXPECT_TRUE(f.log.contains("no " + f.file() + " provided"));
    EXPECT_EQ(fileText(f.file()), PolarDistancesDumper::toText(PolarDistances{}));
    // With no file there is nothing to keep aside, and the temporary file used for writing is gone
    // afterwards.
    EXPECT_FALSE(std::filesystem::exists(f.file() + ".bad"));
    EXPECT_FALSE(std::filesystem::exists(f.file() + ".tmp"));
}

TEST(PolarDistancesDumperTest, AFileThatCannotBeReadIsKeptAsBadAndWrittenAfresh) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // after "unable to load <file>"
    };
    // An empty error means the message is checked only for the tree's text. The 100000-deep
    // nesting must stop at a depth limit with its own message.
    const Case cases[] = {
        {"not JSON", "{\"polarDistances\": [[\"1\",", ": "},
        {"without the member", "{\"distances\": []}", ""},
        {"nested without end", std::string(100000, '[') + std::string(100000, ']'), ": nesting deeper than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumperFixture f;
        writeFile(f.file(), c.text);
        EXPECT_FALSE(f.dumper.loadOrCreate(nauticalLimit).has_value());
        const std::vector<std::string> errors = f.log.texts(LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        if (c.error.empty()) {
            EXPECT_NE(errors[0].find("polarDistances"), std::string::npos) << errors[0];  // the tree's text
        } else {
            // rfind at position 0 tests for a prefix, since the parser's own wording follows.
            EXPECT_EQ(errors[0].rfind("unable to load " + f.file() + c.error, 0), 0u) << errors[0];
        }
        // The unreadable bytes are kept unchanged beside the file. The file itself is rewritten
        // from the fixture's empty held values.
        EXPECT_EQ(fileText(f.file() + ".bad"), c.text);
        EXPECT_EQ(fileText(f.file()), PolarDistancesDumper::toText(PolarDistances{}));
    }
}

TEST(PolarDistancesDumperTest, SomethingOtherThanAFileInItsPlaceIsReportedAndNeverWaitedFor) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        bool keptAside;
    };
    // Opening a FIFO for reading with no writer blocks, so this case would hang if the loader
    // opened it before checking the file type.
    const Case cases[] = {
        {"a FIFO without a writer",
         [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, true},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumperFixture f(sample());
        c.make(f.file());
        EXPECT_FALSE(f.dumper.loadOrCreate(nauticalLimit).has_value());
        const std::vector<std::string> errors = f.log.texts(LOG_ERROR);
        // Only the first error is checked, so errors logged after it do not matter here.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors[0], "unable to load " + f.file() + ": not a regular file");
        // The FIFO is moved aside and replaced by a fresh file of the held values. The folder is
        // left where it is.
        if (c.keptAside) {
            EXPECT_TRUE(std::filesystem::is_fifo(f.file() + ".bad"));
            EXPECT_EQ(fileText(f.file()), PolarDistancesDumper::toText(sample()));
        } else {
            EXPECT_TRUE(std::filesystem::is_directory(f.file())) << "a folder is left where it is";
        }
    }
}

TEST(PolarDistancesDumperTest, ValuesTheProgramCouldNotHaveWrittenLoadAsAnEmptyDegree) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> entries;
        PolarDistances expected;
    };
    // The good texts list latitude, longitude, range, the order in which the file is written.
    PolarDistances first;  // degree 0 at 50 N, 8 E, 100 units
    first.raise(0, 100.0f, 50.0f, 8.0f);
    PolarDistances noLatitude;
    noLatitude.raise(0, 100.0f, 0.0f, 8.0f);
    const std::vector<std::string> good{"50.000000", "8.000000", "100.000000"};
    // 400 entries with the good one at index 359: only the first 360 are read, so the expected
    // chart has degree 359 good and none after it.
    std::vector<std::vector<std::string>> tooMany(400, {"1", "1", "1"});
    tooMany[359] = good;
    // Each rejected value empties its whole degree instead of failing the load. So every case must
    // load with no error and no kept-aside file. An unparsable text reads as 0 rather than
    // rejecting the degree.
    const Case cases[] = {
        {"as written", {good}, first},
        {"a text that is no number reads 0", {{"north", "8.0", "100"}}, noLatitude},
        {"leading blanks and a plus sign", {{" +50", "8", "1e2"}}, first},
        {"a fourth value is ignored", {{"50", "8", "100", "7"}}, first},
        {"two values: no range", {{"50", "8"}}, PolarDistances{}},
        {"no values", {{}}, PolarDistances{}},
        {"not a number", {{"nan", "8", "100"}}, PolarDistances{}},
        {"an infinite range", {{"50", "8", "inf"}}, PolarDistances{}},
        {"a negative range", {{"50", "8", "-1"}}, PolarDistances{}},
        {"a range at the limit", {{"50", "8", "350"}}, PolarDistances{}},
        {"a latitude off the globe", {{"91", "8", "100"}}, PolarDistances{}},
        {"a longitude off the globe", {{"50", "180.5", "100"}}, PolarDistances{}},
        {"more than 360 entries: the first 360", tooMany,
         [] {
             // The lambda is invoked at once to build the expected chart in place.
             PolarDistances d;
             for (size_t i = 0; i < 359; ++i) {
                 d.raise(i, 1, 1, 1);
             }
             d.raise(359, 100.0f, 50.0f, 8.0f);
             return d;
         }()},
        {"fewer entries",
         {{}, good},
         [&] {
             PolarDistances d;
             d.raise(1, 100.0f, 50.0f, 8.0f);
             return d;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumperFixture f;
        writeFile(f.file(), fileOf(c.entries));
        const std::optional<PolarDistances> loaded = f.dumper.loadOrCreate(nauticalLimit);
        ASSERT_TRUE(loaded.has_value()) << f.log.texts(LOG_ERROR).front();
        // Compares the loaded chart with the expected one degree by degree; the default is empty
        // for every degree not set.
        EXPECT_EQ(*loaded, c.expected);
        EXPECT_TRUE(f.log.texts(LOG_ERROR).empty());
        EXPECT_FALSE(std::filesystem::exists(f.file() + ".bad"));
    }
}

TEST(PolarDistancesDumperTest, AFailedWriteLeavesTheOldFileAndIsLogged) {
    DumperFixture f(sample());
    ASSERT_TRUE(f.dumper.dump());
    const std::string before = fileText(f.file());
    // The temporary file cannot be made: a folder stands in its place.
    std::filesystem::create_directory(f.file() + ".tmp");
    // Changing held means a write that went through would change the file, so an unchanged file
    // shows that none did.
    f.held = PolarDistances{};
    EXPECT_FALSE(f.dumper.dump());
    EXPECT_EQ(f.log.texts(LOG_ERROR), std::vector<std::string>{"unable to dump polar distances to file"});
    EXPECT_EQ(fileText(f.file()), before);
}

TEST(PolarDistancesDumperTest, TheTimerWritesEachPeriodAndStopWritesOnceMoreAndEndsIt) {
    // A period of zero makes each wait end on the next turn of the loop.
    DumperFixture f(PolarDistances{}, std::chrono::seconds(0));  // every turn of the loop
    f.dumper.startTimer();
    // startTimer only arms the wait. Nothing is written until its handler runs.
    EXPECT_FALSE(std::filesystem::exists(f.file())) << "not before the period";
    f.held = sample();
    // run_one runs the ended wait's handler, which writes the held values and arms the next wait.
    ASSERT_EQ(f.io.run_one(), 1u);
    EXPECT_EQ(fileText(f.file()), PolarDistancesDumper::toText(sample()));
    f.held.raise(10, 10.0f, 1.0f, 1.0f);
    ASSERT_EQ(f.io.run_one(), 1u);  // re-armed
    EXPECT_EQ(fileText(f.file()), PolarDistancesDumper::toText(f.held));

    f.held.raise(20, 20.0f, 2.0f, 2.0f);
    // stop writes at once, without the loop running, so the file already holds degree 20.
    f.dumper.stop();
    EXPECT_EQ(fileText(f.file()), PolarDistancesDumper::toText(f.held));
    // The cancelled wait's handler logs one debug line and arms nothing. With no work left, run
    // returns.
    f.io.run();  // the cancelled wait ends, and nothing is armed again
    size_t cancelled = 0;
    for (const std::string& text : f.log.texts(LOG_DEBUG)) {
        cancelled += text.rfind("PolarDistancesDumper::timerHandler(): ", 0) == 0;
    }
    EXPECT_EQ(cancelled, 1u);
    std::filesystem::remove(f.file());
    // The file is removed first, so a second write would show up as a new file.
    f.dumper.stop();  // once only
    EXPECT_FALSE(std::filesystem::exists(f.file()));
}

TEST(PolarDistancesDumperTest, AStopThatComesWhileAnEndedWaitIsStillToBeHandledEndsTheTimer) {
    // stop() posted behind a number of other handlers, so that it comes at every point of the
    // wait's turn, also after the wait has ended and before its handler has run.
    for (int hops = 0; hops < 4; ++hops) {
        SCOPED_TRACE(hops);
        DumperFixture f(sample(), std::chrono::seconds(0));
        f.dumper.startTimer();
        // Each hop posts itself again, so stop lands after a different number of handlers each
        // round. stopAfter is captured by reference and outlives run_for.
        std::function<void(int)> stopAfter = [&](int left) {
            if (left == 0) {
                f.dumper.stop();
            } else {
                boost::asio::post(f.io, [&stopAfter, left] { stopAfter(left - 1); });
            }
        };
        boost::asio::post(f.io, [&stopAfter, hops] { stopAfter(hops); });
        // With a zero period, a wait armed again after stop would keep the loop busy for the full
        // two seconds. The loop stopping on its own shows that nothing was armed.
        f.io.run_for(std::chrono::seconds(2));
        EXPECT_TRUE(f.io.stopped()) << "the timer was armed again after stop";
        std::filesystem::remove(f.file());
        // A loop that ran out of work must be restarted before it runs again. This short run
        // catches a handler that would still write after stop.
        f.io.restart();
        f.io.run_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(std::filesystem::exists(f.file())) << "written after stop";
    }
}

}  // namespace
}  // namespace vantrel

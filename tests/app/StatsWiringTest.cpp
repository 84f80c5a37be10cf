// The receiver statistics and the live aircraft table they own in the program: made with the web
// server only, with the fixed receiver location from the location option, and fed every decoded
// frame that the dispatcher accepts.
#include "app/Application.h"

#include "tests/support/frames/LogCapture.h"
#include "tools/support/StreamGenerator.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Parses the options as the program would, with the program name first; a fatal assertion here
// ends only this helper, so the calling test goes on.
void configure(Application& application, std::vector<std::string> arguments) {
    // The pointers point into the by-value arguments, which live until the parse has returned.
    std::vector<const char*> argv{"vantrel"};
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream usage;
    ASSERT_EQ(application.config().parseCommandLine(static_cast<int>(argv.size()), argv.data(), usage),
              ParseOutcome::Run);
}

TEST(StatsWiringTest, TheTableAndTheFixedLocationExistOnlyWithTheWebServer) {
    test::LogCapture log;
    {
        Application application;
        // Options the statistics would use, but without --web: createServices makes neither the
        // statistics, the table nor the fixed location.
        configure(application, {"--inServer", "30004", "--location", "51.5:-0.5", "--db", "base.sqb"});
        application.createServices();
        EXPECT_EQ(application.stats(), nullptr);
        EXPECT_EQ(application.aircraftTable(), nullptr);
        EXPECT_EQ(application.fixedLocation(), nullptr);
    }
    {
        Application application;
        // --flight-expire-time and --metric are expected back below, in the table settings and the
        // statistics.
        configure(application,
                  {"--web", "8080", "--location", "51.5:-0.5", "--flight-expire-time", "600", "--metric"});
        application.createServices();
        ASSERT_NE(application.stats(), nullptr);
        EXPECT_TRUE(application.stats()->metricUnits());
        double receiverLat = 0;
        double receiverLon = 0;
        // receiverLocation returns true and fills its out parameters when a location is known;
        // without --location it returns false, as the last block checks.
        EXPECT_TRUE(application.stats()->receiverLocation(receiverLat, receiverLon));
        EXPECT_DOUBLE_EQ(receiverLat, 51.5);
        EXPECT_DOUBLE_EQ(receiverLon, -0.5);
        // The application hands out the table the statistics own, not one of its own.
        ASSERT_EQ(application.aircraftTable(), &application.stats()->aircraftTable());
        ASSERT_NE(application.fixedLocation(), nullptr);
        double lat = 0;
        double lon = 0;
        EXPECT_TRUE(application.fixedLocation()->get(lat, lon));
        EXPECT_DOUBLE_EQ(lat, 51.5);
        EXPECT_DOUBLE_EQ(lon, -0.5);
        const AircraftTableSettings& settings = application.aircraftTable()->settings();
        EXPECT_EQ(settings.flightExpireTime, 600u);
        // With no reference point option, the receiver's location serves as the table's reference
        // point.
        EXPECT_TRUE(settings.hasReferencePoint);
        EXPECT_DOUBLE_EQ(settings.referenceLatitude, 51.5);
        EXPECT_NE(settings.airInfo, nullptr);
    }
    {
        Application application;  // the reference point comes before the receiver's location
        configure(application,
                  {"--web", "8080", "--location", "51.5:-0.5", "--add-reference-point", "38.5:-114.6:Home"});
        application.createServices();
        // The table takes 38.5 from --add-reference-point over the 51.5 of --location, while the
        // fixed location stays fixed.
        EXPECT_FLOAT_EQ(static_cast<float>(application.aircraftTable()->settings().referenceLatitude), 38.5f);
        EXPECT_EQ(application.fixedLocation()->isFixed(), true);
    }
    {
        Application application;  // the statistics measure nothing without a location
        configure(application, {"--web", "8080"});
        application.createServices();
        ASSERT_NE(application.stats(), nullptr);
        double lat = 0;
        double lon = 0;
        EXPECT_FALSE(application.stats()->receiverLocation(lat, lon));
        EXPECT_FALSE(application.aircraftTable()->settings().hasReferencePoint);
    }
}

TEST(StatsWiringTest, TheDatabaseWorkerComesWithTheWebServerAndWritesFlightsOnlyWithDb) {
    test::LogCapture log;
    // Each row: the options, whether a database is opened, and whether the worker writes flights;
    // --dbro gives a database without writing.
    const struct {
        std::vector<std::string> options;
        bool database;
        bool writesFlights;
    } cases[] = {
        {{"--web", "8080"}, false, false},
        {{"--web", "8080", "--db", "base.sqb"}, true, true},
        {{"--web", "8080", "--dbro", "base.sqb"}, true, false},
    };
    for (const auto& c : cases) {
        Application application;
        configure(application, c.options);
        application.createServices();
        // The worker exists with --web alone, even with no database.
        ASSERT_NE(application.airInfoWorker(), nullptr);
        EXPECT_EQ(application.database() != nullptr, c.database);
        EXPECT_EQ(application.airInfoWorker()->writesFlights(), c.writesFlights);
        // The table points at the very worker the application holds, and carries its writing flag.
        EXPECT_EQ(application.aircraftTable()->settings().airInfo, application.airInfoWorker());
        EXPECT_EQ(application.aircraftTable()->settings().flightsWritten, c.writesFlights);
    }
}

// Frames through the dispatcher, as an input would deliver them.
class TableFeedTest : public testing::Test {
  protected:
    TableFeedTest() {
        // Statistics on the test's own loop with default settings; handing them to the manager
        // makes processMessage feed them.
        stats = std::make_unique<Stats>(io, StatsSettings{}, AircraftTableSettings{});
        modesFilter.configure(ModesFilterSettings{});  // six frames before an address is tracked
        manager.setStatistics(stats.get());
    }

    void deliver(uint32_t address, const std::string& callsign, const std::string& tag = "") {
        // An identification frame for the address and callsign; receiveTime is the wall clock in
        // seconds, signal 0x40 is checked in the table below, and an empty tag means an untagged
        // frame.
        auto message =
            std::make_shared<ModesMessage>(tools::StreamGenerator::identification(address, callsign));
        message->receiveTime = static_cast<uint32_t>(std::time(nullptr));
        message->signal = 0x40;
        message->tagged = !tag.empty();
        message->tag = tag;
        manager.processMessage(message);
    }

    boost::asio::io_context io;
    ModesFilter modesFilter{io};
    DuplicateFilter duplicateFilter;
    ModesDecoder decoder;
    // The manager takes the filters and decoder declared above it; members are built in
    // declaration order, so they exist before it does, and io before them all.
    ServerManager manager{io, modesFilter, duplicateFilter, decoder};
    std::unique_ptr<Stats> stats;
};

TEST_F(TableFeedTest, EveryAcceptedDecodedFrameReachesTheStatisticsAndTheTableWhichKeepsItsOwnCopy) {
    constexpr uint32_t first = 0x4840D6;
    constexpr uint32_t second = 0x3C6586;
    for (int i = 0; i < 8; ++i) {
        deliver(first, "KLM1023", "RX1");
        deliver(second, "DLH400");  // the dispatcher reuses its record for this one
    }
    // Eight frames per address, the first five held back by the filter: frames six to eight of
    // each, 3 x 2 = 6, reach the statistics.
    EXPECT_EQ(stats->counters().value(StatCounter::TOTAL_MSG), 6u);  // what the table was given
    // The table is read through a lock held until locked goes out of scope.
    auto locked = stats->aircraftTable().lock();
    ASSERT_EQ(locked.records().size(), 2u);
    const AircraftState& a = *locked.records().at(first);
    const AircraftState& b = *locked.records().at(second);
    EXPECT_EQ(a.messageCount.value, 3u);  // accepted from the sixth frame on
    EXPECT_EQ(a.callsign.value, "KLM1023");
    // The tag RX1 becomes the source id; the untagged second address has an empty one.
    EXPECT_EQ(a.sourceId.value, "RX1");
    EXPECT_EQ(a.signalLevel.value, 0x40u);
    EXPECT_EQ(b.callsign.value, "DLH400");
    EXPECT_EQ(b.sourceId.value, "");
}

}  // namespace
}  // namespace vantrel

// The open files the program may need against the limit it runs under: what the options add up
// to, how far the soft limit is raised, and how the bounds on connections shrink to fit when the
// hard limit is short.
#include "app/Application.h"
#include "app/FileHandleBudget.h"

#include "tests/support/frames/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// Each listener's bound, one handle per session, the web port's two per connection: 1,024 and
// 1,024 and 2 x 256, beside a handle for each socket, 64 outside requests and the reserve.
TEST(FileHandleBudgetTest, TheOptionsAddUpToWhatTheProgramNeeds) {
    test::LogCapture log;
    const struct {
        std::vector<std::string> arguments;
        size_t needed;
    } cases[] = {
        {{"--inConnect", "127.0.0.1:30005"}, 1 + FileHandleBudget::reserve},
        {{"--inServer", "30004", "--outServer", "beast:30005"}, 1025 + 1025 + FileHandleBudget::reserve},
        {{"--inServer", "30004", "--inServerId", "30006:north", "--outServer", "sbs10001:10001",
          "--inServerUdp", "30007", "--outConnectUdp", "beast:127.0.0.1:30008"},
         3 * 1025 + 2 + FileHandleBudget::reserve},
        {{"--inServer", "30004", "--web", "8080"}, 1025 + 512 + 1 + 64 + FileHandleBudget::reserve},
        {{"--inServer", "30004", "--quorvex", "30009:wx:station"}, 1025 + 257 + FileHandleBudget::reserve},
    };
    for (const auto& row : cases) {
        std::vector<const char*> argv{"vantrel"};
        for (const std::string& argument : row.arguments) {
            argv.push_back(argument.c_str());
        }
        SCOPED_TRACE(argv[1]);
        Application application;
        std::ostringstream usage;
        ASSERT_EQ(application.config().parseCommandLine(static_cast<int>(argv.size()), argv.data(), usage),
                  ParseOutcome::Run);
        application.createInputsOutputs();
        application.createServices();
        EXPECT_EQ(application.fileHandles().needed(), row.needed);
    }
}

// Two ports of 1,024 (one handle each) and one of 256 (two each), 10 other sockets: 2,698 handles
// with the reserve. The soft limit is raised as far as that, within the hard limit, never lowered;
// short of it, the three bounds shrink alike to what the limit leaves beside the rest.
TEST(FileHandleBudgetTest, TheSoftLimitIsRaisedAndTheBoundsScaledToFit) {
    const struct {
        const char* what;
        rlim_t soft, hard;
        FileHandleBudget::Plan plan;
    } cases[] = {
        {"raised within a higher hard limit", 1024, 524288, {2698, {1024, 1024, 256}, false}},
        {"raised to the hard limit when that is just enough", 1024, 2698, {2698, {1024, 1024, 256}, false}},
        {"no hard limit", 1024, RLIM_INFINITY, {2698, {1024, 1024, 256}, false}},
        {"a soft limit above the need stays", 65536, 65536, {65536, {1024, 1024, 256}, false}},
        {"a hard limit of 1,024: the bounds scaled to the 886 handles left",
         1024,
         1024,
         {1024, {354, 354, 88}, true}},
        {"raised to a hard limit short of the need", 1024, 2000, {2000, {744, 744, 186}, true}},
        {"a limit below the rest: one connection each", 64, 64, {64, {1, 1, 1}, true}},
    };
    FileHandleBudget budget;
    std::vector<size_t> applied(3);
    budget.addPort("inServer(30004)", 1024, 1, [&applied](size_t bound) { applied[0] = bound; });
    budget.addPort("outServer(beast:30005)", 1024, 1, [&applied](size_t bound) { applied[1] = bound; });
    budget.addPort("web(8080)", 256, 2, [&applied](size_t bound) { applied[2] = bound; });
    budget.addHandles(10);
    ASSERT_EQ(budget.needed(), 2698u);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const FileHandleBudget::Plan plan = budget.planFor(row.soft, row.hard);
        EXPECT_EQ(plan.softLimit, row.plan.softLimit);
        EXPECT_EQ(plan.bounds, row.plan.bounds);
        EXPECT_EQ(plan.scaled, row.plan.scaled);
        size_t used = 10 + FileHandleBudget::reserve;
        for (size_t i = 0; i < plan.bounds.size(); ++i) {
            used += plan.bounds[i] * (i == 2 ? 2 : 1);
        }
        if (row.plan.bounds[0] > 1) {
            EXPECT_LE(used, plan.softLimit) << "the bounds fit the limit";
        }
    }
}

}  // namespace
}  // namespace vantrel

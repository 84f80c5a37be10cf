// The api command of the real program, with the outside services played by a TLS stub on
// loopback that the program reaches through the test settings and trusts through a test
// authority: an answer reaches the browser, SIGTERM during a request to a service that never
// answers ends the program at once, and so does SIGTERM while the name of a service is being
// looked up from a name server that never answers, however many follow it.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/StubService.h"
#include "tests/support/processes/TestCertificates.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <map>
#include <string>

namespace vantrel {
namespace {

using test::HttpTestClient;
using test::jsonRequest;
using test::StubReply;
using test::StubService;
using test::TestCertificates;
using test::VantrelProcess;

class ProxyTest : public ::testing::Test {
  protected:
    void start(std::map<std::string, std::string> environment = {}) {
        environment.merge(test::servicesEnvironment(stub));
        vantrel = std::make_unique<VantrelProcess>(
            std::vector<std::string>{"--web", std::to_string(webPort), "--inServer",
                                     std::to_string(test::freeTcpPort())},
            environment);
        ASSERT_TRUE(vantrel->waitForLine("INFO     inServer\\([0-9]+\\) started$")) << vantrel->output();
        ASSERT_TRUE(browser.connect(webPort));
    }

    // Started with a name server that never answers: the browser's request for a service has been
    // answered with the look-up's time-out, and the look-up goes on on its thread.
    void startWithALookUpThatNeverEnds() {
        // The ASan runtime accepts the preloaded library before it.
        start({{"LD_PRELOAD", VANTREL_NEVER_DNS},
               {"ASAN_OPTIONS", "verify_asan_link_order=0"},
               {"VANTREL_TEST_METAR_HOST", "metar.never-answers.test"}});
        // The look-up outlives its 3-second step: the browser gets the time-out, and the look-up
        // goes on while the program stops.
        const auto reply =
            browser.exchange(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"EGLL"}})"));
        ASSERT_TRUE(reply) << vantrel->output();
        EXPECT_EQ(reply->body,
                  "{\"message\":\"Resolve host metar.never-answers.test timeout\",\"status\":\"ERROR\"}\n");
    }

    void stopPromptly(std::chrono::seconds within = std::chrono::seconds(5)) {
        const auto before = std::chrono::steady_clock::now();
        vantrel->signal(SIGTERM);
        ASSERT_EQ(vantrel->waitForExit(), 0) << vantrel->output();
        EXPECT_LT(std::chrono::steady_clock::now() - before, within);
        EXPECT_TRUE(test::endsWith(vantrel->lines().back(), "INFO     Closed successfully"))
            << vantrel->output();
    }

    StubService stub{&TestCertificates::instance().localhost()};
    const uint16_t webPort = test::freeTcpPort();
    std::unique_ptr<VantrelProcess> vantrel;
    HttpTestClient browser;
};

TEST_F(ProxyTest, TheBrowserGetsTheServiceAnswer) {
    const std::string answer = "{\"photos\":[{\"n\":\"1\"}]}\n";
    stub.setReply(
        {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n" + answer});
    start();
    const auto reply = browser.exchange(jsonRequest(R"({"req":"api","data":{"api":"image","q":"40621D"}})"));
    ASSERT_TRUE(reply) << vantrel->output();
    EXPECT_EQ(reply->body, "{\"data\":{\"photos\":[{\"n\":1}]},\"status\":\"OK\"}\n");
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(stub.requests()[0].substr(0, stub.requests()[0].find("\r\n")),
              "POST /api/ac_thumb.json?n=1&m=40621D HTTP/1.0");
    stopPromptly();
}

TEST_F(ProxyTest, SigtermDuringASilentRequestEndsTheProgramAtOnce) {
    stub.setReply({"", StubReply::End::stayOpen});
    start();
    ASSERT_TRUE(browser.send(jsonRequest(R"({"req":"api","data":{"api":"metar","q":"EGLL"}})")));
    ASSERT_TRUE(stub.waitForRequests(1)) << vantrel->output();
    stopPromptly();
    EXPECT_TRUE(stub.waitFor([](const StubService& s) { return s.closedByClient() == 1; }));
}

TEST_F(ProxyTest, SigtermDuringALookUpThatNeverEndsEndsTheProgramWithinTwoSeconds) {
    ASSERT_NO_FATAL_FAILURE(startWithALookUpThatNeverEnds());
    stopPromptly(std::chrono::seconds(2));
}

// Stop signals again and again until the program has ended: the ones after the first are held
// back, also once the signal set has gone while the look-up's thread still runs, so the clean-up
// ends whole.
TEST_F(ProxyTest, StopSignalsUntilTheEndNeverCutTheCleanUpShort) {
    ASSERT_NO_FATAL_FAILURE(startWithALookUpThatNeverEnds());
    ASSERT_EQ(vantrel->signalUntilExit(SIGTERM), 0) << vantrel->output();
    EXPECT_TRUE(test::endsWith(vantrel->lines().back(), "INFO     Closed successfully")) << vantrel->output();
}

}  // namespace
}  // namespace vantrel

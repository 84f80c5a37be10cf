// The web port and the weather table port of the real program under clients that attack them:
// hundreds of idle and slow connections, bodies of later requests trickled from four addresses,
// password guessing from one address and from four, and a request body hidden behind an
// unknown transfer coding (replies asked for and never read are tried on the kit itself, in
// tests/http: the kernel takes 4 MB of each connection's reply, so the program's own bound
// shows only with replies of many megabytes). Each case measures what a browser
// beside the attackers still gets and prints its figures.
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/HostileHttpClients.h"
#include "tests/support/processes/HttpTestClient.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/VantrelProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::connectionsOf;
using test::endsWith;
using test::escapeRegex;
using test::HostileHttpClients;
using test::httpRequest;
using test::HttpTestClient;
using test::jsonRequest;
using test::repliesTo;
using test::VantrelProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* inputStarted = "INFO     inServer\\([0-9]+\\) started$";
// The password of the cases that set one (admin:pw), and a wrong one (admin:px).
const std::string rightPassword = "Authorization: Basic YWRtaW46cHc=";
const std::string wrongPassword = "Authorization: Basic YWRtaW46cHg=";

void stopCleanly(VantrelProcess& vantrel) {
    vantrel.signal(SIGTERM);
    ASSERT_EQ(vantrel.waitForExit(), 0) << vantrel.output();
    EXPECT_TRUE(endsWith(vantrel.lines().back(), "INFO     Closed successfully")) << vantrel.output();
}

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// What a browser beside the attackers got: a steady one on its kept-alive connection (opened
// again when the program closed it), and fresh ones, one request each on a new connection.
struct BrowserFigures {
    size_t steadyReplies = 0;
    size_t steadyFailures = 0;  // requests without a reply
    Clock::duration worstReply{};
    size_t freshServed = 0;
    size_t freshRefused = 0;
};

BrowserFigures browseBesideTheAttack(uint16_t port, const std::string& request, Clock::duration period) {
    BrowserFigures figures;
    HttpTestClient steady;
    bool connected = false;
    const auto end = Clock::now() + period;
    while (Clock::now() < end) {
        const auto asked = Clock::now();
        if (!connected) {
            steady = HttpTestClient();
            connected = steady.tcp().connect(port, 1s);
        }
        const auto reply = connected ? steady.exchange(request) : std::nullopt;
        if (reply && reply->status == 200) {
            ++figures.steadyReplies;
            figures.worstReply = std::max(figures.worstReply, Clock::now() - asked);
        } else {
            ++figures.steadyFailures;
            connected = false;
        }
        HttpTestClient fresh;
        const auto answer = fresh.tcp().connect(port, 1s) ? fresh.exchange(request) : std::nullopt;
        ++(answer && answer->status == 200 ? figures.freshServed : figures.freshRefused);
        std::this_thread::sleep_until(asked + 250ms);  // the browser's pace
    }
    return figures;
}

using Attackers = test::HostileHttpGroups;

// Waits (bounded) until the attackers hold their connections and have had `replies` replies.
void waitForTheAttack(const Attackers& attackers, size_t connections, size_t replies) {
    const auto held = Clock::now() + 10s;
    while ((connectionsOf(attackers) < connections || repliesTo(attackers) < replies) &&
           Clock::now() < held) {
        std::this_thread::sleep_for(10ms);
    }
}

void print(const std::string& what, const BrowserFigures& figures, const Attackers& attackers) {
    std::cout << what << ": steady browser " << figures.steadyReplies << " replies, "
              << figures.steadyFailures << " failed, worst " << milliseconds(figures.worstReply)
              << " ms; fresh requests " << figures.freshServed << " served, " << figures.freshRefused
              << " refused; attackers made " << connectionsOf(attackers) << " connections\n";
}

// Hundreds of idle and slow connections from one address; and from four addresses, 64 each (so
// within every per-peer cap), connections that have a request answered and then send the header
// block of another and its body a byte every 5 s: the whole request is due within 10 s of its
// first byte, and a connection still receiving one gives way to a new connection.
TEST(HostileWebClientsTest, IdleSlowAndTricklingConnectionsLeaveRoomForBrowsersOnBothPorts) {
    const uint16_t web = test::freeTcpPort(), weather = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(web), "--inServer", std::to_string(test::freeTcpPort()),
                            "--quorvex", std::to_string(weather) + ":wx:ST1"});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    const struct {
        const char* name;
        uint16_t port;
        std::string request;
    } ports[] = {
        {"web port", web, jsonRequest(R"({"req":"getStats","data":{"statsType":"counters"}})")},
        {"weather port", weather, httpRequest("GET", "/wx")},
    };
    using Kind = HostileHttpClients::Kind;
    const struct {
        const char* name;
        std::function<Attackers(uint16_t port, const std::string& request)> attack;
        size_t connections;  // held once the attack is on
        size_t replies;
        size_t freshServedInTen;  // at least
    } attacks[] = {
        // 300 sockets: half send nothing, half a request line and then a byte every 2 s.
        {"idle and slow",
         [](uint16_t port, const std::string&) {
             Attackers attackers;
             attackers.push_back(std::make_unique<HostileHttpClients>(port, 150, Kind::idle));
             attackers.push_back(std::make_unique<HostileHttpClients>(port, 150, Kind::slow));
             return attackers;
         },
         300, 0, 10},
        {"trickled bodies from four addresses",
         [](uint16_t port, const std::string& request) {
             return test::fromFourAddresses(port, 64, Kind::slowBody, {5s, request, {}});
         },
         256, 256, 9},
    };
    for (const auto& attack : attacks) {
        for (const auto& port : ports) {
            const std::string what = std::string(port.name) + ", " + attack.name;
            SCOPED_TRACE(what);
            const Attackers attackers = attack.attack(port.port, port.request);
            waitForTheAttack(attackers, attack.connections, attack.replies);
            const BrowserFigures figures = browseBesideTheAttack(port.port, port.request, 5s);
            print(what, figures, attackers);
            EXPECT_EQ(figures.steadyFailures, 0u);
            // A loose bound that still tells a served browser from one kept waiting behind the
            // attackers; the printed figure is the one to read (well under a second here).
            EXPECT_LT(figures.worstReply, 5s);
            EXPECT_GE(figures.freshServed * 10,
                      (figures.freshServed + figures.freshRefused) * attack.freshServedInTen)
                << figures.freshServed << " served, " << figures.freshRefused << " refused";
            EXPECT_GT(figures.freshServed, 0u);
        }
    }
    stopCleanly(vantrel);
}

TEST(HostileWebClientsTest, PasswordGuessingIsSlowedAndLogged) {
    const uint16_t web = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(web), "--inServer", std::to_string(test::freeTcpPort())},
                           {{"VANTREL_WEB_AUTH", "admin:pw"}});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    // Wrong passwords as fast as one kept-alive connection takes them (opened again when closed).
    const std::string guess = httpRequest("GET", "/", {}, {wrongPassword});
    size_t answers = 0;
    HttpTestClient guesser;
    bool connected = false;
    const auto start = Clock::now();
    while (Clock::now() - start < 3s) {
        if (!connected) {
            guesser = HttpTestClient();
            connected = guesser.connect(web);
        }
        const auto reply = guesser.exchange(guess);
        connected = reply && reply->header("Connection") != "close";
        answers += reply && reply->status == 401;
    }
    // The right password from the same address is served at once.
    HttpTestClient user;
    ASSERT_TRUE(user.connect(web));
    const auto asked = Clock::now();
    const auto page = user.exchange(httpRequest("GET", "/", {}, {rightPassword}));
    const auto answered = Clock::now() - asked;
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200u);
    std::cout << "password guessing: " << answers
              << " wrong passwords answered in 3 s; the right one answered in " << milliseconds(answered)
              << " ms\n";
    EXPECT_LE(answers, 12u);
    EXPECT_LT(answered, 500ms);
    stopCleanly(vantrel);
    // The first failure is logged, the others counted in one line (here at the stop).
    const std::string name = "web\\(" + std::to_string(web) + "\\)";
    const auto lines = vantrel.lines();
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& line) { return line.find("failed login") != std::string::npos; }),
        2)
        << vantrel.output();
    EXPECT_TRUE(vantrel.waitForLine("WARNING  " + name + " failed login from 127.0.0.1$", 0ms));
    EXPECT_TRUE(vantrel.waitForLine("WARNING  " + name + " failed login from 127.0.0.1: " +
                                        std::to_string(answers - 1) + " more in the last [0-9]+ seconds$",
                                    0ms))
        << vantrel.output();
    EXPECT_EQ(vantrel.output().find("cHg"), std::string::npos);
}

// A user logs in, and then an attacker guesses wrong passwords: 4 x 64 connections in a loop, where
// a connection waiting for its late answer gives way to the user's, and each address is answered
// one guess at a time, whatever its connections; or 64 connections at once from 1,280 addresses
// in turn, a new connection and address for each guess, where beyond the 1,024 addresses followed
// the others wait as one and the user's address, which logged in, is checked whatever they do.
TEST(HostileWebClientsTest, PasswordsGuessedFromFourOrManyAddressesLeaveRoomForTheUser) {
    const std::string guess = httpRequest("GET", "/", {}, {wrongPassword});
    using Kind = HostileHttpClients::Kind;
    const struct {
        const char* name;
        size_t addresses;
        std::function<Attackers(uint16_t port)> attack;
        size_t connections;        // made once the attack is on
        size_t steadyServedInTen;  // at least
    } attacks[] = {
        {"wrong passwords from four addresses", 4,
         [&](uint16_t port) {
             return test::fromFourAddresses(port, 64, Kind::repeat, {2s, guess, {}});
         },
         256, 10},
        {"wrong passwords rotated over 1,280 addresses", 1280,
         [&](uint16_t port) {
             Attackers attackers;
             attackers.push_back(std::make_unique<HostileHttpClients>(
                 port, 64, Kind::impatient,
                 HostileHttpClients::Options{2s, guess, "127.61.0.1", {}, 0, 1280, 1}));
             return attackers;
         },
         1040, 9},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        const uint16_t web = test::freeTcpPort();
        VantrelProcess vantrel(
            {"--web", std::to_string(web), "--inServer", std::to_string(test::freeTcpPort())},
            {{"VANTREL_WEB_AUTH", "admin:pw"}});
        ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
        const std::string poll =
            jsonRequest(R"({"req":"getStats","data":{"statsType":"counters"}})", {rightPassword});
        HttpTestClient user;
        ASSERT_TRUE(user.connect(web));
        const auto loggedIn = user.exchange(poll);
        ASSERT_TRUE(loggedIn);
        EXPECT_EQ(loggedIn->status, 200u);
        const Attackers attackers = attack.attack(web);
        waitForTheAttack(attackers, attack.connections, 0);
        const size_t answeredBefore = repliesTo(attackers);
        const auto start = Clock::now();
        const BrowserFigures figures = browseBesideTheAttack(web, poll, 5s);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const double perAddress = static_cast<double>(repliesTo(attackers) - answeredBefore) /
                                  static_cast<double>(attack.addresses) / seconds;
        print(attack.name, figures, attackers);
        std::cout << "guesses answered: " << perAddress << " a second per address\n";
        EXPECT_GE(figures.steadyReplies * 10,
                  (figures.steadyReplies + figures.steadyFailures) * attack.steadyServedInTen)
            << figures.steadyReplies << " answered, " << figures.steadyFailures << " failed";
        EXPECT_GE(figures.freshServed * 10, (figures.freshServed + figures.freshRefused) * 9)
            << figures.freshServed << " served, " << figures.freshRefused << " refused";
        EXPECT_LE(perAddress, 3.0);
        stopCleanly(vantrel);
    }
}

// 4 x 64 connections guess without waiting for answers held back (each gives a guess up after
// 2 s and guesses again on a new connection), one guess in a hundred the right password: each
// address has about one guess a second checked, so the right ones are hardly ever let in.
TEST(HostileWebClientsTest, RightGuessesAmongWrongOnesAreHardlyEverLetIn) {
    const uint16_t web = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(web), "--inServer", std::to_string(test::freeTcpPort())},
                           {{"VANTREL_WEB_AUTH", "admin:pw"}});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    const auto start = Clock::now();
    const Attackers attackers = test::fromFourAddresses(web, 64, HostileHttpClients::Kind::impatient,
                                                        {2s,
                                                         httpRequest("GET", "/", {}, {wrongPassword}),
                                                         {},
                                                         httpRequest("GET", "/", {}, {rightPassword}),
                                                         100});
    std::this_thread::sleep_until(start + 20s);  // the attack's length, not a wait for something
    size_t asked = 0, letIn = 0;
    for (const auto& group : attackers) {
        asked += group->requestsAsked();
        letIn += group->okReplies();
    }
    std::cout << "right guesses let in: " << letIn << " of " << asked / 100 << " in 20 s\n";
    // Some twenty guesses of each address checked in 20 s: about one right one among them all.
    EXPECT_LE(letIn, 8u);
    EXPECT_GE(asked / 100, 10u);  // the attack did guess
    stopCleanly(vantrel);
}

TEST(HostileWebClientsTest, ABodyBehindAnUnknownTransferCodingIsNeverReadAsARequest) {
    const uint16_t web = test::freeTcpPort();
    VantrelProcess vantrel({"--web", std::to_string(web), "--inServer", std::to_string(test::freeTcpPort())});
    ASSERT_TRUE(vantrel.waitForLine(inputStarted)) << vantrel.output();
    const std::string hidden = httpRequest("GET", "/hidden");
    const struct {
        const char* coding;
        unsigned status;
    } cases[] = {{"xchunked", 501}, {"gzip, chunked", 501}, {"chunked, chunked", 400}, {"", 400}};
    for (const auto& row : cases) {
        HttpTestClient client;
        ASSERT_TRUE(client.connect(web));
        ASSERT_TRUE(client.send("POST /json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " +
                                std::string(row.coding) + "\r\n\r\n" + hidden));
        const auto reply = client.readReply();
        ASSERT_TRUE(reply) << row.coding;
        EXPECT_EQ(reply->status, row.status) << row.coding;
        EXPECT_EQ(reply->header("Connection"), "close") << row.coding;
        EXPECT_TRUE(client.waitForClose()) << row.coding;
        EXPECT_EQ(client.unread(), "") << row.coding;
    }
    stopCleanly(vantrel);
}

}  // namespace
}  // namespace vantrel

// The soak test: the real program as a busy mixer for a while, with hostile bytes in every feed,
// consumers of every format, one consumer that never reads and one that comes and goes.
//
// Feeders (500 frames a second each, disjoint aircraft):
//   - Beast, AVR lines and BaseStation lines, each on its own connection to an inServer port;
//   - SBS binary, from an SBS-3 receiver that the program logs into through --inConnect: the test
//     plays the receiver with the program's own receiver emulation (the sbs10001 output port's
//     class), run in-process, so the program's receiver side, its login and the SBS
//     demultiplexor are all on the path.
// Consumers: one each on beast, beastmlat, avr, avrmlat, msg, sbs30006 and sbs10001 (logged in)
// ports, each checked item by item; one on fatsv, whose lines are checked for their form and
// aircraft; one on the msg port that never reads; one that visits several ports in turn. Each
// feeder sends more only once the checked consumers have taken what it sent so far: on a busy
// machine a checked consumer may be slow to read, but never so far behind that the program drops
// it as it drops the one that never reads. So a program that delivers slowly slows the feed: each
// feeder must still have fed at least half the frames its rate plans for the feed's length.
// Services: the web server with ten browsers polling the flights view by epoch, the counters and
// the log every second (every reply must read, the epochs only grow); the flight log on a fresh
// database, held locked by another program for the first seconds of the feed, which must still
// hold a flight for each aircraft fed, every one closed after the stop; the weather table, read every 5 s;
// a browser asking an outside service (a TLS stub) every 2 s, the stub answering for 7 s, then
// silent for 7 s, and silent at the stop, which must still be prompt; and the real page on MAP in
// headless Chromium for the planned time of the feed (map-page.mjs), which must see no script
// error, no failed request, and count the aircraft. The feed starts once the page shows MAP: a
// browser starting on a busy machine beside the whole feed can take minutes.
//
// "Accepted" is what the program's own pipeline accepts from a feeder's bytes: each feeder has a
// FeedOracle (Decoder, ServerManager, filters and decoder with the program's defaults) run
// in-process over the same bytes before they are sent. Its outputs tell, per output format, the
// exact frames or lines the program must send for that feeder, in order. A checked consumer must
// receive exactly those of every feeder, each feeder's in order, interleaved in any way: nothing
// lost, added, changed or reordered. Text lines the program writes itself (msg lines of binary
// frames) carry the moment of writing, so their four date and time fields are left out of the
// comparison; every other byte counts.
//
// The program's memory is sampled all along; see the bound below. The detection of every input
// restarts every 10 seconds (VANTREL_TEST_DECODER_RESET_SECONDS), so the feeds are re-detected
// under load. The feed lasts VANTREL_TEST_SOAK_SECONDS (50 by default, the CI form).
#include "core/Crc.h"
#include "core/Logger.h"
#include "core/TestSettings.h"
#include "net/TcpOutputListenSbs.h"
#include "pipeline/SbsFrame.h"
#include "tests/support/databases/LockHolder.h"
#include "tests/support/databases/TestDatabase.h"
#include "tests/support/frames/SbsLoginBytes.h"
#include "tests/support/processes/FreePort.h"
#include "tests/support/processes/LineMatch.h"
#include "tests/support/processes/StubService.h"
#include "tests/support/processes/TcpTestClient.h"
#include "tests/support/processes/TempDir.h"
#include "tests/support/processes/VantrelProcess.h"
#include "tests/support/soak/ComingAndGoingConsumer.h"
#include "tests/support/soak/ExpectedItems.h"
#include "tests/support/soak/RssSampler.h"
#include "tests/support/soak/SoakConsumer.h"
#include "tests/support/soak/SoakFeeder.h"
#include "tests/support/soak/SoakHttpClient.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::ComingAndGoingConsumer;
using test::escapeRegex;
using test::ExpectedItems;
using test::SoakConsumer;
using test::SoakFeed;
using test::SoakFeeder;
using test::SoakHttpClient;
using test::StubReply;
using test::StubService;
using test::VantrelProcess;
using Clock = std::chrono::steady_clock;

constexpr size_t feederCount = 4;
// Frames a second: the Beast feeder's frames also fill the msg port that the stalled consumer
// never reads, so that it overflows early in the run.
constexpr double framesPerSecond[feederCount] = {1000, 500, 500, 500};
constexpr size_t msgFeeder = 2;  // the feeder of BaseStation lines
// The share of its planned frames (its rate times the feed's length) that each feeder must have
// fed. The feeders wait for the checked consumers, so a program that delivers slowly slows the
// feed; half leaves room for a busy machine, where two cores shared with two busy loops still fed
// nearly all of the plan.
constexpr double leastShareOfPlan = 0.5;
constexpr uint64_t seeds[feederCount] = {1001, 2002, 3003, 4004};
constexpr auto drainTimeout = 60s;  // after the feed, for the consumers to receive the rest
constexpr size_t browserCount = 10;
constexpr auto servicePhase = 7s;  // the stub answers, then is silent, this long each
// How long another program holds the flight log from the start of the feed: longer than the
// program's statements wait for it (5 s), so that its look-ups wait and are tried again.
constexpr auto flightLogLockTime = 8s;

// Resident memory: how much above the idle program the peak may be, and how much the program may
// grow once the stalled consumer is gone (see the test's end).
#if defined(__SANITIZE_ADDRESS__)
constexpr long growthBudgetKb = 96 * 1024;
#else
constexpr long growthBudgetKb = 24 * 1024;
#endif
constexpr long settledSlackKb = 4 * 1024;
// From this many seconds of feed on, a run is long enough to show growth in its last third.
constexpr uint32_t longRunSeconds = 300;
// Memory that one frame or line waiting for a consumer may hold: its buffer, the buffer's control
// block, the queue entry, allocator rounding and sanitizer redzones.
constexpr size_t memoryPerWaitingItem = 512;
// How long after the planned end of the feed the stalled consumer may still be dropped.
constexpr auto overflowGrace = 60s;

// A checked output port and its one consumer.
struct CheckedOutput {
    std::string option;  // "beast", "beastmlat", ...
    MessageFormat format;
    bool mlat;
    uint16_t port = test::freeTcpPort();
    ExpectedItems expected{feederCount};
    std::unique_ptr<SoakConsumer> consumer;

    std::string server() const { return "outServer(" + option + ":" + std::to_string(port) + ")"; }
};

// Whether two lines the program writes are the same but for what depends on the moment it
// handles the frame: the four date and time fields (7 to 10) and the position (15 and 16). A
// position needs the aircraft's earlier frames within time limits counted in whole seconds of
// receive time, and the oracle reads the clock a few milliseconds before the program does.
bool sameButForTheMoment(std::string_view a, std::string_view b) {
    for (size_t field = 1;; ++field) {
        const size_t endA = a.find(','), endB = b.find(',');
        const bool momentary = (field >= 7 && field <= 10) || field == 15 || field == 16;
        if (!momentary && a.substr(0, endA) != b.substr(0, endB)) {
            return false;
        }
        if (endA == std::string_view::npos || endB == std::string_view::npos) {
            return endA == endB;
        }
        a.remove_prefix(endA + 1);
        b.remove_prefix(endB + 1);
    }
}

// A FATSV line: "clock\t<seconds>\thexid\t<address>..." ending in LF, of an aircraft fed. The
// address has one to six hexadecimal digits (no zero fill).
bool isFatsvLine(std::string_view line, const std::set<uint32_t>& addresses, std::string& why) {
    const size_t hexid = line.find("\thexid\t");
    uint32_t address = 0;
    const char* digits = hexid == std::string_view::npos ? nullptr : line.data() + hexid + 7;
    const auto [end, error] = digits == nullptr
                                  ? std::from_chars_result{digits, std::errc::invalid_argument}
                                  : std::from_chars(digits, line.data() + line.size(), address, 16);
    if (line.substr(0, 6) != "clock\t" || line.back() != '\n' || error != std::errc() || end > digits + 6 ||
        (*end != '\t' && *end != '\n')) {
        why = "not a FATSV line: " + test::printable(line);
        return false;
    }
    if (addresses.count(address) == 0) {
        why = "a FATSV line of an aircraft never fed: " + test::printable(line);
        return false;
    }
    return true;
}

// What the program's session first receives from the SBS-3 receiver: frames that carry no Mode
// S frame (there, the login answers). The oracle of the SBS feeder reads one such frame first,
// so that it too detects SBS before any frame of the feed.
std::string sbsMessageWithoutFrame() {
    const uint8_t ready[] = {0x2C, 0x80};
    ByteBuffer out;
    appendSbsFrame(out, ready, sizeof ready, crc16(ready, sizeof ready));
    return std::string(out.begin(), out.end());
}

// The program's environment: detection restarts every 10 s; under AddressSanitizer a small
// quarantine of freed memory, so that resident memory shows the program's own use; the outside
// services at the stub.
std::map<std::string, std::string> programEnvironment(const StubService& stub) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::map<std::string, std::string> environment = test::servicesEnvironment(stub);
    environment["VANTREL_TEST_DECODER_RESET_SECONDS"] = "10";
    environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=16";
    return environment;
}

// Runs the map page for the seconds given; its exit status and output. `showing` is set once the
// page shows MAP (or once the run has ended without it), so that the feed can wait for the
// browser's start rather than compete with it for a busy machine's processors.
std::pair<int, std::string> runMapPage(uint16_t web, uint32_t seconds, std::promise<void>& showing) {
    const std::string command = std::string("'") + VANTREL_NODE + "' '" + VANTREL_SOAK_PAGE +
                                "' http://127.0.0.1:" + std::to_string(web) + "/ " + std::to_string(seconds) +
                                " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        showing.set_value();
        return {-1, "cannot start " + command};
    }
    std::string output;
    bool shown = false;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        if (!shown && std::strcmp(line, "map page showing\n") == 0) {
            shown = true;
            showing.set_value();
        } else {
            output += line;
        }
    }
    if (!shown) {
        showing.set_value();
    }
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// The stub's two replies: a METAR, or nothing at all.
StubReply serviceAnswer() {
    const std::string metar = "2024/03/05 10:20\nKAAA 051020Z 24012KT 9999 FEW040 08/03 Q1021\n";
    return {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(metar.size()) + "\r\n\r\n" + metar};
}
StubReply serviceSilence() {
    return {"", StubReply::End::stayOpen};
}

// "99.98 %": a part of a whole, to two decimals.
std::string percentOf(double part, double whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", whole > 0 ? 100 * part / whole : 0.0);
    return text;
}

// The log lines' texts (after the date, time and level), as a set.
std::set<std::string> logTexts(const std::vector<std::string>& lines) {
    std::set<std::string> texts;
    for (const std::string& line : lines) {
        if (line.size() > 34) {
            texts.insert(line.substr(34));
        }
    }
    return texts;
}

// The connections each port counted instead of logging them one by one, from its summary lines
// "<port> <n> more connections in the last <s> seconds, not logged one by one".
std::map<std::string, uint64_t> connectionsCounted(const std::vector<std::string>& lines) {
    std::map<std::string, uint64_t> counted;
    const std::string marker = " more connections in the last ";
    for (const std::string& line : lines) {
        const std::string text = line.size() > 34 ? line.substr(34) : std::string();
        const size_t at = text.find(marker);
        if (at == std::string::npos || at == 0) {
            continue;
        }
        const size_t blank = text.rfind(' ', at - 1);
        uint64_t count = 0;
        std::from_chars(text.data() + blank + 1, text.data() + at, count);
        counted[text.substr(0, blank)] += count;
    }
    return counted;
}

TEST(SoakTest, MixerStaysWholeUnderLoadAndHostileInput) {
    const uint32_t seconds = testSetting("SOAK_SECONDS", 55);
    // The in-process pipelines log their refusals at DEBUG: warnings and errors are enough here.
    Logger::setConsole(true, LOG_WARNING);

    // The feeders' aircraft must be disjoint: the comparison relies on it.
    std::set<uint32_t> addresses;
    for (uint64_t seed : seeds) {
        for (uint32_t address : test::aircraftAddresses(seed)) {
            ASSERT_TRUE(addresses.insert(address).second) << "two feeders share an aircraft";
        }
    }

    // The SBS-3 receiver the program logs into, in-process.
    boost::asio::io_context receiverIo;
    auto receiverWork = boost::asio::make_work_guard(receiverIo);
    const uint16_t receiverPort = test::freeTcpPort();
    auto receiver = std::make_shared<TcpOutputListenSbs>(receiverIo, receiverPort);
    receiver->setName("soak SBS-3 receiver");
    receiver->start();
    std::thread receiverThread([&] { receiverIo.run(); });

    std::vector<std::unique_ptr<CheckedOutput>> outputs;
    for (const auto& [option, format, mlat] : std::vector<std::tuple<std::string, MessageFormat, bool>>{
             {"beast", MessageFormat::beast, false},
             {"beastmlat", MessageFormat::beast, true},
             {"avr", MessageFormat::avr, false},
             {"avrmlat", MessageFormat::avrmlat, false},
             {"msg", MessageFormat::msg, false},
             {"sbs30006", MessageFormat::sbs30006, false},
             {"sbs10001", MessageFormat::sbs10001, false}}) {
        outputs.push_back(std::make_unique<CheckedOutput>());
        outputs.back()->option = option;
        outputs.back()->format = format;
        outputs.back()->mlat = mlat;
    }
    CheckedOutput& msgOutput = *outputs[4];
    CheckedOutput& sbs3Output = *outputs[6];
    const uint16_t in = test::freeTcpPort(), fatsv = test::freeTcpPort();
    const uint16_t web = test::freeTcpPort(), weather = test::freeTcpPort();
    const std::string receiverAddress = "127.0.0.1:" + std::to_string(receiverPort);
    test::TempDir files;
    const std::string database = files.file("basestation.sqb");
    test::createBaseStationDb(database);
    StubService stub(&test::TestCertificates::instance().localhost(), serviceAnswer());
    std::vector<std::string> arguments{
        "--inServer",    std::to_string(in),  "--inConnect",
        receiverAddress, "--outServer",       "fatsv:" + std::to_string(fatsv),
        "--web",         std::to_string(web), "--db",
        database,        "--quorvex",         std::to_string(weather) + ":wx:ST1"};
    for (const auto& output : outputs) {
        arguments.insert(arguments.end(),
                         {"--outServer", output->option + ":" + std::to_string(output->port)});
    }
    VantrelProcess vantrel(arguments, programEnvironment(stub));
    const std::string inName = "inServer(" + std::to_string(in) + ")";
    const std::string inConnectName = "inConnect(" + receiverAddress + ")";
    ASSERT_TRUE(vantrel.waitForLine(escapeRegex(inName + " started"))) << vantrel.output();
    ASSERT_TRUE(vantrel.waitForLine(test::lineEnding(inConnectName + " SBS-3 LOGIN OK"))) << vantrel.output();

    // The checked consumers, connected (and logged in) before the feed starts.
    for (auto& output : outputs) {
        ExpectedItems& expected = output->expected;
        if (output.get() == &msgOutput) {
            for (size_t f = 0; f < feederCount; ++f) {
                if (f != msgFeeder) {  // lines the program writes itself
                    expected.setMatch(
                        f, [](std::string_view a, std::string_view b) { return sameButForTheMoment(a, b); });
                }
            }
        }
        output->consumer = std::make_unique<SoakConsumer>(
            output->option + " consumer", output->format,
            [&expected](std::string_view item, std::string& why) { return expected.take(item, why); });
        test::TcpTestClient& client = output->consumer->client();
        ASSERT_TRUE(client.connect(output->port));
        ASSERT_TRUE(vantrel.waitForLine(test::sessionLine(output->server(), client, "connected")))
            << vantrel.output();
    }
    ASSERT_TRUE(sbs3Output.consumer->client().send(test::sbsLoginBytes()));
    ASSERT_TRUE(vantrel.waitForLine(
        test::sessionLine(sbs3Output.server(), sbs3Output.consumer->client(), "SBS-3 LOGIN")))
        << vantrel.output();
    const std::string fatsvServer = "outServer(fatsv:" + std::to_string(fatsv) + ")";
    SoakConsumer fatsvConsumer(
        "fatsv consumer", MessageFormat::fatsv,
        [&addresses](std::string_view line, std::string& why) { return isFatsvLine(line, addresses, why); });
    ASSERT_TRUE(fatsvConsumer.client().connect(fatsv));

    // The consumer that never reads: a small receive buffer, so that little waits in the kernel.
    test::TcpTestClient stalled;
    stalled.setReceiveBuffer(4096);
    ASSERT_TRUE(stalled.connect(msgOutput.port));
    const std::string stalledSession =
        msgOutput.server() + " 127.0.0.1:" + std::to_string(stalled.localPort());
    ASSERT_TRUE(vantrel.waitForLine(test::lineEnding(stalledSession + " connected"))) << vantrel.output();

    // The feeders, each with its oracle's outputs recording into the checked consumers.
    std::vector<std::unique_ptr<SoakFeeder>> feeders;
    const SoakFeed::Kind kinds[feederCount] = {SoakFeed::Kind::beast, SoakFeed::Kind::avr,
                                               SoakFeed::Kind::msg, SoakFeed::Kind::sbs};
    const char* names[feederCount] = {"Beast feeder", "AVR feeder", "BaseStation feeder", "SBS feeder"};
    for (size_t f = 0; f < feederCount; ++f) {
        const bool sbs = kinds[f] == SoakFeed::Kind::sbs;
        feeders.push_back(std::make_unique<SoakFeeder>(names[f], SoakFeed(kinds[f], seeds[f], unsigned(f)),
                                                       sbs, framesPerSecond[f]));
        for (auto& output : outputs) {
            ExpectedItems& expected = output->expected;
            feeders[f]->oracle().addOutput(output->format, output->mlat,
                                           [&expected, f](const SharedBuffer& b) {
                                               expected.add(f, std::string(b->begin(), b->end()));
                                           });
        }
    }
    for (size_t f = 0; f < feederCount; ++f) {
        feeders[f]->setCaughtUp([&outputs, f] {
            return std::all_of(outputs.begin(), outputs.end(), [f](const auto& output) {
                return output->expected.pendingFrom(f) == 0 || output->consumer->closedByPeer() ||
                       !output->consumer->failure().empty();
            });
        });
    }
    feeders[3]->oracle().process(sbsMessageWithoutFrame());
    feeders[3]->setTransport([&](const std::string& bytes) {
        boost::asio::post(receiverIo, [receiver, buffer = toBuffer(bytes)] { receiver->send(buffer); });
        return true;
    });
    test::TcpTestClient feederConnections[3];
    for (size_t f = 0; f < 3; ++f) {
        ASSERT_TRUE(feederConnections[f].connect(in));
        test::TcpTestClient& connection = feederConnections[f];
        feeders[f]->setTransport([&connection](const std::string& bytes) { return connection.send(bytes); });
    }

    ComingAndGoingConsumer visitor({{outputs[0]->server(), outputs[0]->port, MessageFormat::beast},
                                    {outputs[3]->server(), outputs[3]->port, MessageFormat::avrmlat},
                                    {msgOutput.server(), msgOutput.port, MessageFormat::msg},
                                    {outputs[5]->server(), outputs[5]->port, MessageFormat::sbs30006},
                                    {sbs3Output.server(), sbs3Output.port, MessageFormat::sbs10001},
                                    {fatsvServer, fatsv, MessageFormat::fatsv}});

    // The web clients.
    std::vector<std::unique_ptr<SoakHttpClient>> webClients;
    for (size_t b = 0; b < browserCount; ++b) {
        webClients.push_back(std::make_unique<SoakHttpClient>("browser " + std::to_string(b + 1), web, 1s,
                                                              test::browserPolls()));
    }
    webClients.push_back(std::make_unique<SoakHttpClient>("weather table reader", weather, 5s,
                                                          test::tableReads("/wx", "ST1")));
    std::atomic<size_t> serviceAnswers{0};
    SoakHttpClient serviceClient("outside-service browser", web, 2s, test::serviceAsks(serviceAnswers));
    std::atomic<bool> flipping{true};
    std::thread stubFlipper([&] {
        bool silent = false;
        while (flipping) {
            const auto phaseEnd = Clock::now() + servicePhase;
            while (flipping && Clock::now() < phaseEnd) {
                std::this_thread::sleep_for(50ms);
            }
            silent = !silent;
            if (flipping) {
                stub.setReply(silent ? serviceSilence() : serviceAnswer());
            }
        }
    });

    // Run. Each memory sample comes with what the checked consumers still wait for.
    test::RssSampler rss(vantrel.pid(), 250ms, [&outputs] {
        size_t waiting = 0;
        for (const auto& output : outputs) {
            waiting += output->expected.pending();
        }
        return waiting;
    });
    for (auto& output : outputs) {
        output->consumer->start();
    }
    fatsvConsumer.start();
    visitor.start();
    for (auto& client : webClients) {
        client->start();
    }
    serviceClient.start();
    std::pair<int, std::string> mapPage;
    std::promise<void> mapPageShowing;
    std::thread mapPageThread([&] { mapPage = runMapPage(web, seconds, mapPageShowing); });
    mapPageShowing.get_future().wait();
    const auto feedStart = Clock::now();
    for (auto& feeder : feeders) {
        feeder->start(Clock::time_point::max());
    }
    // Another program holds the flight log while the aircraft are first heard, longer than a
    // statement waits for it: their look-ups wait and are done once it lets go.
    test::LockHolder flightLogLock(database, flightLogLockTime);
    // The consumer that never reads is dropped while the feed goes on: the feed lasts its planned
    // time, and at least 10 s more after the drop (a program slowed by a busy machine drops it
    // later).
    const auto plannedEnd = feedStart + std::chrono::seconds(seconds);
    const std::string overflowLine = "ERROR    " + stalledSession + " output queue overflow";
    const bool overflowed = vantrel
                                .waitForLine(test::lineEnding(overflowLine),
                                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 plannedEnd + overflowGrace - Clock::now()))
                                .has_value();
    const auto overflowTime = Clock::now();
    const auto feedEnd = std::max(plannedEnd, overflowed ? overflowTime + 10s : overflowTime);
    for (auto& feeder : feeders) {
        feeder->setEnd(feedEnd);
    }
    for (auto& feeder : feeders) {
        feeder->join();
        EXPECT_EQ(feeder->failure(), "");
    }
    mapPageThread.join();
    const auto drained = [&] {
        return std::all_of(outputs.begin(), outputs.end(), [](const auto& output) {
            return output->expected.pending() == 0 || !output->consumer->failure().empty();
        });
    };
    const auto drainDeadline = Clock::now() + drainTimeout;
    while (!drained() && Clock::now() < drainDeadline && !rss.processGone()) {
        std::this_thread::sleep_for(100ms);  // polling the consumers' progress
    }
    const auto drainEnd = Clock::now();
    visitor.stop();
    for (auto& client : webClients) {
        client->stop();
    }
    // The stop comes while a request to the silent service hangs.
    flipping = false;
    stubFlipper.join();
    stub.setReply(serviceSilence());
    const size_t requestsBefore = stub.requests().size();
    const bool hanging = stub.waitFor(
        [requestsBefore](const StubService& s) { return s.requests().size() > requestsBefore; }, 40s);
    const std::string serviceFailure = serviceClient.failure();
    rss.stop();
    ASSERT_FALSE(rss.processGone()) << "the program ended during the soak:\n" << vantrel.output();

    const auto stopStart = Clock::now();
    vantrel.signal(SIGTERM);
    const auto exitStatus = vantrel.waitForExit(30s);
    const auto stopTime = Clock::now() - stopStart;
    serviceClient.stop();
    for (auto& output : outputs) {
        output->consumer->stop();
    }
    fatsvConsumer.stop();
    boost::asio::post(receiverIo, [receiver] { receiver->stop(); });
    receiverWork.reset();
    receiverThread.join();
    ASSERT_EQ(exitStatus, 0) << vantrel.output();
    const std::vector<std::string> lines = vantrel.lines();
    EXPECT_TRUE(test::endsWith(lines.back(), "INFO     Closed successfully")) << vantrel.output();
    EXPECT_TRUE(hanging) << "no request reached the silent service before the stop";
    EXPECT_LT(stopTime, 10s) << "the stop waited for the silent service";

    // The web clients: every reply right, and the services all answered along the way.
    for (const auto& client : webClients) {
        EXPECT_EQ(client->failure(), "");
        EXPECT_GT(client->rounds(), 0u);
    }
    EXPECT_EQ(serviceFailure, "");
    EXPECT_GT(serviceAnswers.load(), 0u);
    EXPECT_EQ(mapPage.first, 0) << mapPage.second;
    // The flight log, through the lock: a flight for each aircraft fed, every one closed by the stop.
    flightLogLock.release();
    test::TestDatabase flightLog(database, true);
    const std::string aircraftRows = flightLog.value("SELECT COUNT(*) FROM Aircraft");
    EXPECT_EQ(aircraftRows, std::to_string(addresses.size()));
    EXPECT_EQ(flightLog.value("SELECT COUNT(DISTINCT AircraftID) FROM Flights"), aircraftRows);
    EXPECT_EQ(flightLog.value("SELECT COUNT(*) FROM Flights WHERE EndTime IS NULL"), "0");
    EXPECT_EQ(flightLog.value("SELECT COUNT(*) FROM Sessions WHERE EndTime IS NULL"), "0");

    // The program kept up with the feed: each feeder fed at least its share of the plan.
    size_t framesFed = 0;
    double framesPlanned = 0;
    for (const auto& feeder : feeders) {
        framesFed += feeder->frames();
        framesPlanned += feeder->framesPlanned();
        EXPECT_GE(static_cast<double>(feeder->frames()), feeder->framesPlanned() * leastShareOfPlan)
            << feeder->name() << ": the consumers took the frames too slowly for the feed to keep its pace";
    }
    // Every checked consumer received exactly what the program accepted.
    for (const auto& output : outputs) {
        EXPECT_EQ(output->consumer->failure(), "");
        EXPECT_EQ(output->expected.pending(), 0u) << output->option << ": items never received";
        // Nearly every frame passes; one in 40 of the Beast feeder's is a multilateration result.
        EXPECT_GT(output->expected.taken(), output->mlat ? framesFed / 400 : framesFed / 2) << output->option;
    }
    EXPECT_EQ(fatsvConsumer.failure(), "");
    EXPECT_GT(fatsvConsumer.items(), 0u);

    // The consumer that never read was dropped with the overflow ERROR; the flight log's statements
    // that found the file locked said so; no other ERROR at all.
    EXPECT_TRUE(overflowed) << "the consumer that never reads was not dropped during the feed";
    size_t errors = 0, overflows = 0, locked = 0;
    for (const std::string& line : lines) {
        if (line.find("  ERROR    ") != std::string::npos) {
            ++errors;
            overflows += test::endsWith(line, overflowLine);
            locked += test::endsWith(line, "ERROR    sqlite3_step() database is locked 5") ||
                      test::endsWith(line, "ERROR    sqlite3_finalize() database is locked 5");
        }
    }
    EXPECT_EQ(overflows, 1u) << vantrel.output();
    EXPECT_GT(locked, 0u) << "the flight log never found the file locked";
    EXPECT_EQ(errors, overflows + locked) << vantrel.output();
    const std::set<std::string> texts = logTexts(lines);
    EXPECT_EQ(texts.count("Database available again"), 1u);
    EXPECT_EQ(texts.count(stalledSession + " disconnected"), 1u);

    // Every visit was seen coming and going, or counted by its port: a port logs the first
    // connections of each minute one by one and counts the others.
    EXPECT_EQ(visitor.failure(), "");
    const auto visits = visitor.visits();
    EXPECT_GT(visits.size(), size_t{seconds});
    // A local port may serve two visits to one port (loopback reuses ports in TIME_WAIT): each
    // logged line stands for one visit.
    std::map<std::string, int> lineCounts;
    for (const std::string& line : lines) {
        if (line.size() > 34) {
            ++lineCounts[line.substr(34)];
        }
    }
    const auto take = [&](const std::string& text) { return lineCounts[text]-- > 0; };
    std::map<std::string, uint64_t> unseen;
    size_t halfSeen = 0;
    for (const auto& visit : visits) {
        const std::string session = visit.server + " 127.0.0.1:" + std::to_string(visit.localPort);
        const bool came = take(session + " connected");
        const bool went = take(session + " disconnected");
        halfSeen += came != went;
        if (!came) {
            ++unseen[visit.server];
        }
    }
    EXPECT_EQ(halfSeen, 0u);
    EXPECT_EQ(unseen, connectionsCounted(lines));
    EXPECT_EQ(texts.count(inName + " 127.0.0.1:" + std::to_string(feederConnections[0].localPort()) +
                          " BEAST data stream detected"),
              1u);
    EXPECT_EQ(texts.count(inConnectName + " SBS data stream detected"), 1u);

    // Memory. All the program keeps is bounded, and here all of it fills within seconds, except
    // two things. The stalled consumer's queue: 4 MiB of payload in buffers that cost about twice
    // that (more under AddressSanitizer), freed when the consumer is dropped. And what the
    // checked consumers have not read yet (at most what the feeders sent in one step each, a few
    // hundred frames): memory that the program took for it stays taken, so the largest
    // backlog seen so far is allowed at each sample. Beyond that backlog, the peak stays within a
    // budget above the idle program (the stalled queue, tables, allocator caches and, under
    // AddressSanitizer, its 16 MiB quarantine and redzones); and once the stalled consumer is
    // gone, the program never again needs more than it did while holding it, give or take 4 MiB,
    // as long as frames flow (until the consumers have taken the last of them): nothing grows with
    // the frames. (When the clients leave after the feed, a sanitized build's resident memory may
    // step up by a few MiB, where a build without the sanitizer gives memory back: the budget
    // above bounds that.)
    const auto samples = rss.samples();
    ASSERT_FALSE(samples.empty());
    const auto settled = overflowTime + 5s;
    // A long run's last third (see below).
    const auto lastThird = samples.front().time + (samples.back().time - samples.front().time) * 2 / 3;
    long peak = 0, peakHoldingQueue = 0, peakAfter = 0, peakBeforeLastThird = 0, peakLastThird = 0;
    size_t mostWaiting = 0;
    for (const auto& sample : samples) {
        mostWaiting = std::max(mostWaiting, sample.probed);
        const long own = sample.kilobytes - static_cast<long>(mostWaiting * memoryPerWaitingItem / 1024);
        if (sample.time < settled) {
            peakHoldingQueue = std::max(peakHoldingQueue, own);
        } else if (sample.time <= drainEnd) {
            peakAfter = std::max(peakAfter, own);
        }
        long& third = sample.time < lastThird ? peakBeforeLastThird : peakLastThird;
        third = std::max(third, own);
        peak = std::max(peak, own);
    }
    const long idle = samples.front().kilobytes, last = samples.back().kilobytes;
    EXPECT_LE(peak - idle, growthBudgetKb) << "resident memory grew beyond its budget";
    EXPECT_LE(peakAfter, peakHoldingQueue + settledSlackKb) << "resident memory grew with the frames";
    // Nor, in a long run, does anything grow in its last third: what it needs was taken before. (A
    // short run may still be filling its allocator's and the sanitizer's caches at its end.)
    if (seconds >= longRunSeconds) {
        EXPECT_LE(peakLastThird, peakBeforeLastThird + settledSlackKb)
            << "resident memory grew in the last third";
    }

    std::cout << "soak: " << std::chrono::duration_cast<std::chrono::seconds>(feedEnd - feedStart).count()
              << " s of feed, " << framesFed << " frames from " << feederCount << " feeders ("
              << percentOf(static_cast<double>(framesFed), framesPlanned)
              << " of the plan); the consumer that never reads dropped after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(overflowTime - feedStart).count()
              << " ms; drained "
              << std::chrono::duration_cast<std::chrono::milliseconds>(drainEnd - feedEnd).count()
              << " ms after the feed; " << visits.size() << " visits\n"
              << "  RSS (kB, less the consumers' largest backlog so far, at most " << mostWaiting
              << " items): idle " << idle << ", peak " << peak << " (budget idle + " << growthBudgetKb
              << "), peak while the stalled consumer was held " << peakHoldingQueue
              << ", once it was gone until drained "
              << peakAfter << ", at the end " << last << "\n";
    for (const auto& feeder : feeders) {
        std::cout << "  " << feeder->name() << ": " << feeder->frames() << " frames, "
                  << percentOf(static_cast<double>(feeder->frames()), feeder->framesPlanned())
                  << " of the plan; waited "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(feeder->waited()).count()
                  << " ms for the consumers\n";
    }
    for (const auto& output : outputs) {
        std::cout << "  " << output->option << ": " << output->expected.taken() << " items, "
                  << output->consumer->bytes() << " bytes\n";
    }
    std::cout << "  fatsv: " << fatsvConsumer.items() << " lines\n";
    std::cout << "  web: " << webClients.front()->rounds() << " rounds of polls per browser, "
              << webClients.back()->rounds() << " weather tables, " << serviceClient.rounds()
              << " outside-service requests (" << serviceAnswers.load() << " answered); stop "
              << std::chrono::duration_cast<std::chrono::milliseconds>(stopTime).count()
              << " ms with a service request hanging\n  " << mapPage.second;
}

}  // namespace
}  // namespace vantrel

// SoakFeeder: one feeder of the soak test, run by its own thread. Every 25 ms it takes from its
// SoakFeed the frames due at its rate, lets its FeedOracle record what the program will send on
// for them (into the consumers' ExpectedItems, through the recorders the test gives the oracle),
// and only then hands the bytes to its transport: a TCP connection to an inServer port, or the
// SBS-3 receiver emulation that the program has logged into. Before it sends more, it waits until
// the readers the test names have taken what it sent so far (caughtUp), so that a reader that the
// machine's load holds back slows the feed rather than falling behind the program's bounds. A
// feeder that falls behind catches up in bounded steps. It feeds until the end that the test sets
// (from any thread) while it runs, and tells how many frames its rate planned for that time and
// how long it waited for the readers, so that the test can see a program that delivers slowly.
// The first failure (the transport refused the bytes) ends the feeder and is kept for the test.
#pragma once

#include "tests/support/soak/FeedOracle.h"
#include "tests/support/soak/SoakFeed.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vantrel::test {

class SoakFeeder {
  public:
    // Sends bytes on; false when they could not be sent.
    using Transport = std::function<bool(const std::string& bytes)>;

    SoakFeeder(std::string name, SoakFeed feed, bool sbsLogin, double framesPerSecond);
    ~SoakFeeder();

    const std::string& name() const { return label; }
    FeedOracle& oracle() { return feedOracle; }
    void setTransport(Transport transport) { send = std::move(transport); }
    // Whether the readers have taken what the feeder has sent so far; asked from the feeder's
    // thread before each send. Without one the feeder never waits.
    void setCaughtUp(std::function<bool()> readersCaughtUp) { caughtUp = std::move(readersCaughtUp); }

    // Feeds in a thread of its own until the end time, which setEnd() may move meanwhile.
    void start(std::chrono::steady_clock::time_point end);
    void setEnd(std::chrono::steady_clock::time_point end) { feedEnd = end; }
    void join();

    size_t frames() const { return feed.framesMade(); }  // after join()
    size_t bytes() const { return bytesSent; }           // after join()
    // The frames its rate gives from its start to its end, after join().
    double framesPlanned() const;
    // How long it waited for the readers to take what it had sent, after join().
    std::chrono::steady_clock::duration waited() const { return waitedForReaders; }
    std::string failure() const;

  private:
    void run();
    // Until caughtUp() holds or the feed's end has passed; adds the time waited to waitedForReaders.
    void waitForReaders();

    std::string label;
    SoakFeed feed;
    FeedOracle feedOracle;
    Transport send;
    std::function<bool()> caughtUp;
    double rate;
    std::chrono::steady_clock::time_point feedStart{};
    std::atomic<std::chrono::steady_clock::time_point> feedEnd{};
    size_t bytesSent = 0;
    std::chrono::steady_clock::duration waitedForReaders{};
    std::thread thread;
    mutable std::mutex mutex;
    std::string failed;
};

}  // namespace vantrel::test

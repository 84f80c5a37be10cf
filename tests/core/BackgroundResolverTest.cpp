// Host name look-ups on threads nothing waits for: the answers that need no name server, a
// name looked up on its own thread, look-ups that never end (their threads held by the test), a
// name asked for again while its look-up runs (in another spelling too), and threads that cannot
// be made.
#include "core/BackgroundResolver.h"

#include "tests/support/processes/IoLoop.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vantrel {
namespace {

using Family = BackgroundResolver::Family;

struct Result {
    boost::system::error_code error;
    std::vector<std::string> endpoints;  // "address port"
};

class BackgroundResolverTest : public testing::Test {
  protected:
    // Look-up threads are started as the test says: held (their name server has not answered
    // yet), refused, or real.
    enum class Threads { real, held, refused };

    void setThreads(Threads kind) {
        auto& service = boost::asio::use_service<BackgroundResolver>(*io);
        switch (kind) {
            case Threads::real:
                service.setThreadStarter([this](std::function<void()> body) {
                    ++started;
                    std::thread(std::move(body)).detach();
                });
                break;
            case Threads::held:
                service.setThreadStarter([this](std::function<void()> body) {
                    ++started;
                    held.push_back(std::move(body));
                });
                break;
            case Threads::refused:
                service.setThreadStarter([](std::function<void()>) {
                    throw std::system_error(EAGAIN, std::generic_category(), "thread");
                });
                break;
        }
    }

    // Starts a look-up whose result lands in results[index].
    std::shared_ptr<BackgroundResolver::Lookup> resolve(const std::string& host, Family family,
                                                        uint16_t port = 30005) {
        const size_t index = results.size();
        results.emplace_back();
        return BackgroundResolver::resolve(
            *io, host, port,
            [this, index](const boost::system::error_code& ec, BackgroundResolver::Endpoints endpoints) {
                Result result{ec, {}};
                for (const auto& endpoint : endpoints) {
                    result.endpoints.push_back(endpoint.address().to_string() + " " +
                                               std::to_string(endpoint.port()));
                }
                results[index] = result;
            },
            family);
    }

    // A spelling of 127.0.0.1 of its own for each index (leading zeros in the last number): not a
    // plain address, so it is looked up like a name, yet the system answers it without a name
    // server.
    static std::string loopbackName(size_t index) { return "127.0.0." + std::string(index + 1, '0') + "1"; }

    bool answered(size_t index) {
        return test::runIoUntil(*io, [&] { return results[index].has_value(); });
    }

    std::unique_ptr<boost::asio::io_context> io = std::make_unique<boost::asio::io_context>();
    std::vector<std::optional<Result>> results;
    std::vector<std::function<void()>> held;
    size_t started = 0;
};

TEST_F(BackgroundResolverTest, AnswersThatNeedNoNameServerComeWithoutAThread) {
    const struct {
        const char* host;
        Family family;
        boost::system::error_code error;
        std::vector<std::string> endpoints;
    } cases[] = {
        {"", Family::any, boost::asio::error::host_not_found, {}},
        {"", Family::ipv4, boost::asio::error::host_not_found, {}},
        {"192.0.2.7", Family::ipv4, {}, {"192.0.2.7 30005"}},
        {"192.0.2.7", Family::any, {}, {"192.0.2.7 30005"}},
        {"::1", Family::any, {}, {"::1 30005"}},
    };
    setThreads(Threads::held);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.host);
        resolve(row.host, row.family);
        EXPECT_TRUE(results.back().has_value() == false) << "answered within the call";
        ASSERT_TRUE(answered(results.size() - 1));
        EXPECT_EQ(results.back()->error, row.error);
        EXPECT_EQ(results.back()->endpoints, row.endpoints);
    }
    EXPECT_EQ(started, 0u);
}

TEST_F(BackgroundResolverTest, ANameIsLookedUpOnAThreadOfItsOwn) {
    setThreads(Threads::real);
    resolve("localhost", Family::ipv4);
    ASSERT_TRUE(answered(0));
    EXPECT_FALSE(results[0]->error) << results[0]->error.message();
    EXPECT_EQ(results[0]->endpoints, std::vector<std::string>{"127.0.0.1 30005"});
    EXPECT_EQ(started, 1u);
}

TEST_F(BackgroundResolverTest, LookUpsThatNeverEndHoldNeitherTheOthersNorTheContext) {
    setThreads(Threads::held);
    std::vector<std::shared_ptr<BackgroundResolver::Lookup>> lookups;
    for (size_t i = 0; i < BackgroundResolver::maxRunning; ++i) {
        lookups.push_back(resolve(loopbackName(i), Family::ipv4));
    }
    // Every place is taken: a further name fails at once; a numeric address still has its answer.
    resolve("localhost", Family::ipv4);
    resolve("127.0.0.1", Family::ipv4);
    ASSERT_TRUE(answered(BackgroundResolver::maxRunning));
    EXPECT_EQ(results[BackgroundResolver::maxRunning]->error, boost::asio::error::host_not_found_try_again);
    ASSERT_TRUE(answered(BackgroundResolver::maxRunning + 1));
    EXPECT_FALSE(results[BackgroundResolver::maxRunning + 1]->error);

    // The name server answers at last: a cancelled look-up's result is dropped, the others arrive
    // and give their places back.
    lookups[0]->cancel();
    for (size_t i = 0; i < BackgroundResolver::maxRunning / 2; ++i) {
        held[i]();
    }
    ASSERT_TRUE(answered(BackgroundResolver::maxRunning / 2 - 1));
    test::runIoFor(*io, std::chrono::milliseconds(50));
    EXPECT_FALSE(results[0].has_value());
    for (size_t i = 1; i < BackgroundResolver::maxRunning / 2; ++i) {
        ASSERT_TRUE(results[i].has_value()) << i;
        EXPECT_EQ(results[i]->endpoints, std::vector<std::string>{"127.0.0.1 30005"}) << i;
    }
    resolve("localhost", Family::ipv4);
    EXPECT_EQ(held.size(), BackgroundResolver::maxRunning + 1);

    // The context ends with look-ups still running: their handlers go with it, and their results,
    // when they come, go nowhere.
    const size_t before = results.size();
    io.reset();
    for (size_t i = BackgroundResolver::maxRunning / 2; i < held.size(); ++i) {
        held[i]();
    }
    for (size_t i = BackgroundResolver::maxRunning / 2; i < before; ++i) {
        if (i != BackgroundResolver::maxRunning && i != BackgroundResolver::maxRunning + 1) {
            EXPECT_FALSE(results[i].has_value()) << i;
        }
    }
}

TEST_F(BackgroundResolverTest, ANameAskedForAgainWhileItsLookUpRunsWaitsForThatLookUp) {
    setThreads(Threads::held);
    // Asked for, given up and asked for again, as a connector does on each time-out, many more
    // times than there are places: one look-up, one place.
    const size_t askedBefore = 2 * BackgroundResolver::maxRunning;
    for (size_t i = 0; i < askedBefore; ++i) {
        resolve("localhost", Family::ipv4)->cancel();
    }
    resolve("localhost", Family::ipv4, 30005);
    resolve("localhost", Family::ipv4, 30006);
    EXPECT_EQ(started, 1u);
    // Every other place is still free.
    for (size_t i = 1; i < BackgroundResolver::maxRunning; ++i) {
        resolve(loopbackName(i), Family::ipv4);
    }
    EXPECT_EQ(started, BackgroundResolver::maxRunning);

    // The name server answers at last: each asker still waiting gets the addresses with its own
    // port; those that gave up get nothing.
    held[0]();
    ASSERT_TRUE(answered(askedBefore));
    ASSERT_TRUE(answered(askedBefore + 1));
    EXPECT_EQ(results[askedBefore]->endpoints, std::vector<std::string>{"127.0.0.1 30005"});
    EXPECT_EQ(results[askedBefore + 1]->endpoints, std::vector<std::string>{"127.0.0.1 30006"});
    test::runIoFor(*io, std::chrono::milliseconds(50));
    for (size_t i = 0; i < askedBefore; ++i) {
        EXPECT_FALSE(results[i].has_value()) << i;
    }
    // Its place is free again: asked for once more, the name is looked up anew.
    resolve("localhost", Family::ipv4);
    EXPECT_EQ(started, BackgroundResolver::maxRunning + 1);
}

TEST_F(BackgroundResolverTest, SpellingsOfOneNameWaitForOneLookUp) {
    // The second spelling is asked for while the first one's look-up runs: names that differ only
    // in case or in trailing dots are one name; anything else is a name of its own.
    const struct {
        const char* first;
        const char* second;
        size_t lookUps;
    } cases[] = {
        {"feed.never-answers.test", "feed.never-answers.test", 1},
        {"FEED.never-answers.test", "feed.never-answers.test.", 1},
        {"Feed.Never-Answers.Test..", "feed.never-answers.test", 1},
        {".", "..", 1},
        {"feed.never-answers.test", "feed.never-answers.test.x", 2},
        {"feed.never-answers.test", "feed-never-answers.test", 2},
        {".", "x.", 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.first) + " then " + row.second);
        io = std::make_unique<boost::asio::io_context>();
        started = 0;
        setThreads(Threads::held);
        resolve(row.first, Family::ipv4);
        resolve(row.second, Family::ipv4);
        EXPECT_EQ(started, row.lookUps);
    }
}

TEST_F(BackgroundResolverTest, AThreadThatCannotBeMadeFailsTheLookUpAndGivesItsPlaceBack) {
    setThreads(Threads::refused);
    for (size_t i = 0; i <= BackgroundResolver::maxRunning; ++i) {
        resolve("localhost", Family::ipv4);
        ASSERT_TRUE(answered(i));
        EXPECT_EQ(results[i]->error, boost::system::error_code(EAGAIN, boost::system::generic_category()));
        EXPECT_TRUE(results[i]->endpoints.empty());
    }
    setThreads(Threads::real);
    resolve("localhost", Family::ipv4);
    ASSERT_TRUE(answered(BackgroundResolver::maxRunning + 1));
    EXPECT_FALSE(results.back()->error) << results.back()->error.message();
}

}  // namespace
}  // namespace vantrel

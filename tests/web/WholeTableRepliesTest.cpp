// The whole-table replies: many clients asking within a second share one build, plain or
// compressed as each asked, with each client's own objects spliced into the list; a reply of
// another second, or of another kind, is built anew; clients gone are never built for, the
// waiting list is bounded, and a build that fails answers its clients and leaves the next ask
// answered.
#include "web/WholeTableReplies.h"

#include "http/Gzip.h"
#include "http/HttpResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

const std::string refusal = "{\"status\":\"ERROR\",\"message\":\"Can't get stats\"}\n";

// The reply queued on response, waited for; its body, gunzipped when it says gzip.
std::string replyOf(HttpResponse& response) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto queued = response.takeQueued()) {
            EXPECT_TRUE(queued->finished);
            const bool gzipped =
                std::find(queued->headers.begin(), queued->headers.end(),
                          HttpResponse::Header("Content-Encoding", "gzip")) != queued->headers.end();
            std::string body;
            for (const SharedText& chunk : queued->chunks) {
                body += *chunk;
            }
            return gzipped ? "gzip " + gunzip(body) : body;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "no reply";
}

// A table whose list holds the objects given ("" when none), as the flights view writes it.
WholeTableReplies::Table tableOf(int epoch, const std::string& objects) {
    WholeTableReplies::Table table;
    table.text = "{\"epoch\":" + std::to_string(epoch) + ",\"flights\":";
    table.text += objects.empty() ? "\"\"" : "[" + objects + "]";
    table.listEnd = table.text.size();
    table.text += ",\"s\":7}\n";
    table.epoch = static_cast<ChangeSerial>(epoch);
    return table;
}

WholeTableReplies::Limits freshFor(std::chrono::steady_clock::duration duration) {
    WholeTableReplies::Limits limits;
    limits.freshFor = duration;
    return limits;
}

TEST(WholeTableRepliesTest, ClientsAskingWithinASecondShareOneBuildWithTheirOwnObjects) {
    std::atomic<int> built{0};
    const auto build = [&built] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others ask meanwhile
        return tableOf(++built, "{\"I\":\"A\"},{\"I\":\"B\"}");
    };
    WholeTableReplies replies(refusal, freshFor(std::chrono::hours(1)));
    std::vector<std::shared_ptr<HttpResponse>> responses;
    for (uint32_t i = 0; i < 8; ++i) {
        responses.push_back(std::make_shared<HttpResponse>(i + 1, 0));
        WholeTableReplies::ClientEntries own;
        if (i >= 4) {
            own = [i] { return "{\"I\":\"C" + std::to_string(i) + "\",\"TRACK\":[1]}"; };
        }
        replies.ask("flights", build, own, 0, i % 2 == 1, "127.0.0.1", responses.back());
    }
    for (uint32_t i = 0; i < responses.size(); ++i) {
        const std::string own = i >= 4 ? ",{\"I\":\"C" + std::to_string(i) + "\",\"TRACK\":[1]}" : "";
        EXPECT_EQ(replyOf(*responses[i]), std::string(i % 2 == 1 ? "gzip " : "") +
                                              "{\"epoch\":1,\"flights\":[{\"I\":\"A\"},{\"I\":\"B\"}" + own +
                                              "],\"s\":7}\n")
            << i;
    }
    // Later, still fresh: the same reply; another kind has its own.
    auto later = std::make_shared<HttpResponse>(9, 0);
    replies.ask("flights", build, {}, 0, false, "127.0.0.1", later);
    EXPECT_EQ(replyOf(*later), "{\"epoch\":1,\"flights\":[{\"I\":\"A\"},{\"I\":\"B\"}],\"s\":7}\n");
    auto tracks = std::make_shared<HttpResponse>(10, 0);
    replies.ask("tracks", build, {}, 0, false, "127.0.0.1", tracks);
    EXPECT_EQ(replyOf(*tracks), "{\"epoch\":2,\"flights\":[{\"I\":\"A\"},{\"I\":\"B\"}],\"s\":7}\n");
    EXPECT_EQ(replies.builds(), 2u);
}

TEST(WholeTableRepliesTest, AnEmptyListTakesTheClientsObjectsOrStaysEmpty) {
    WholeTableReplies replies(refusal, freshFor(std::chrono::hours(1)));
    const auto build = [] { return tableOf(3, ""); };
    for (const bool gzip : {false, true}) {
        const std::string prefix = gzip ? "gzip " : "";
        auto plain = std::make_shared<HttpResponse>(1, 0);
        replies.ask("flights", build, {}, 0, gzip, "127.0.0.1", plain);
        EXPECT_EQ(replyOf(*plain), prefix + "{\"epoch\":3,\"flights\":\"\",\"s\":7}\n");
        auto own = std::make_shared<HttpResponse>(2, 0);
        replies.ask(
            "flights", build, [] { return std::string("{\"R\":true,\"I\":\"ABC123\"}"); }, 0, gzip,
            "127.0.0.1", own);
        EXPECT_EQ(replyOf(*own),
                  prefix + "{\"epoch\":3,\"flights\":[{\"R\":true,\"I\":\"ABC123\"}],\"s\":7}\n");
    }
}

TEST(WholeTableRepliesTest, AReplyOfAnotherSecondIsBuiltAnew) {
    int built = 0;
    WholeTableReplies replies(refusal, freshFor(std::chrono::milliseconds(0)));
    for (int round = 1; round <= 2; ++round) {
        auto response = std::make_shared<HttpResponse>(1, 0);
        replies.ask(
            "flights", [&built] { return tableOf(++built, "{}"); }, {}, 0, false, "127.0.0.1", response);
        EXPECT_EQ(replyOf(*response), "{\"epoch\":" + std::to_string(round) + ",\"flights\":[{}],\"s\":7}\n");
    }
    EXPECT_EQ(replies.builds(), 2u);
}

// A client's epoch never goes back: one that holds an epoch later than the reply kept (a poll
// sent here because more aircraft changed since than a poll may read) waits for the next build,
// which comes once the kept reply has expired; one that holds the kept reply's epoch or an
// earlier one takes it.
TEST(WholeTableRepliesTest, AClientHoldingALaterEpochThanTheKeptReplyWaitsForTheNextBuild) {
    using std::chrono::milliseconds;
    const struct {
        milliseconds freshFor;
        ChangeSerial clientEpoch;
        int epoch;  // of the reply the client gets
        size_t builds;
    } polls[] = {
        {milliseconds(3600000), 10, 10, 1},  // the kept reply's epoch: it is taken
        {milliseconds(3600000), 3, 10, 1},   // an earlier one too
        {milliseconds(500), 15, 20, 2},      // a later one: the next build, once the kept one expired
    };
    for (const auto& poll : polls) {
        SCOPED_TRACE(poll.clientEpoch);
        std::atomic<int> built{0};
        const auto build = [&built] { return tableOf(10 * ++built, "{}"); };
        WholeTableReplies replies(refusal, freshFor(poll.freshFor));
        auto loads = std::make_shared<HttpResponse>(1, 0);
        replies.ask("flights", build, {}, 0, false, "127.0.0.1", loads);
        EXPECT_EQ(replyOf(*loads), "{\"epoch\":10,\"flights\":[{}],\"s\":7}\n");
        auto polled = std::make_shared<HttpResponse>(2, 0);
        replies.ask(
            "flights", build, [] { return std::string("{\"I\":\"C\"}"); }, poll.clientEpoch, true,
            "127.0.0.1", polled);
        EXPECT_EQ(replyOf(*polled), "gzip {\"epoch\":" + std::to_string(poll.epoch) +
                                        ",\"flights\":[{},{\"I\":\"C\"}],\"s\":7}\n");
        EXPECT_EQ(replies.builds(), poll.builds);
    }
}

TEST(WholeTableRepliesTest, ClientsGoneAreNeitherBuiltForNorKept) {
    WholeTableReplies replies(refusal);
    std::atomic<int> pieces{0};
    std::vector<std::shared_ptr<HttpResponse>> gone;
    for (uint32_t i = 0; i < 1000; ++i) {
        gone.push_back(std::make_shared<HttpResponse>(i + 1, 0));
        gone.back()->abandon();
        replies.ask(
            "flights", [] { return tableOf(1, "{}"); }, [&pieces] { return std::to_string(++pieces); }, 0,
            i % 2 == 0, "127.0.0." + std::to_string(i % 4 + 2), gone.back());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (replies.waiting() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(replies.waiting(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(replies.builds(), 0u);
    EXPECT_EQ(pieces, 0);
    for (const auto& response : gone) {
        EXPECT_FALSE(response->takeQueued());
    }
}

TEST(WholeTableRepliesTest, BeyondTheWaitingBoundsTheRefusalComesAtOnce) {
    WholeTableReplies::Limits limits;
    limits.maxWaiting = 4;
    limits.maxWaitingPerPeer = 2;
    WholeTableReplies replies(refusal, limits);
    std::atomic<bool> release{false};
    const auto slowBuild = [&release] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return tableOf(1, "{}");
    };
    // The first is taken by the build, which holds; the rest wait.
    auto first = std::make_shared<HttpResponse>(1, 0);
    replies.ask("tracks", slowBuild, {}, 0, false, "127.0.0.9", first);
    while (replies.waiting() != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::shared_ptr<HttpResponse>> asked;
    const std::vector<std::string> peers = {"127.0.0.2", "127.0.0.2", "127.0.0.2", "127.0.0.3",
                                            "127.0.0.4", "127.0.0.5", "127.0.0.5"};
    for (size_t i = 0; i < peers.size(); ++i) {
        asked.push_back(std::make_shared<HttpResponse>(static_cast<uint32_t>(i + 2), 0));
        replies.ask("flights", slowBuild, {}, 0, false, peers[i], asked.back());
    }
    // The third of 127.0.0.2 is beyond its share, the last two beyond the total.
    for (const size_t refused : {2, 5, 6}) {
        EXPECT_EQ(replyOf(*asked[refused]), refusal) << refused;
    }
    release = true;
    for (const size_t answered : {0, 1, 3, 4}) {
        EXPECT_EQ(replyOf(*asked[answered]), "{\"epoch\":1,\"flights\":[{}],\"s\":7}\n") << answered;
    }
}

TEST(WholeTableRepliesTest, AFailureAnswersItsClientsAndTheNextAskIsAnswered) {
    WholeTableReplies replies(refusal, freshFor(std::chrono::hours(1)));
    bool fail = true;
    const auto build = [&fail]() -> WholeTableReplies::Table {
        if (fail) {
            throw std::bad_alloc();
        }
        return tableOf(1, "{}");
    };
    auto failed = std::make_shared<HttpResponse>(1, 0);
    replies.ask("flights", build, {}, 0, true, "127.0.0.1", failed);
    EXPECT_EQ(replyOf(*failed), refusal);
    fail = false;
    auto answered = std::make_shared<HttpResponse>(2, 0);
    replies.ask("flights", build, {}, 0, true, "127.0.0.1", answered);
    EXPECT_EQ(replyOf(*answered), "gzip {\"epoch\":1,\"flights\":[{}],\"s\":7}\n");
    // A client's own objects that fail refuse that client alone.
    auto ownFails = std::make_shared<HttpResponse>(3, 0);
    replies.ask(
        "flights", build, []() -> std::string { throw std::bad_alloc(); }, 0, false, "127.0.0.1", ownFails);
    EXPECT_EQ(replyOf(*ownFails), refusal);
}

}  // namespace
}  // namespace vantrel

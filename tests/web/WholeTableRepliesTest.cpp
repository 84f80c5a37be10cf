// The whole-table replies: many clients asking within a second share one build, plain or
// compressed as each asked; a reply of another second, or of another kind, is built anew.
#include "web/WholeTableReplies.h"

#include "http/Gzip.h"
#include "http/HttpResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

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
            for (const std::string& chunk : queued->chunks) {
                body += chunk;
            }
            return gzipped ? "gzip " + gunzip(body) : body;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "no reply";
}

TEST(WholeTableRepliesTest, ClientsAskingWithinASecondShareOneBuild) {
    std::atomic<int> built{0};
    const auto build = [&built] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the others ask meanwhile
        return "{\"epoch\":" + std::to_string(++built) + "}\n";
    };
    WholeTableReplies replies(std::chrono::hours(1));
    std::vector<std::shared_ptr<HttpResponse>> responses;
    for (uint32_t i = 0; i < 8; ++i) {
        responses.push_back(std::make_shared<HttpResponse>(i + 1, 0));
        replies.ask("flights", build, i % 2 == 1, responses.back());
    }
    for (size_t i = 0; i < responses.size(); ++i) {
        EXPECT_EQ(replyOf(*responses[i]), std::string(i % 2 == 1 ? "gzip " : "") + "{\"epoch\":1}\n") << i;
    }
    // Later, still fresh: the same reply; another kind has its own.
    auto later = std::make_shared<HttpResponse>(9, 0);
    replies.ask("flights", build, false, later);
    EXPECT_EQ(replyOf(*later), "{\"epoch\":1}\n");
    auto tracks = std::make_shared<HttpResponse>(10, 0);
    replies.ask("tracks", build, false, tracks);
    EXPECT_EQ(replyOf(*tracks), "{\"epoch\":2}\n");
    EXPECT_EQ(replies.builds(), 2u);
}

TEST(WholeTableRepliesTest, AReplyOfAnotherSecondIsBuiltAnew) {
    int built = 0;
    WholeTableReplies replies(std::chrono::milliseconds(0));
    for (int round = 1; round <= 2; ++round) {
        auto response = std::make_shared<HttpResponse>(1, 0);
        replies.ask(
            "flights", [&built] { return std::to_string(++built); }, false, response);
        EXPECT_EQ(replyOf(*response), std::to_string(round));
    }
    EXPECT_EQ(replies.builds(), 2u);
}

}  // namespace
}  // namespace vantrel

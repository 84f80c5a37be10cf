/*
 * Derives counting versions of the input and output server bases whose start does nothing and
 * whose onStop counts its calls. It stops each twice through FeedEndpoint and expects one onStop
 * and a stopped state.
 */
#include "net/BaseInputServer.h"
#include "net/BaseOutputServer.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

template <typename Server>
class CountingServer : public Server {
  public:
    void start() override {}
    int stops = 0;

  protected:
    void onStop() override { ++stops; }
};

struct CountingOutput : CountingServer<BaseOutputServer> {
    void send(const SharedBuffer&) override {}
};

// Stopping an input or output twice has the effect of stopping it once.
TEST(BaseServerTest, OnlyTheFirstStopActs) {
    CountingServer<BaseInputServer> input;
    CountingOutput output;
    // The calls go through the FeedEndpoint pointer so the base class's stop decides whether
    // onStop runs again.
    for (FeedEndpoint* endpoint : {static_cast<FeedEndpoint*>(&input), static_cast<FeedEndpoint*>(&output)}) {
        endpoint->stop();
        endpoint->stop();
    }
    EXPECT_EQ(input.stops, 1);
    EXPECT_EQ(output.stops, 1);
    EXPECT_TRUE(input.isStopped());
    EXPECT_TRUE(output.isStopped());
}

}  // namespace
}  // namespace vantrel

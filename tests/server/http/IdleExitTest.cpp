// A server started for one game stops by itself once nobody uses it (--exit-when-idle); one
// started without the setting never does. Judged on the virtual clock of the in-process server,
// whose sweep looks every 20 ms of real time.
#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

constexpr int64_t MINUTE_MS = 60'000;
// Long enough for several sweeps to look at the clock after a step.
constexpr int SWEEPS_MS = 150;
// What every signed-in player may read and listen to.
constexpr char const* RANKING = "/normalMode/ranking/season15/allTime.json";

InProcessServer::Options stopsAfterAMinute()
{
    InProcessServer::Options options;
    options.exitWhenIdleSeconds = 60;
    return options;
}

TEST(IdleExitTest, WithoutTheSettingTheServerNeverStopsByItself)
{
    InProcessServer server;
    server.clock().advance(24 * 60 * MINUTE_MS);
    EXPECT_FALSE(server.waitForExit(SWEEPS_MS));
    EXPECT_EQ(server.request("GET", "/static/probe").status, 200);
}

TEST(IdleExitTest, AnUnusedServerStopsOnceTheIdleTimeHasPassed)
{
    InProcessServer server(stopsAfterAMinute());
    server.clock().advance(MINUTE_MS - 1000);
    EXPECT_FALSE(server.waitForExit(SWEEPS_MS)) << "59 s without a game is not yet idle enough";
    server.clock().advance(1000);
    EXPECT_TRUE(server.waitForExit());
    EXPECT_EQ(server.request("GET", "/static/probe").status, 0) << "nothing listens any more";
}

TEST(IdleExitTest, RequestsKeepItRunningAndTheIdleTimeCountsFromTheLastOne)
{
    InProcessServer server(stopsAfterAMinute());
    TestUser const user = server.signUp();
    for (int i = 0; i < 5; ++i) {
        server.clock().advance(40'000);
        EXPECT_EQ(server.request("GET", RANKING, "", user.idToken).status, 200);
        EXPECT_EQ(server.request("HEAD", "/static/probe").status, 200) << "anyone's request counts, signed in or not";
    }
    EXPECT_FALSE(server.waitForExit(SWEEPS_MS)) << "200 s of play with a request every 40 s";
    server.clock().advance(MINUTE_MS - 1000);
    EXPECT_FALSE(server.waitForExit(SWEEPS_MS));
    server.clock().advance(1000);
    EXPECT_TRUE(server.waitForExit());
}

TEST(IdleExitTest, AnOpenStreamKeepsItRunningUntilItEnds)
{
    InProcessServer server(stopsAfterAMinute());
    TestUser const user = server.signUp();
    {
        SseClient stream(server.port(), server.withAuth(RANKING, user.idToken));
        ASSERT_EQ(stream.status(), 200);
        ASSERT_TRUE(server.waitForStreams(1));
        // Far past the limit, with the stream's keep-alives as its only traffic.
        for (int i = 0; i < 10; ++i)
            server.clock().advance(MINUTE_MS);
        EXPECT_FALSE(server.waitForExit(SWEEPS_MS)) << "a game listening is a game using it";
        stream.close();
        ASSERT_TRUE(server.waitForStreams(0));
    }
    server.clock().advance(MINUTE_MS - 1000);
    EXPECT_FALSE(server.waitForExit(SWEEPS_MS)) << "the idle time counts from the stream's end";
    server.clock().advance(1000);
    EXPECT_TRUE(server.waitForExit());
}

TEST(IdleExitTest, TheOperatorsRequestsAndItsOwnMatcherDoNotKeepItRunning)
{
    InProcessServer server(stopsAfterAMinute());
    server.clock().advance(30'000);
    // The matcher inside the server reads and listens with the admin secret, as the operator does.
    EXPECT_EQ(server.request("GET", "/matchmaking.json", "", server.admin()).status, 200);
    SseClient stream(server.port(), server.withAuth("/matchmaking.json", server.admin()));
    ASSERT_EQ(stream.status(), 200);
    ASSERT_TRUE(server.waitForStreams(1));
    server.clock().advance(30'000);
    EXPECT_TRUE(server.waitForExit());
}

} // namespace
} // namespace vexlo::server::test

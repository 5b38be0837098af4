/*
 * Follows events from logEvent to the HTTP post and checks what arrives. The client queues events
 * and posts them when a batch is full, when its delay runs out, on flush, or when a user property
 * changes. A replay server records the posts for the fixture's tests, except that one uses a
 * server that hangs up and another a real server whose stored lines are read back. Time is
 * virtual, so delays and timestamps are exact, but the loop must finish its transfers before
 * requests are read.
 */
#include "net/AnalyticsClient.h"

#include "AuthTestSupport.h"
#include "ReplayServer.h"
#include "ServerFixture.h"
#include "app/AnalyticsCollector.h"
#include "net/AuthClient.h"

#include <fstream>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

using nlohmann::json;
using vexlo::EventLoop;
using vexlo::VirtualClock;
using vexlo::net::AnalyticsClient;
using vexlo::net::AnalyticsTarget;
using vexlo::net::AuthClient;
using vexlo::net::HttpClient;
using vexlo::net::SignInResult;
using vexlo::net::test::FakeTokens;
using vexlo::net::test::loopbackSettings;
using vexlo::net::test::ReplayResponse;
using vexlo::net::test::ReplayServer;
using vexlo::net::test::runUntil;
using vexlo::server::AnalyticsCollector;
using vexlo::server::test::InProcessServer;
using vexlo::server::test::TempDir;

namespace {

constexpr double START_MS = 1'800'000'000'000;
// 32 lowercase hex digits, the same form that loadOrCreateAppInstanceId produces.
char const* const INSTANCE = "0123456789abcdef0123456789abcdef";

// A collector that answers every post the way the real one does.
class AnalyticsClientTest : public ::testing::Test {
protected:
    AnalyticsClientTest()
    {
        replay.setResponder([](auto const&) { return ReplayResponse::text(204, ""); });
    }

    // The bodies the collector received so far, once the loop has sent what it had.
    std::vector<json> bodies()
    {
        // This waits for posts already under way but flushes nothing, so events still queued do
        // not appear. The result covers all requests since the start of the test, not just the new
        // ones.
        EXPECT_TRUE(runUntil(loop, [&] { return http.activeTransfers() == 0; }));
        std::vector<json> out;
        for (auto const& request : replay.requests())
            out.push_back(json::parse(request.body));
        return out;
    }

    // The order of these members matters: the loop uses the clock, and the HTTP client and tokens
    // use the loop. Members are destroyed in reverse, so each outlives what depends on it.
    VirtualClock clock {START_MS};
    EventLoop loop {clock};
    HttpClient http {loop};
    ReplayServer replay;
    FakeTokens tokens {loop, "uid-1", "token-1"};
};

TEST_F(AnalyticsClientTest, EventsBeforeSignInAreDropped)
{
    tokens.setUid("");
    AnalyticsClient client(loop, http, tokens, {replay.url("/analytics/collect"), INSTANCE});
    client.logEvent("play_start");
    tokens.setUid("uid-1");
    // Only this event arrives: the earlier one is not held back until a uid exists.
    client.logEvent("play_end");
    client.flush();
    auto const sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0]["events"].size(), 1u);
    EXPECT_EQ(sent[0]["events"][0]["name"], "play_end");
}

TEST_F(AnalyticsClientTest, ABatchGoesAtTwentyFiveEventsOrTenSecondsAfterItsFirst)
{
    AnalyticsClient client(loop, http, tokens, {replay.url("/analytics/collect"), INSTANCE});
    // The 25th event fills a batch, indices 0 to 24. Index 25 stays queued and starts the
    // ten-second delay anew.
    for (int i = 0; i < 26; ++i)
        client.logEvent("tap", {{"index", i}});
    auto sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["events"].size(), 25u);
    EXPECT_EQ(client.queuedEvents(), 1u);

    loop.advance(9000);
    client.logEvent("tap", {{"index", 26}});
    // 9000 + 900 = 9900 ms since index 25 was logged, just short of the limit. The next 200 ms
    // pass it. Had index 26 restarted the delay, only 1100 ms would have gone by then and nothing
    // would be sent.
    loop.advance(900);
    EXPECT_EQ(bodies().size(), 1u) << "sent before ten seconds had passed";
    loop.advance(200);
    sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[1]["events"].size(), 2u);
    EXPECT_EQ(sent[1]["events"][0]["params"]["index"], 25);
    EXPECT_EQ(sent[1]["events"][1]["params"]["index"], 26);
}

TEST_F(AnalyticsClientTest, TheBodyIsAMeasurementProtocolRequest)
{
    AnalyticsClient client(loop, http, tokens, {replay.url("/analytics/collect"), INSTANCE});
    client.setUserId("uid-1");
    client.setUserProperty("level", 3);
    client.setUserProperty("mode", "four");
    loop.advance(500);
    client.logEvent("match_end", {{"result", "win"}, {"turns", 7}});
    loop.advance(250);
    client.logEvent("share");
    client.flush();

    auto const sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    json const& body = sent[0];
    EXPECT_EQ(body["app_instance_id"], INSTANCE);
    EXPECT_EQ(body["user_id"], "uid-1");
    // Each property is wrapped in an object with a "value" key, and numbers stay numbers.
    EXPECT_EQ(body["user_properties"], json({{"level", {{"value", 3}}}, {"mode", {{"value", "four"}}}}));
    ASSERT_EQ(body["events"].size(), 2u);
    json const& first = body["events"][0];
    EXPECT_EQ(first["name"], "match_end");
    EXPECT_EQ(first["params"]["result"], "win");
    EXPECT_EQ(first["params"]["turns"], 7);
    // Milliseconds to microseconds: 1'800'000'000'500 becomes 1'800'000'000'500'000. That is below
    // 2^53, so the double holds it exactly before the cast.
    EXPECT_EQ(first["timestamp_micros"], static_cast<std::int64_t>((START_MS + 500) * 1000));
    // The time since the event before it: the clock moved 250 ms between the two.
    EXPECT_EQ(body["events"][1]["params"]["engagement_time_msec"], 250);
    EXPECT_EQ(first["params"]["session_id"], body["events"][1]["params"]["session_id"]);
    EXPECT_TRUE(first["params"]["session_id"].is_number_integer());
    EXPECT_EQ(replay.requests()[0].header("content-type"), "application/json");
}

TEST_F(AnalyticsClientTest, AChangedUserPropertySendsTheEventsLoggedUnderTheOldOne)
{
    AnalyticsClient client(loop, http, tokens, {replay.url("/analytics/collect"), INSTANCE});
    client.setUserProperty("level", 1);
    client.logEvent("level_up");
    // User properties apply to a whole body, so events queued under level 1 have to leave before
    // the value becomes 2. Removing the property below pushes out "play" in the same way, which is
    // why no flush is needed.
    client.setUserProperty("level", 2);
    client.logEvent("play");
    client.setUserProperty("level", nullptr);
    auto const sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    // The two posts travel side by side and may arrive in either order.
    auto levelSentWith = [&](std::string const& event) {
        for (auto const& body : sent) {
            if (body["events"].size() == 1 && body["events"][0]["name"] == event)
                return body["user_properties"]["level"]["value"];
        }
        // A null value equals neither 1 nor 2, so an event that never arrived, or arrived in a
        // shared body, fails the comparison.
        return json();
    };
    EXPECT_EQ(levelSentWith("level_up"), 1);
    EXPECT_EQ(levelSentWith("play"), 2);
}

TEST_F(AnalyticsClientTest, NamesFollowTheProtocolRules)
{
    struct NameCase {
        std::string name;
        bool kept;
    };
    // A kept name has 1 to 40 letters, digits or underscores and starts with a letter. Reserved
    // prefixes and reserved event names are refused.
    std::vector<NameCase> const cases = {
        {"play_start", true}, {"a", true}, {std::string(40, 'x'), true}, {std::string(41, 'x'), false},
        {"1st_play", false}, {"_hidden", false}, {"play-start", false}, {"play start", false}, {"", false},
        {"firebase_custom", false}, {"google_thing", false}, {"ga_event", false}, {"session_start", false},
        {"app_remove", false}, {"error", false}, {"Error", true}, // names are case-sensitive
    };
    AnalyticsClient client(loop, http, tokens, {replay.url("/analytics/collect"), INSTANCE});
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Only four of the names are kept, well below the 25 that would send the queue and reset
        // this count.
        std::size_t const before = client.queuedEvents();
        client.logEvent(c.name);
        EXPECT_EQ(client.queuedEvents(), before + (c.kept ? 1 : 0));
    }
}

TEST_F(AnalyticsClientTest, BadParametersAreLeftOutAndLongValuesCut)
{
    AnalyticsClient client(loop, http, tokens, {replay.url("/analytics/collect"), INSTANCE});
    json params = {{"ok", "v"}, {"bad-name", 1}, {"ga_x", 2}, {"nested", {{"a", 1}}}, {"long", std::string(150, 'y')},
        {"flag", true}};
    // Three-byte characters: the cut may not split one.
    std::string kana;
    // 40 characters of three bytes make 120 bytes. The limit is 100, and 33 whole characters take
    // 99, hence the size expected below.
    for (int i = 0; i < 40; ++i)
        kana += "\xe3\x81\x82";
    params["kana"] = kana;
    // At 30 characters this name is too long, and the property is left out whole. An overlong
    // value, as in "rank", is only cut, here to 36.
    client.setUserProperty("a_very_long_property_name_here", 1);
    client.setUserProperty("rank", std::string(50, 'z'));
    client.logEvent("check", params);
    client.flush();
    auto const sent = bodies();
    ASSERT_EQ(sent.size(), 1u);
    json const& got = sent[0]["events"][0]["params"];
    EXPECT_EQ(got["ok"], "v");
    EXPECT_FALSE(got.contains("bad-name"));
    EXPECT_FALSE(got.contains("ga_x"));
    EXPECT_FALSE(got.contains("nested"));
    EXPECT_EQ(got["long"], std::string(100, 'y'));
    // The boolean is sent as a number.
    EXPECT_EQ(got["flag"], 1);
    EXPECT_EQ(got["kana"].get<std::string>().size(), 99u);
    EXPECT_EQ(sent[0]["user_properties"], json({{"rank", {{"value", std::string(36, 'z')}}}}));
    // What is left passes the collector's own validation.
    EXPECT_EQ(AnalyticsCollector::validate(replay.requests()[0].body)["validationMessages"], json::array());
}

TEST_F(AnalyticsClientTest, AFailedPostIsDroppedAndNeverRetried)
{
    ReplayServer failing({ReplayResponse::closeWithoutAnswer()});
    AnalyticsClient client(loop, http, tokens, {failing.url("/analytics/collect"), INSTANCE});
    client.logEvent("lost");
    client.flush();
    EXPECT_TRUE(runUntil(loop, [&] { return http.activeTransfers() == 0; }));
    // Far beyond the ten-second batch delay, so a retry or a requeued event would show up as a
    // second request.
    loop.advance(60000);
    EXPECT_EQ(failing.requestCount(), 1u);
    EXPECT_EQ(client.queuedEvents(), 0u);
}

TEST_F(AnalyticsClientTest, TheLocalCollectorKeepsTheEvents)
{
    InProcessServer server;
    TempDir data;
    AuthClient auth(loop, http, loopbackSettings(server.port()), data.path());
    std::optional<SignInResult> signedIn;
    // A real AuthClient takes the place of the fixture's fake tokens. The result comes through the
    // callback while the loop runs, so the test waits for the optional to be filled before logging
    // anything.
    auth.signInAnonymously([&](SignInResult const& r) { signedIn = r; });
    ASSERT_TRUE(runUntil(loop, [&] { return signedIn.has_value(); }));
    ASSERT_TRUE(signedIn->ok);

    std::string const instance = AnalyticsClient::loadOrCreateAppInstanceId(data.path());
    AnalyticsClient client(loop, http, auth, {loopbackSettings(server.port()).analyticsCollectUrl(), instance});
    client.setUserId(auth.uid());
    // Read just before logging, with no loop run in between, so the stored time must match to the
    // millisecond.
    auto const loggedAt = static_cast<std::int64_t>(clock.nowMs());
    client.logEvent("match_end", {{"result", "win"}});
    client.logEvent("share");
    client.flush();
    ASSERT_TRUE(runUntil(loop, [&] { return http.activeTransfers() == 0; }));

    std::ifstream in(server.storeDir() / "analytics.jsonl");
    std::vector<json> lines;
    // The collector writes one JSON object per event, so the single post becomes two lines, and
    // the body's user and instance ids are stored with the event.
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "match_end");
    EXPECT_EQ(lines[0]["params"]["result"], "win");
    EXPECT_EQ(lines[0]["user_id"], auth.uid());
    EXPECT_EQ(lines[0]["app_instance_id"], instance);
    EXPECT_EQ(lines[0]["time"], loggedAt);
    EXPECT_EQ(lines[1]["name"], "share");
}

TEST(AnalyticsInstanceIdTest, OneIdPerInstallationKeptOwnerOnly)
{
    TempDir first;
    TempDir second;
    std::string const id = AnalyticsClient::loadOrCreateAppInstanceId(first.path());
    EXPECT_EQ(id.size(), 32u);
    // npos means that no character falls outside lowercase hex.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(AnalyticsClient::loadOrCreateAppInstanceId(first.path()), id);
    EXPECT_NE(AnalyticsClient::loadOrCreateAppInstanceId(second.path()), id);
    struct stat info { };
    ASSERT_EQ(::stat((first.path() / AnalyticsClient::INSTANCE_ID_FILE).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A damaged id is replaced rather than sent.
    std::ofstream(first.path() / AnalyticsClient::INSTANCE_ID_FILE) << "not-hex\n";
    std::string const replaced = AnalyticsClient::loadOrCreateAppInstanceId(first.path());
    EXPECT_EQ(replaced.size(), 32u);
    EXPECT_NE(replaced, id);
}

} // namespace

// The database client against scripted answers: what the local server never sends (redirects,
// pretty-printed errors, arrays), the stream's control events, and the timing of reconnects and
// token checks on the virtual clock.
#include "DatabaseTestSupport.h"
#include "ReplayServer.h"
#include "net/DatabaseClient.h"
#include "net/HttpClient.h"
#include "runtime/Clock.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vexlo;
using namespace vexlo::net;
using namespace vexlo::net::test;
using Kind = DatabaseError::Kind;

namespace {

// Numbered tokens: a forced refresh moves to the next one.
class CountingTokens final : public IdTokenSource {
public:
    explicit CountingTokens(EventLoop& loop)
        : _loop(loop)
    {
    }
    std::string uid() const override { return "u1"; }
    void getIdToken(bool forceRefresh, TokenCallback callback) override
    {
        // The number moves before token() is read below, so a forced refresh already delivers the
        // new token.
        if (forceRefresh) {
            ++forced;
            ++number;
        }
        // The token is copied when it is asked for and delivered in a later turn of the loop, so
        // changing the number in between doesn't alter an answer under way.
        _loop.post([callback = std::move(callback), token = token()] { callback(token); });
    }
    std::string token() const { return "token" + std::to_string(number); }

    // Public so that a test can change the token without a forced refresh, which leaves the forced
    // count alone.
    int number = 1;
    int forced = 0;

private:
    EventLoop& _loop;
};

// One server-sent event. The blank line ends it, and the data must stay on a single line, because
// a line break inside would start a new field.
std::string event(std::string const& name, std::string const& data)
{
    return "event: " + name + "\ndata: " + data + "\n\n";
}

// A part of a stream sent without delay, or held back until the test opens the gate.
ReplayResponse::Piece piece(std::string bytes, bool waitForGate = false)
{
    return ReplayResponse::Piece {std::move(bytes), 0, waitForGate};
}

// The token travels in the query of the request's target, not in a header.
bool carriesToken(ReplayRequest const& request, std::string const& token)
{
    return request.target.find("auth=" + token) != std::string::npos;
}

class DatabaseClientReplayTest : public ::testing::Test {
protected:
    // The client is the last member because it needs all the others. It is therefore also
    // destroyed first, while they still exist.
    DatabaseClientReplayTest()
        : db(loop, http, &tokens, replay.url(""), options())
    {
    }
    // Static because the constructor calls it while the fixture's members are still being built.
    // These tests run on the real clock, so the back-off is kept to 50 to 100 ms, and the fixed
    // seed makes its random part repeatable.
    static DatabaseClientOptions options()
    {
        DatabaseClientOptions options;
        options.initialBackoffMs = 50;
        options.maxBackoffMs = 100;
        options.randomSeed = 3;
        return options;
    }

    ReplayServer replay;
    RealClock clock;
    EventLoop loop {clock};
    HttpClient http {loop};
    CountingTokens tokens {loop};
    DatabaseClient db;
};

TEST_F(DatabaseClientReplayTest, StreamFollowsARedirectKeepingItsAcceptHeader)
{
    // The address redirected to already carries the token in its query.
    replay.push(ReplayResponse::redirect(307, replay.url("/shard/rooms/r.json?auth=token1")));
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":{"a":1}})"))}));
    ListenerSpy spy;
    db.ref("rooms/r").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    EXPECT_EQ(spy.values[0], json({{"a", 1}}));
    auto requests = replay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/rooms/r.json?auth=token1");
    // rfind with position 0 tests for a prefix, so the query after the path is left open.
    EXPECT_EQ(requests[1].target.rfind("/shard/rooms/r.json", 0), 0u);
    EXPECT_EQ(requests[1].header("Accept"), "text/event-stream");
}

TEST_F(DatabaseClientReplayTest, PrettyPrintedRefusalIsPermissionDeniedAndNotRetried)
{
    // The spaces and line breaks are the point: a comparison with the compact text of the error
    // would miss this refusal.
    replay.push(ReplayResponse::json(401, "{\n  \"error\" : \"Permission denied\"\n}\n"));
    Outcome<int> outcome;
    db.ref("users/u2").set(1, [&](auto error) { outcome = {true, error, 0}; });
    ASSERT_TRUE(runUntil(loop, [&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::PermissionDenied);
    EXPECT_EQ(outcome.error->message, "Permission denied");
    // Time for a wrongly repeated request to show up before the count is checked.
    runFor(loop, 50);
    EXPECT_EQ(replay.requestCount(), 1u);
    EXPECT_EQ(tokens.forced, 0);
}

TEST_F(DatabaseClientReplayTest, RefusedTokenIsRefreshedOnceThenTheErrorStands)
{
    // The status is 401 here as well as for "Permission denied", so only the message tells a token
    // worth refreshing from a refusal that is final.
    replay.push(ReplayResponse::json(401, R"({"error":"Auth token is expired"})"));
    // The second refusal is what stops the retries: the client must not refresh again.
    replay.push(ReplayResponse::json(401, R"({"error":"Auth token is expired"})"));
    Outcome<int> outcome;
    db.ref("t").set(1, [&](auto error) { outcome = {true, error, 0}; });
    ASSERT_TRUE(runUntil(loop, [&] { return outcome.done; }));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, Kind::Unauthenticated);
    auto requests = replay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(carriesToken(requests[0], "token1"));
    EXPECT_TRUE(carriesToken(requests[1], "token2"));
    // The repeated request has to be the same write, with only its token changed.
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].body, "1");
    EXPECT_EQ(tokens.forced, 1);
}

TEST_F(DatabaseClientReplayTest, NodesRenderedAsArraysReadAsObjectsByIndex)
{
    // Each element goes under its index and a null counts as absent, so ["a",null,"c"] reads as an
    // object with the keys "0" and "2" and no "1".
    replay.push(ReplayResponse::json(200, R"(["a",null,"c"])"));
    Outcome<DataSnapshot> read;
    db.ref("list").once([&](auto error, DataSnapshot snapshot) { read = {true, error, std::move(snapshot)}; });
    ASSERT_TRUE(runUntil(loop, [&] { return read.done; }));
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.result.value(), json::parse(R"({"0":"a","2":"c"})"));

    // The patch waits at the gate so that the first value is seen on its own. Its path /1 only
    // finds the second element because the array is kept as an object with the key "1".
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":[{"n":1},{"n":2}]})")),
        piece(event("patch", R"({"path":"/1","data":{"n":5}})"), true)}));
    ListenerSpy spy;
    db.ref("list").on(spy.valueHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    EXPECT_EQ(spy.values[0], json::parse(R"({"0":{"n":1},"1":{"n":2}})"));
    replay.openGate();
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 2; }));
    EXPECT_EQ(spy.values[1].at("1").at("n"), 5);
}

TEST_F(DatabaseClientReplayTest, CancelEndsEveryListenerWithoutReconnecting)
{
    // The cancel waits at the gate until both listeners have had their value. The keep-alive
    // before it must not reach them as a change.
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":1})")),
        piece(event("keep-alive", "null")), piece(event("cancel", R"("Permission denied.")"), true)}));
    ListenerSpy first, second;
    auto ref = db.ref("rooms/r");
    ref.on(first.valueHandler(), first.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return first.values.size() == 1; }));
    // The second listener joins the stream that is already open and gets the value it has brought
    // so far; the single request counted at the end confirms it.
    ref.on(second.valueHandler(), second.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return second.values.size() == 1; }));
    replay.openGate();
    ASSERT_TRUE(runUntil(loop, [&] { return first.cancels.size() == 1 && second.cancels.size() == 1; }));
    EXPECT_EQ(first.cancels[0].kind, Kind::PermissionDenied);
    EXPECT_EQ(first.cancels[0].message, "Permission denied.");
    // The stream is gone along with its listeners, so nothing is left that could reconnect.
    EXPECT_EQ(db.streamCount(), 0u);
    runFor(loop, 300); // several back-off steps
    EXPECT_EQ(replay.requestCount(), 1u);
    EXPECT_EQ(first.values.size(), 1u);
}

// 100,000 nested arrays: a read fails with the reason, and a listener whose stream carries
// them is cancelled with it (a skipped change would leave its copy wrong), never a crash.
TEST_F(DatabaseClientReplayTest, ADeepAnswerIsAnUnreadableAnswerAndADeepEventEndsItsListeners)
{
    std::string const deep = std::string(100000, '[') + std::string(100000, ']');
    // The status is 200, so the failure can come only from the body.
    replay.push(ReplayResponse::json(200, deep));
    Outcome<DataSnapshot> read;
    db.ref("a").once([&](auto error, DataSnapshot snapshot) { read = {true, error, std::move(snapshot)}; });
    ASSERT_TRUE(runUntil(loop, [&] { return read.done; }));
    ASSERT_TRUE(read.error);
    EXPECT_EQ(read.error->message, "unreadable answer (nested deeper than 64 levels)");

    // A readable value comes first, so the listener is established before the deep event arrives.
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":1})")),
        piece(event("put", R"({"path":"/","data":)" + deep + "}"), true)}));
    ListenerSpy spy;
    db.ref("rooms/r").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    replay.openGate();
    ASSERT_TRUE(runUntil(loop, [&] { return spy.cancels.size() == 1; }));
    // Told apart from a refused permission: the answer was at fault, not the listener's rights.
    EXPECT_EQ(spy.cancels[0].kind, Kind::Server);
    EXPECT_EQ(spy.cancels[0].message, "unreadable event (nested deeper than 64 levels)");
    EXPECT_EQ(spy.values.size(), 1u);
    EXPECT_EQ(db.streamCount(), 0u);
}

TEST_F(DatabaseClientReplayTest, AuthRevokedRefreshesTheTokenAndReopensWithoutRedelivering)
{
    // Both streams hold back their second piece, so the gate is opened twice: first for the
    // revocation, then for the change on the reopened stream.
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":{"a":1}})")),
        piece(event("auth_revoked", R"("credential is no longer valid")"), true)}));
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":{"a":1}})")),
        piece(event("put", R"({"path":"/b","data":2})"), true)}));
    ListenerSpy spy;
    db.ref("rooms/r").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    replay.openGate();
    ASSERT_TRUE(runUntil(loop, [&] { return replay.requestCount() == 2; }));
    // The reopened stream repeats {"a":1}. This gives a second delivery time to appear, so that
    // the count below means something.
    runFor(loop, 50);
    EXPECT_EQ(spy.values.size(), 1u) << "the same value came again";
    replay.openGate();
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 2; }));
    // The put at /b changes only that child of the copy, so {"a":1} becomes {"a":1,"b":2}.
    EXPECT_EQ(spy.values[1], json::parse(R"({"a":1,"b":2})"));
    EXPECT_TRUE(carriesToken(replay.requests()[1], "token2"));
    EXPECT_EQ(tokens.forced, 1);
}

TEST_F(DatabaseClientReplayTest, SilentStreamIsDroppedAfterTheIdleTimeAndReopened)
{
    // The qualified name is needed: the new variable hides the function of the same name within
    // its own initializer.
    auto options = DatabaseClientReplayTest::options();
    options.streamIdleTimeoutMs = 150;
    DatabaseClient idle(loop, http, &tokens, replay.url(""), options);
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":"x"})"))}));
    // The value differs from the first on purpose. A reopened stream that brings the same value
    // delivers nothing, and the test would wait in vain.
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":"y"})"))}));
    ListenerSpy spy;
    idle.ref("mm/u1").on(spy.valueHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 2; }));
    EXPECT_EQ(spy.values, (std::vector<json> {"x", "y"}));
}

TEST_F(DatabaseClientReplayTest, OfflineFailsRequestsAtOnceAndListenersComeBackOnline)
{
    // Being offline ends a write with an error but leaves a listener waiting, with no cancel.
    http.setOffline(true);
    Outcome<int> write;
    db.ref("t").set(1, [&](auto error) { write = {true, error, 0}; });
    ListenerSpy spy;
    db.ref("mm/u1").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return write.done; }));
    ASSERT_TRUE(write.error);
    EXPECT_EQ(write.error->kind, Kind::Offline);
    runFor(loop, 300); // a few back-off steps while offline
    EXPECT_EQ(replay.requestCount(), 0u);

    // Queued before the switch goes back, so the first attempt online finds its answer ready.
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":"placeholder"})"))}));
    http.setOffline(false);
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    EXPECT_EQ(spy.values[0], "placeholder");
    EXPECT_TRUE(spy.cancels.empty());
}

// On the virtual clock, with answers that never come: the reconnect steps are timed exactly.
class DatabaseClientVirtualTest : public ::testing::Test {
protected:
    // Steps virtual time until done(); the loop waits in real time while a request is open.
    bool advanceUntil(std::function<bool()> const& done, double limitMs)
    {
        // The limit counts virtual milliseconds in steps of 10, so a moment found this way can be
        // up to one step late. The condition is asked before each step, so one that already holds
        // costs no time.
        for (double spent = 0; spent < limitMs; spent += 10) {
            if (done())
                return true;
            loop.advance(10);
        }
        return done();
    }

    ReplayServer replay;
    VirtualClock clock {1'700'000'000'000};
    EventLoop loop {clock};
    HttpClient http {loop};
    CountingTokens tokens {loop};
};

TEST_F(DatabaseClientVirtualTest, ReconnectsBackOffDoublingToTheCap)
{
    // Every attempt fails in the same way, so only the back-off decides when the next one comes.
    replay.setResponder([](ReplayRequest const&) { return ReplayResponse::closeWithoutAnswer(); });
    DatabaseClientOptions options;
    options.initialBackoffMs = 1000;
    options.maxBackoffMs = 4000;
    options.randomSeed = 11;
    DatabaseClient db(loop, http, &tokens, replay.url(""), options);
    db.ref("rooms/r").on([](auto const&) {});
    std::vector<double> attempts;
    // Six attempts give the five gaps compared below.
    for (std::size_t count = 1; count <= 6; ++count) {
        ASSERT_TRUE(advanceUntil([&] { return replay.requestCount() >= count; }, 10000)) << "attempt " << count;
        attempts.push_back(loop.timeMs());
    }
    // The step doubles from 1000 to 2000 to 4000 ms and then stays at the cap.
    double steps[] = {1000, 2000, 4000, 4000, 4000};
    for (std::size_t i = 0; i < 5; ++i) {
        double gap = attempts[i + 1] - attempts[i];
        // The wait is partly random, between half the step and all of it, and 10 ms is allowed on
        // either side for the stepping of the clock. For the 2000 ms step a gap of 990 to 2010 ms
        // passes.
        EXPECT_GE(gap, steps[i] * 0.5 - 10) << "gap " << i;
        EXPECT_LE(gap, steps[i] + 10) << "gap " << i;
    }
}

TEST_F(DatabaseClientVirtualTest, StreamThatStayedUpStartsTheBackOffAgain)
{
    for (int i = 0; i < 3; ++i)
        replay.push(ReplayResponse::closeWithoutAnswer());
    // Opening the gate sends the keep-alive and then ends the stream, so the test decides when the
    // connection is lost.
    replay.push(ReplayResponse::eventStream(
        {piece(event("put", R"({"path":"/","data":1})")), piece(event("keep-alive", "null"), true)},
        /*finish=*/true));
    // Answers the attempts that come once the queued replies are used up.
    replay.setResponder([](ReplayRequest const&) { return ReplayResponse::closeWithoutAnswer(); });
    DatabaseClientOptions options;
    options.initialBackoffMs = 1000;
    options.maxBackoffMs = 60000;
    DatabaseClient db(loop, http, &tokens, replay.url(""), options);
    ListenerSpy spy;
    db.ref("rooms/r").on(spy.valueHandler());
    // Three failures in a row grow the step to 8 s; then a stream that stays up for 31 s.
    ASSERT_TRUE(advanceUntil([&] { return spy.values.size() == 1; }, 20000));
    EXPECT_EQ(replay.requestCount(), 4u);
    loop.advance(31000);
    EXPECT_EQ(replay.requestCount(), 4u) << "the stream did not stay up";
    replay.openGate();
    // The end arrives in real time, while the virtual clock stands; the next try then comes
    // within the first step of 1 s.
    runFor(loop, 200);
    double endedBy = loop.timeMs();
    // (libcurl may send the next try twice when it reuses the stream's connection, so only the
    // first new request counts.)
    ASSERT_TRUE(advanceUntil([&] { return replay.requestCount() > 4; }, 20000));
    // Without the new start the next step would be 8 s, and even half of that is far over this
    // limit. The extra 100 ms covers the steps of the clock.
    EXPECT_LE(loop.timeMs() - endedBy, 1000 + 100);
}

TEST_F(DatabaseClientVirtualTest, VirtualTimeWaitsForAListenedNodesFirstValue)
{
    // The headers come at once, the value only after a real-time pause.
    replay.push(ReplayResponse::eventStream(
        {ReplayResponse::Piece {event("put", R"({"path":"/","data":"placeholder"})"), 150, false}}));
    DatabaseClient db(loop, http, &tokens, replay.url(""));
    ListenerSpy spy;
    db.ref("mm/u1").on(spy.valueHandler());
    double const listenedAt = loop.timeMs();
    // A single step of 10 virtual ms has to wait out the 150 real ms before the value arrives.
    loop.advance(10);
    ASSERT_EQ(spy.values.size(), 1u) << "time moved on before the first value";
    EXPECT_EQ(spy.values[0], "placeholder");
    // The real-time wait must not be added to the virtual time, which moved by exactly the step
    // asked for.
    EXPECT_EQ(loop.timeMs() - listenedAt, 10);
}

TEST_F(DatabaseClientVirtualTest, StreamMovesToANewTokenWithinTheCheckInterval)
{
    // Both streams bring the same value, so the move to the new one must go unnoticed by the
    // listener.
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":1})"))}));
    replay.push(ReplayResponse::eventStream({piece(event("put", R"({"path":"/","data":1})"))}));
    DatabaseClient db(loop, http, &tokens, replay.url(""));
    ListenerSpy spy;
    db.ref("rooms/r").on(spy.valueHandler());
    ASSERT_TRUE(advanceUntil([&] { return spy.values.size() == 1; }, 1000));
    // The same token: nothing happens at the check.
    loop.advance(10000);
    EXPECT_EQ(replay.requestCount(), 1u);

    // No refresh is forced and the client isn't told, so it can only learn of the change by asking
    // for the token again.
    tokens.number = 2; // refreshed ahead of expiry by its owner
    double changedAt = loop.timeMs();
    // Ten seconds for the next check plus one step of the clock.
    ASSERT_TRUE(advanceUntil([&] { return replay.requestCount() == 2; }, 10010));
    EXPECT_LE(loop.timeMs() - changedAt, 10010);
    EXPECT_TRUE(carriesToken(replay.requests()[1], "token2"));
    // The old stream has to be closed by the client, or each new token would leave one more
    // connection open.
    ASSERT_TRUE(replay.waitForClientCloses(1, 5000)) << "the old stream stayed open";
    // Handles what has already arrived, so that a repeated value would be counted below.
    runFor(loop, 0);
    EXPECT_EQ(spy.values.size(), 1u);
}

} // namespace

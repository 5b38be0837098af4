// The database client against a real vexlo-server in this process.
#include "DatabaseTestSupport.h"
#include "net/DatabaseClient.h"
#include "net/HttpClient.h"
#include "runtime/Clock.h"

#include <memory>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using nlohmann::json;
using namespace vexlo;
using namespace vexlo::net;
using namespace vexlo::net::test;
using server::test::InProcessServer;
using Kind = DatabaseError::Kind;

namespace {

char const* const OPEN_RULES = R"({"rules": {".read": "auth != null", ".write": "auth != null",
    "board": {".indexOn": ["score"]}}})";

// A token that no server knows, to see that it never shows in an error.
class FixedTokens final : public IdTokenSource {
public:
    static constexpr char const* TOKEN = "secret-token-0123456789";
    std::string uid() const override { return "u"; }
    void getIdToken(bool, TokenCallback callback) override { callback(TOKEN); }
};

DatabaseClientOptions fastOptions()
{
    DatabaseClientOptions options;
    options.initialBackoffMs = 100;
    options.maxBackoffMs = 400;
    options.randomSeed = 7;
    return options;
}

class DatabaseClientServerTest : public ::testing::Test {
protected:
    explicit DatabaseClientServerTest(InProcessServer::Options serverOptions = {.rulesText = OPEN_RULES},
        DatabaseClientOptions options = fastOptions())
        : server(std::make_unique<InProcessServer>(withFolder(serverOptions)))
        , tokens(loop, *server, server->signUp())
        , db(std::make_unique<DatabaseClient>(loop, http, &tokens, url(), options))
    {
    }

    // The data folder outlives each server, so that a replacement can take it over.
    InProcessServer::Options withFolder(InProcessServer::Options options)
    {
        options.dataDir = folder.path() / "data";
        return options;
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()); }

    std::optional<DatabaseError> write(std::function<void(WriteCallback)> const& operation)
    {
        Outcome<int> outcome;
        operation([&](std::optional<DatabaseError> error) {
            outcome.done = true;
            outcome.error = std::move(error);
        });
        EXPECT_FALSE(outcome.done) << "completed inside the call";
        EXPECT_TRUE(runUntil(loop, [&] { return outcome.done; }));
        return outcome.error;
    }
    Outcome<DataSnapshot> read(std::string const& path)
    {
        Outcome<DataSnapshot> outcome;
        db->ref(path).once([&](std::optional<DatabaseError> error, DataSnapshot snapshot) {
            outcome = {true, std::move(error), std::move(snapshot)};
        });
        EXPECT_TRUE(runUntil(loop, [&] { return outcome.done; }));
        return outcome;
    }
    Outcome<std::vector<DataSnapshot>> query(DatabaseQuery const& query)
    {
        Outcome<std::vector<DataSnapshot>> outcome;
        query.once([&](std::optional<DatabaseError> error, std::vector<DataSnapshot> children) {
            outcome = {true, std::move(error), std::move(children)};
        });
        EXPECT_TRUE(runUntil(loop, [&] { return outcome.done; }));
        return outcome;
    }
    // What the server holds, read with the operator's credential.
    json stored(std::string const& path)
    {
        return server->request("GET", "/" + path + ".json", "", server->admin()).json();
    }
    void serverWrite(std::string const& method, std::string const& path, std::string const& body)
    {
        auto result = server->request(method, "/" + path + ".json", body, server->admin());
        ASSERT_EQ(result.status, 200) << result.body;
    }

    server::test::TempDir folder;
    RealClock clock;
    EventLoop loop {clock};
    HttpClient http {loop};
    std::unique_ptr<InProcessServer> server;
    ServerTokens tokens;
    std::unique_ptr<DatabaseClient> db;
};

TEST_F(DatabaseClientServerTest, EveryWriteShowsInWhatTheServerHolds)
{
    auto t = db->ref("t");
    EXPECT_FALSE(write([&](auto done) { t.child("a").set(json {{"x", 1}, {"y", 2}}, done); }));
    EXPECT_EQ(stored("t/a"), json::parse(R"({"x":1,"y":2})"));

    EXPECT_FALSE(write([&](auto done) { t.update({{"a/x", 5}, {"b", {{"z", 1}}}}, done); }));
    EXPECT_EQ(stored("t"), json::parse(R"({"a":{"x":5,"y":2},"b":{"z":1}})"));

    // A key with characters that are special in URLs reaches the server as that key.
    EXPECT_FALSE(write([&](auto done) { t.child("odd key ?&%+'").set("v", done); }));
    EXPECT_EQ(stored("t")["odd key ?&%+'"], "v");

    DatabaseReference pushed;
    EXPECT_FALSE(write([&](auto done) { pushed = t.child("list").push("first", done); }));
    EXPECT_EQ(pushed.key().size(), 20u);
    EXPECT_EQ(pushed.parent().path(), "t/list");
    EXPECT_EQ(stored("t/list"), json({{pushed.key(), "first"}}));
    EXPECT_GT(t.child("list").push().key(), pushed.key());

    EXPECT_FALSE(write([&](auto done) { t.child("a").set(nullptr, done); }));
    EXPECT_FALSE(write([&](auto done) { t.child("b/z").remove(done); }));
    // b emptied vanishes with its last child.
    EXPECT_EQ(stored("t").size(), 2u);
    EXPECT_FALSE(stored("t").contains("a"));

    EXPECT_FALSE(write([&](auto done) { db->root().update({{"t", nullptr}, {"u/v", true}}, done); }));
    EXPECT_TRUE(stored("t").is_null());
    EXPECT_EQ(stored("u"), json({{"v", true}}));
}

TEST_F(DatabaseClientServerTest, OnceReadsTheNodeAndAbsentNodesAreNotErrors)
{
    serverWrite("PUT", "r", R"({"b":{"n":2},"a":"x","10":1,"9":0})");
    auto node = read("r");
    ASSERT_FALSE(node.error);
    EXPECT_EQ(node.result.key(), "r");
    EXPECT_EQ(node.result.child("b/n").value(), 2);
    std::vector<std::string> keys;
    for (auto const& child : node.result.children())
        keys.push_back(child.key());
    EXPECT_EQ(keys, (std::vector<std::string> {"9", "10", "a", "b"}));

    auto missing = read("r/none");
    EXPECT_FALSE(missing.error);
    EXPECT_FALSE(missing.result.exists());
    EXPECT_EQ(missing.result.key(), "none");
    EXPECT_EQ(read("").result.child("r/a").value(), "x");
}

TEST_F(DatabaseClientServerTest, QueryByChildGivesTheLastChildrenWithTheirKeys)
{
    json board = json::object();
    for (int i = 0; i < 8; ++i)
        board["p" + std::to_string(i)] = {{"score", i * 10}, {"name", "n" + std::to_string(i)}};
    board["text"] = {{"score", "high"}};
    serverWrite("PUT", "board", board.dump());

    auto sorted = [](std::vector<DataSnapshot> const& children) {
        std::vector<std::string> keys;
        for (auto const& child : children)
            keys.push_back(child.key());
        std::sort(keys.begin(), keys.end());
        return keys;
    };
    auto last = query(db->ref("board").orderByChild("score").startAt(0).endAt(1000).limitToLast(3));
    ASSERT_FALSE(last.error);
    EXPECT_EQ(sorted(last.result), (std::vector<std::string> {"p5", "p6", "p7"}));
    for (auto const& child : last.result)
        EXPECT_EQ(child.value(), board[child.key()]);

    auto first = query(db->ref("board").orderByChild("score").limitToFirst(2));
    EXPECT_EQ(sorted(first.result), (std::vector<std::string> {"p0", "p1"}));
    // Strings sort after numbers, and string bounds are sent quoted.
    auto text = query(db->ref("board").orderByChild("score").equalTo("high"));
    EXPECT_EQ(sorted(text.result), (std::vector<std::string> {"text"}));
    EXPECT_TRUE(query(db->ref("board/none").orderByChild("score").limitToLast(3)).result.empty());
}

TEST_F(DatabaseClientServerTest, ErrorsOfTheServerAndOfTheCallerArriveAsEvents)
{
    auto missingIndex = query(db->ref("t").orderByChild("score").limitToLast(2));
    ASSERT_TRUE(missingIndex.error);
    EXPECT_EQ(missingIndex.error->kind, Kind::InvalidRequest);
    EXPECT_EQ(missingIndex.error->status, 400);
    EXPECT_NE(missingIndex.error->message.find("Index not defined"), std::string::npos);

    struct Refused {
        char const* title;
        std::function<void(WriteCallback)> operation;
    };
    std::vector<Refused> refused = {
        {"a dot in a key", [&](auto done) { db->ref("t/a.b").set(1, done); }},
        {"a key of 769 bytes", [&](auto done) { db->ref("t").child(std::string(769, 'k')).set(1, done); }},
        {"a bad key in an update",
            [&](auto done) {
                db->ref("t").update({{"ok", 1}, {"bad$", 2}}, done);
            }},
        {"ancestor and descendant in one update",
            [&](auto done) {
                db->ref("t").update({{"a", 1}, {"a/b", 2}}, done);
            }},
        {"the same path twice",
            [&](auto done) {
                db->ref("t").update({{"a/b", 1}, {"a//b/", 2}}, done);
            }},
        {"an update that is not an object", [&](auto done) { db->ref("t").update(json::array({1}), done); }},
        {"a bad key in a read", [&](auto done) { db->ref("t/#").once([done](auto error, auto) { done(error); }); }},
        {"two limits",
            [&](auto done) {
                db->ref("board").orderByChild("score").limitToFirst(1).limitToLast(1).once(
                    [done](auto error, auto) { done(error); });
            }},
        {"a zero limit",
            [&](auto done) {
                db->ref("board").orderByChild("score").limitToLast(0).once([done](auto error, auto) { done(error); });
            }},
    };
    for (auto const& testCase : refused) {
        SCOPED_TRACE(testCase.title);
        auto error = write(testCase.operation);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::InvalidRequest);
    }
    EXPECT_TRUE(stored("t").is_null());

    ListenerSpy spy;
    db->ref("t/a]").on(spy.valueHandler(), spy.cancelHandler());
    EXPECT_TRUE(spy.cancels.empty());
    ASSERT_TRUE(runUntil(loop, [&] { return !spy.cancels.empty(); }));
    EXPECT_EQ(spy.cancels[0].kind, Kind::InvalidRequest);
    EXPECT_EQ(db->streamCount(), 0u);
}

TEST_F(DatabaseClientServerTest, ExpiredTokenIsRefreshedOnceAndTheRequestRetried)
{
    // The token handed out without forcing has expired on the server's clock.
    server->clock().advance(3700 * 1000); // past the lifetime and the server's allowed skew
    EXPECT_FALSE(write([&](auto done) { db->ref("t/a").set(1, done); }));
    EXPECT_EQ(tokens.forcedRefreshes, 1);
    EXPECT_EQ(stored("t/a"), 1);
}

TEST_F(DatabaseClientServerTest, ListenerGetsTheWholeNodeAfterEachChangeByAnotherWriter)
{
    ListenerSpy spy;
    db->ref("rooms/r1").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    EXPECT_TRUE(spy.values[0].is_null());

    serverWrite("PUT", "rooms/r1", R"({"players":{"a":{"state":"ready"}}})");
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 2; }));
    serverWrite("PATCH", "rooms/r1", R"({"players/b/state":"ready","turn":1})");
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 3; }));
    EXPECT_EQ(spy.values[2], json::parse(R"({"players":{"a":{"state":"ready"},"b":{"state":"ready"}},"turn":1})"));

    // A write above the node and a second client's write both reach it.
    serverWrite("PATCH", "rooms", R"({"r1/turn":2})");
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 4; }));
    DatabaseClient other(loop, http, &tokens, url(), fastOptions());
    other.ref("rooms/r1/players/a").remove();
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 5; }));
    EXPECT_EQ(spy.values[4], json::parse(R"({"players":{"b":{"state":"ready"}},"turn":2})"));

    // A write elsewhere, or one that changes nothing, is not delivered.
    serverWrite("PUT", "rooms/r2", "1");
    serverWrite("PUT", "rooms/r1/turn", "2");
    runFor(loop, 150);
    EXPECT_EQ(spy.values.size(), 5u);
    EXPECT_TRUE(spy.cancels.empty());
}

TEST_F(DatabaseClientServerTest, TwoListenersOnOnePathShareOneStream)
{
    serverWrite("PUT", "mm/u", R"("placeholder")");
    auto ref = db->ref("mm/u");
    ListenerSpy first, second, elsewhere;
    auto firstId = ref.on(first.valueHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return first.values.size() == 1; }));
    auto secondId = db->ref("/mm//u/").on(second.valueHandler());
    // The current copy comes as an event of its own, not inside on().
    EXPECT_TRUE(second.values.empty());
    ASSERT_TRUE(runUntil(loop, [&] { return second.values.size() == 1; }));
    EXPECT_EQ(second.values[0], "placeholder");
    EXPECT_EQ(first.values.size(), 1u);
    EXPECT_TRUE(server->waitForStreams(1));
    EXPECT_EQ(db->streamCount(), 1u);

    auto otherId = db->ref("mm/v").on(elsewhere.valueHandler());
    EXPECT_TRUE(runUntil(loop, [&] { return server->app().openStreams() == 2; }));

    serverWrite("PUT", "mm/u", R"("room-1")");
    ASSERT_TRUE(runUntil(loop, [&] { return first.values.size() == 2 && second.values.size() == 2; }));
    ref.off(firstId);
    serverWrite("PUT", "mm/u", R"("room-2")");
    ASSERT_TRUE(runUntil(loop, [&] { return second.values.size() == 3; }));
    EXPECT_EQ(first.values.size(), 2u);

    ref.off(secondId);
    ref.off(otherId);
    ref.off(otherId); // twice is harmless
    EXPECT_EQ(db->streamCount(), 0u);
    EXPECT_TRUE(runUntil(loop, [&] { return server->app().openStreams() == 0; }));
}

TEST_F(DatabaseClientServerTest, ReadTheRulesRefuseIsPermissionDenied)
{
    // Only "auth != null" may read or write: a client without tokens is refused.
    DatabaseClient anonymous(loop, http, nullptr, url(), fastOptions());
    Outcome<int> writeOutcome;
    anonymous.ref("t/a").set(1, [&](auto error) { writeOutcome = {true, error, 0}; });
    ListenerSpy spy;
    anonymous.ref("t").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return writeOutcome.done && !spy.cancels.empty(); }));
    ASSERT_TRUE(writeOutcome.error);
    EXPECT_EQ(writeOutcome.error->kind, Kind::PermissionDenied);
    EXPECT_EQ(writeOutcome.error->status, 401);
    EXPECT_EQ(spy.cancels[0].kind, Kind::PermissionDenied);
    EXPECT_TRUE(spy.values.empty());
    // No reconnecting after a refusal.
    EXPECT_EQ(anonymous.streamCount(), 0u);
    EXPECT_TRUE(stored("t").is_null());
}

TEST_F(DatabaseClientServerTest, LateCompletionsOfADestroyedClientNeverRun)
{
    bool called = false;
    db->ref("t/a").set(1, [&](auto) { called = true; });
    db->ref("t/a").once([&](auto, auto) { called = true; });
    db->ref("t/a#").set(1, [&](auto) { called = true; });
    db->ref("t").on([&](auto const&) { called = true; }, [&](auto const&) { called = true; });
    auto reference = db->ref("t");
    db.reset();
    runFor(loop, 200);
    EXPECT_FALSE(called);
    // A reference that outlived its client does nothing.
    reference.set(1, [&](auto) { called = true; });
    EXPECT_EQ(reference.on([&](auto const&) { called = true; }), 0u);
    runFor(loop, 50);
    EXPECT_FALSE(called);
}

TEST_F(DatabaseClientServerTest, HandlersMayTakeListenersOffAndDestroyTheClient)
{
    auto ref = db->ref("t");
    int firstCalls = 0, secondCalls = 0;
    ListenerId second = 0;
    ListenerId first = ref.on([&](auto const&) {
        ++firstCalls;
        ref.off(second); // the other listener of this event is skipped
    });
    second = ref.on([&](auto const&) { ++secondCalls; });
    ASSERT_TRUE(runUntil(loop, [&] { return firstCalls == 1; }));
    runFor(loop, 50);
    EXPECT_EQ(secondCalls, 0);

    int destroyingCalls = 0;
    ref.off(first);
    ref.on([&](auto const&) {
        ++destroyingCalls;
        db.reset();
    });
    ASSERT_TRUE(runUntil(loop, [&] { return destroyingCalls == 1; }));
    serverWrite("PUT", "t", "1");
    runFor(loop, 100);
    EXPECT_EQ(destroyingCalls, 1);
}

TEST(DatabaseClientUnreachableTest, EveryOperationEndsWithNetworkWhenNothingListens)
{
    // A port that was free a moment ago: nothing accepts there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);

    RealClock clock;
    EventLoop loop(clock);
    HttpClient http(loop);
    DatabaseClient db(
        loop, http, nullptr, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), fastOptions());
    std::vector<std::optional<DatabaseError>> errors;
    auto record = [&](std::optional<DatabaseError> error) { errors.push_back(std::move(error)); };
    db.ref("t").set(1, record);
    db.ref("t").remove(record);
    db.ref("t").push(2, record);
    db.ref("t").update({{"a", 1}}, record);
    db.ref("t").once([&](auto error, auto) { record(error); });
    db.ref("t").orderByChild("s").limitToLast(2).once([&](auto error, auto) { record(error); });
    ASSERT_TRUE(runUntil(loop, [&] { return errors.size() == 6; }));
    for (auto const& error : errors) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, Kind::Network) << error->message;
        EXPECT_EQ(error->message.find(FixedTokens::TOKEN), std::string::npos) << "the token leaked: " << error->message;
    }
}

class DatabaseClientRestartTest : public DatabaseClientServerTest {
protected:
    DatabaseClientRestartTest()
        : DatabaseClientServerTest({.rulesText = OPEN_RULES}, restartOptions())
    {
    }
    static DatabaseClientOptions restartOptions()
    {
        auto options = fastOptions();
        // Long enough for the test to write to the replacement before the client is back.
        options.initialBackoffMs = 1500;
        options.maxBackoffMs = 1500;
        return options;
    }
    void restart(std::string const& writeDuringGap)
    {
        auto port = server->port();
        server.reset();
        server = std::make_unique<InProcessServer>(
            withFolder(InProcessServer::Options {.rulesText = OPEN_RULES, .port = port}));
        tokens.setServer(*server);
        if (!writeDuringGap.empty())
            serverWrite("PUT", "rooms/r", writeDuringGap);
        streamsAfterGapWrite = server->app().openStreams();
    }

    std::size_t streamsAfterGapWrite = 0;
};

TEST_F(DatabaseClientRestartTest, DroppedStreamReopensAndDeliversOnlyWhatChangedInTheGap)
{
    serverWrite("PUT", "rooms/r", R"({"v":1})");
    ListenerSpy spy;
    db->ref("rooms/r").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));

    // Back with the same value: the listener must not act on it twice.
    restart("");
    ASSERT_TRUE(runUntil(loop, [&] { return server->app().openStreams() == 1; }));
    runFor(loop, 100);
    EXPECT_EQ(spy.values.size(), 1u);

    restart(R"({"v":2})");
    ASSERT_EQ(streamsAfterGapWrite, 0u) << "the client was back before the change: nothing to fold in";
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 2; }));
    EXPECT_EQ(spy.values[1], json::parse(R"({"v":2})"));
    // And later changes on the new stream still arrive.
    serverWrite("PATCH", "rooms/r", R"({"w":3})");
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 3; }));
    EXPECT_TRUE(spy.cancels.empty());
}

class DatabaseClientRealRulesTest : public DatabaseClientServerTest {
protected:
    DatabaseClientRealRulesTest()
        : DatabaseClientServerTest({.rulesText = ""})
    {
    }
};

TEST_F(DatabaseClientRealRulesTest, PlayerWritesAndListensToHisOwnMatchmakingEntryOnly)
{
    std::string own = "matchmaking/" + tokens.uid();
    std::string other = "matchmaking/" + server->signUp().uid;
    ListenerSpy mine, theirs;
    db->ref(own).on(mine.valueHandler(), mine.cancelHandler());
    db->ref(other).on(theirs.valueHandler(), theirs.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return mine.values.size() == 1 && theirs.cancels.size() == 1; }));
    EXPECT_EQ(theirs.cancels[0].kind, Kind::PermissionDenied);

    EXPECT_FALSE(write([&](auto done) { db->ref(own).set("placeholder", done); }));
    ASSERT_TRUE(runUntil(loop, [&] { return mine.values.size() == 2; }));
    EXPECT_EQ(mine.values[1], "placeholder");
    auto refused = write([&](auto done) { db->ref(other).set("placeholder", done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::PermissionDenied);
    // Only the matcher may put a room id there.
    refused = write([&](auto done) { db->ref(own).set("room-1", done); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, Kind::PermissionDenied);
    EXPECT_EQ(mine.values.size(), 2u);
    EXPECT_TRUE(stored(other).is_null());
}

class DatabaseClientTokenExpiryTest : public DatabaseClientServerTest {
protected:
    DatabaseClientTokenExpiryTest()
        : DatabaseClientServerTest({.rulesText = OPEN_RULES, .tokenLifetimeSeconds = 60})
    {
    }
};

TEST_F(DatabaseClientTokenExpiryTest, StreamOutlivesItsTokenThroughRefreshAndReopen)
{
    ListenerSpy spy;
    db->ref("rooms/r").on(spy.valueHandler(), spy.cancelHandler());
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 1; }));
    server->clock().advance(70 * 1000); // the server revokes the stream's token
    ASSERT_TRUE(runUntil(loop, [&] { return tokens.forcedRefreshes == 1; }));
    ASSERT_TRUE(runUntil(loop, [&] { return server->app().openStreams() == 1; }));

    serverWrite("PUT", "rooms/r", R"({"turn":1})");
    ASSERT_TRUE(runUntil(loop, [&] { return spy.values.size() == 2; }));
    EXPECT_EQ(spy.values[1], json::parse(R"({"turn":1})"));
    EXPECT_TRUE(spy.cancels.empty());
}

} // namespace

// Event streams end to end: the first put, changes as put/patch, keep-alives, expiry,
// rules that stop allowing the read, and readers that leave or stop reading.
#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

// The path is relative to the stream's own location, with "/" for the location itself. Passing
// nullptr as data gives JSON null, which is how a deletion arrives.
nlohmann::json payload(const char* path, const nlohmann::json& data)
{
    return {{"path", path}, {"data", data}};
}

// Each test gets a new server with its own data. The streams are locals of the test bodies, so
// they are gone before the fixture destroys the server.
class EventStreamTest : public ::testing::Test {
protected:
    std::string streamPath(const std::string& path) { return server.withAuth(path, server.admin()); }
    InProcessServer server;
};

TEST_F(EventStreamTest, StartsWithTheValueThenSendsEachChangeBelowThePath)
{
    ASSERT_EQ(server.request("PUT", "/t.json", R"({"a":1,"b":2})", server.admin()).status, 200);
    SseClient stream(server.port(), streamPath("/t.json"));
    ASSERT_EQ(stream.status(), 200);
    auto first = stream.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "put");
    // The value was written before the stream opened, so this event comes from the opening itself
    // and not from a change.
    EXPECT_EQ(first->json(), payload("/", {{"a", 1}, {"b", 2}}));

    ASSERT_EQ(server.request("PUT", "/t/c.json", R"({"foo":true,"bar":false})", server.admin()).status, 200);
    auto put = stream.next();
    ASSERT_TRUE(put);
    EXPECT_EQ(put->name, "put");
    // The write went to /t/c and the stream is on /t, so the path that arrives is "/c".
    EXPECT_EQ(put->json(), payload("/c", {{"foo", true}, {"bar", false}}));

    ASSERT_EQ(server.request("PATCH", "/t/c.json", R"({"foo":3,"baz":4})", server.admin()).status, 200);
    auto patch = stream.next();
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->name, "patch");
    // Only the children named in the PATCH are sent. The untouched "bar" is missing from the event
    // although it is still in the database.
    EXPECT_EQ(patch->json(), payload("/c", {{"foo", 3}, {"baz", 4}}));

    // A write above the stream's location reaches it as a put of the whole location.
    ASSERT_EQ(server.request("PUT", "/.json", R"({"t":{"z":9},"u":1})", server.admin()).status, 200);
    auto above = stream.next();
    ASSERT_TRUE(above);
    // The PUT on the root replaced everything, so a, b and c are gone, and "u" is left out because
    // it lies outside /t.
    EXPECT_EQ(above->json(), payload("/", {{"z", 9}}));

    // Writes elsewhere send nothing: the next event is the one for /t.
    ASSERT_EQ(server.request("PUT", "/u.json", "2", server.admin()).status, 200);
    // Events arrive in order, so if the write to /u had sent one, the next call would return that
    // instead of the deletion.
    ASSERT_EQ(server.request("DELETE", "/t.json", "", server.admin()).status, 200);
    auto deleted = stream.next();
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->json(), payload("/", nullptr));
}

TEST_F(EventStreamTest, QuietStreamsGetKeepAlivesOnTheServerClock)
{
    SseClient stream(server.port(), streamPath("/quiet.json"));
    // The opening put has to be taken first, or the check for silence below would find it.
    ASSERT_TRUE(stream.next());
    EXPECT_FALSE(stream.next(200)) << "nothing is due before the clock moves";
    // Real time has no part in this: moving the server's clock by 30 seconds is what makes the
    // keep-alive due.
    server.clock().advance(30'000);
    auto keepAlive = stream.next();
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->name, "keep-alive");
    EXPECT_EQ(keepAlive->data, "null");
}

TEST(EventStreamAuthTest, ExpiredTokenEndsTheStreamWithAuthRevoked)
{
    InProcessServer::Options options;
    options.tokenLifetimeSeconds = 60;
    // With an hour between keep-alives none falls due in the 61 seconds this test lets pass. One
    // would break the check for silence or be taken for the revocation.
    options.keepAliveMs = 3600'000;
    InProcessServer server(options);
    TestUser user = server.signUp();
    SseClient stream(server.port(), server.withAuth("/normalMode/ranking/season15/allTime.json", user.idToken));
    ASSERT_EQ(stream.status(), 200);
    ASSERT_TRUE(stream.next());
    // One second short of the token's 60 seconds: the stream must still be open and silent.
    server.clock().advance(59'000);
    EXPECT_FALSE(stream.next(200));
    // 59 and 2 seconds make 61, just past the token's life. The stream ends although nobody wrote
    // anything.
    server.clock().advance(2'000);
    auto revoked = stream.next();
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->name, "auth_revoked");
    EXPECT_TRUE(stream.waitClosed());
    EXPECT_TRUE(server.waitForStreams(0));
}

TEST(EventStreamRulesTest, StreamIsRefusedOrCancelledAsTheRulesSay)
{
    InProcessServer::Options options;
    // Whether /doc may be read depends on the value at /open, so a write elsewhere can take the
    // right away from a stream that is already open.
    options.rulesText = R"({"rules": {
        "doc": {".read": "root.child('open').val() === true"},
        "open": {".read": "auth != null"}
    }})";
    InProcessServer server(options);
    TestUser user = server.signUp();

    // Nothing is stored at /open yet, so val() is null, which is not true, and the read is refused
    // before any stream starts.
    SseClient refused(server.port(), server.withAuth("/doc.json", user.idToken));
    EXPECT_EQ(refused.status(), 401);

    ASSERT_EQ(server.request("PUT", "/open.json", "true", server.admin()).status, 200);
    SseClient stream(server.port(), server.withAuth("/doc.json", user.idToken));
    ASSERT_EQ(stream.status(), 200);
    ASSERT_TRUE(stream.next());
    ASSERT_EQ(server.request("PUT", "/doc/x.json", "1", server.admin()).status, 200);
    auto allowed = stream.next();
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->name, "put");

    // Closing the gate is not an event of /doc; the next change of /doc finds the read refused.
    ASSERT_EQ(server.request("PUT", "/open.json", "false", server.admin()).status, 200);
    ASSERT_EQ(server.request("PUT", "/doc/x.json", "2", server.admin()).status, 200);
    // The event that would have carried the 2 is replaced by the cancel: the rule is judged again
    // for a change before the change is sent.
    auto cancel = stream.next();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->name, "cancel");
    EXPECT_EQ(cancel->data, "\"Permission denied.\"");
    EXPECT_TRUE(stream.waitClosed());
}

TEST(EventStreamRulesTest, CancelEndsTheStreamAtOnceWithoutWhatWasStillQueued)
{
    InProcessServer::Options options;
    options.rulesText = R"({"rules": {
        "doc": {".read": "root.child('open').val() === true"},
        "open": {".read": "auth != null"}
    }})";
    // 200 values of 64 KiB are about 12.5 MiB, well below this 64 MiB backlog. The stream can
    // therefore not be cancelled for its size, only by the rule.
    options.streamBacklogBytes = 64u * 1024 * 1024;
    InProcessServer server(options);
    TestUser user = server.signUp();
    ASSERT_EQ(server.request("PUT", "/open.json", "true", server.admin()).status, 200);
    // A reader with a small window, busy elsewhere: the events pile up on the server's side.
    SseClient stream(server.port(), server.withAuth("/doc.json", user.idToken), 4096);
    ASSERT_EQ(stream.status(), 200);
    ASSERT_TRUE(stream.next());
    const std::string value = "\"" + std::string(64 * 1024, 'v') + "\"";
    const int written = 200; // far more than the sockets between the two hold
    for (int i = 0; i < written; ++i)
        ASSERT_EQ(server.request("PUT", "/doc/" + std::to_string(i) + ".json", value, server.admin()).status, 200);
    ASSERT_EQ(server.request("PUT", "/open.json", "false", server.admin()).status, 200);
    ASSERT_EQ(server.request("PUT", "/doc/x.json", "2", server.admin()).status, 200);

    int delivered = 0;
    std::optional<SseEvent> event;
    // The loop also ends on a timeout or a close, which leaves the event empty; the assertion
    // after it tells these from a cancel.
    while ((event = stream.next(5000)) && event->name == "put")
        ++delivered;
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "cancel");
    // Had the cancel waited its turn behind the queue, all 200 puts would have come first.
    EXPECT_LT(delivered, written) << "events still queued when the read was refused went out all the same";
    EXPECT_TRUE(stream.waitClosed(1000));
}

TEST_F(EventStreamTest, ClientThatDisconnectsMidStreamIsForgotten)
{
    {
        SseClient stream(server.port(), streamPath("/gone.json"));
        ASSERT_TRUE(stream.next());
        // The server must have counted the stream before the client leaves. Otherwise the wait for
        // 0 below could succeed before the stream was ever registered.
        ASSERT_TRUE(server.waitForStreams(1));
    }
    EXPECT_TRUE(server.waitForStreams(0));
    // Writes after the reader left still work and go nowhere.
    EXPECT_EQ(server.request("PUT", "/gone.json", "1", server.admin()).status, 200);
    SseClient again(server.port(), streamPath("/gone.json"));
    auto first = again.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->json(), payload("/", 1));
}

TEST(EventStreamBacklogTest, ReaderThatNeverReadsIsCancelledInsteadOfGrowingTheServer)
{
    InProcessServer::Options options;
    // Events of a little over 32 KiB fill 256 KiB after about eight, on top of what the sockets
    // take.
    options.streamBacklogBytes = 256 * 1024;
    InProcessServer server(options);
    SseClient slow(server.port(), server.withAuth("/flood.json", server.admin()), 4096);
    ASSERT_EQ(slow.status(), 200);
    ASSERT_TRUE(server.waitForStreams(1));
    // A reader that keeps up stays connected through the same flood.
    SseClient fast(server.port(), server.withAuth("/flood.json", server.admin()));
    // With the opening put out of the way, each write in the loop is matched by exactly one event
    // for this reader.
    ASSERT_TRUE(fast.next());

    const std::string value = "\"" + std::string(32 * 1024, 'v') + "\"";
    int written = 0;
    // The loop stops as soon as one of the two streams is gone. The cap of 400 writes, about 12.5
    // MiB, keeps it from running on if none is ever cancelled.
    for (; written < 400 && server.app().openStreams() == 2; ++written) {
        ASSERT_EQ(
            server.request("PUT", "/flood/" + std::to_string(written) + ".json", value, server.admin()).status, 200);
        ASSERT_TRUE(fast.next());
    }
    EXPECT_LT(written, 400) << "the slow stream was never cancelled";
    EXPECT_TRUE(server.waitForStreams(1));
    ASSERT_EQ(server.request("PUT", "/flood/last.json", "1", server.admin()).status, 200);
    // The fast reader has taken every event so far, so its next one must be this write. That also
    // shows that the stream left over is the fast one.
    auto last = fast.next();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->json(), payload("/last", 1));
}

} // namespace
} // namespace vexlo::server::test

// What one client may cost the server: bodies judged by their header before they are read,
// connections per address, the time a header may take, streams per player, sign-ups and
// analytics posts per address, and the analytics file's size.
#include "LoopbackSocket.h"
#include "ServerFixture.h"
#include "http/StreamHub.h"

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::server::test {
namespace {

// Waits up to timeoutMs for the peer to close `fd` (reading and dropping whatever comes first).
bool closedByServer(int fd, int timeoutMs)
{
    // The steady clock keeps a change of wall time from stretching or cutting the wait. The
    // deadline is looked at between polls, so the call can run over it by about one 50 ms slice.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p {fd, POLLIN, 0};
        // A timeout (0) and an error (-1) both go back to the deadline check, so neither is taken
        // for a close.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        // Zero is an orderly close and a negative result a reset; both count as closed. After a
        // successful poll this call has something to report, so it does not block past the
        // deadline.
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return false;
}

// Sends a request's header announcing `announced` body bytes and only the first 64 KiB of them,
// then reads the answer: a server that waits for the whole body answers nothing.
HttpResult announceBody(uint16_t port, const std::string& method, const std::string& target, size_t announced)
{
    // Content-Length carries the announced size, not the size sent, so the server can learn how
    // large the body claims to be from the header alone.
    std::string head = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        + "Content-Length: " + std::to_string(announced) + "\r\n\r\n";
    // The body is an opening quote and 65,536 letters, 65,537 bytes in all: the start of a JSON
    // string that never ends. The smallest size announced below is 2 MiB, so the rest stays
    // outstanding in every case.
    return rawHttpRequest(port, head + "\"" + std::string(64 * 1024, 'x'));
}

// A last line without a newline counts too, and a file that cannot be opened counts as 0 lines.
size_t lineCount(const std::filesystem::path& file)
{
    std::ifstream in(file);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

TEST(ClientLimitsTest, BodiesAreJudgedByTheirHeaderBeforeTheyAreRead)
{
    InProcessServer server;
    TestUser player = server.signUp();
    const size_t huge = 50u * 1024 * 1024;
    // The room's name starts with the player's own uid, so the case with his token is about size
    // while the cases without a valid token are about permission.
    const std::string room = "/games/" + player.uid + "_other.json";
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        size_t announced;
        int status;
        const char* error;
    };
    // The expected error shows which check decides. The same 50 MiB gives 401 on a write without a
    // valid token, but 400 on the read and on the function call, where size is what counts.
    const std::vector<Case> cases = {
        {"nobody on the whole database", "PUT", "/.json", huge, 401, "Permission denied"},
        {"nobody on a room", "PATCH", room, huge, 401, "Permission denied"},
        {"nobody, by method override", "POST", room + "?x-http-method-override=PUT", huge, 401, "Permission denied"},
        {"a forged token", "PUT", room + "?auth=a.b.c", huge, 401, "Could not parse auth token."},
        {"a player past the players' limit", "PUT", server.withAuth(room, player.idToken), 2u * 1024 * 1024, 400,
            "Data too large"},
        {"the operator past the limit of all", "PUT", server.withAuth("/big.json", server.admin()), 300u * 1024 * 1024,
            400, "Data too large"},
        {"a body on a read", "GET", "/static/probe", huge, 400, "Data too large"},
        {"a body to the function", "POST", "/functions/date", huge, 400, "Data too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = announceBody(server.port(), c.method, c.target, c.announced);
        EXPECT_EQ(result.status, c.status) << result.body;
        EXPECT_EQ(result.json(), nlohmann::json({{"error", c.error}}));
        // The rest of the announced body was never read, so the connection cannot be reused: later
        // bytes on it would be body, not a new request.
        EXPECT_EQ(result.header("connection"), "close");
    }
    // Within its limit a player's body is read and judged as always.
    auto own = server.request(
        "PUT", "/users/" + player.uid + ".json", R"({"installDate":"d","updatedAt":"u"})", player.idToken);
    EXPECT_EQ(own.status, 200) << own.body;
    // 3 MiB and two quotes pass for the operator, although 2 MiB were too much for the player
    // above: the two have different limits.
    std::string big = "\"" + std::string(3u * 1024 * 1024, 'b') + "\"";
    EXPECT_EQ(server.request("PUT", "/big.json", big, server.admin()).status, 200);
}

TEST(ClientLimitsTest, OneAddressHoldsOnlyItsShareOfConnections)
{
    InProcessServer::Options options;
    // Limits have to be set before the server is built, since the constructor is what receives the
    // options.
    options.limits.maxConnectionsPerAddress = 8;
    InProcessServer server(options);
    std::vector<int> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(connectLoopback(server.port()));
    // Let the server take them all in before the one too many.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The kernel can complete a connection before the server accepts it, so connecting succeeds
    // even for the ninth. The refusal shows only as a close.
    int extra = connectLoopback(server.port());
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(closedByServer(extra, 2000));
    ::close(extra);
    // Status 0 is no HTTP status: a complete request from the same address gets no answer while
    // the eight idle connections are held.
    EXPECT_EQ(httpRequest(server.port(), "GET", "/static/probe").status, 0);

    ::close(idle.back());
    // The closed descriptor must leave the list. Its number may be given to a later socket, and
    // the loop at the end would then close that one.
    idle.pop_back();
    bool answered = false;
    // The server notices the close in its own time, so the request is repeated, with at most 50
    // pauses of 20 ms, about one second.
    for (int attempt = 0; attempt < 50 && !answered; ++attempt) {
        answered = httpRequest(server.port(), "GET", "/static/probe").status == 200;
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(answered);
    for (int fd : idle)
        ::close(fd);
}

TEST(ClientLimitsTest, HeaderThatDribblesIsCutOffButIdleKeepAliveIsNot)
{
    InProcessServer::Options options;
    options.limits.headerTimeoutMs = 300;
    InProcessServer server(options);
    int slow = connectLoopback(server.port());
    // The header breaks off inside a field name and the blank line that ends it never comes, so
    // only the 300 ms limit can end the wait.
    ASSERT_TRUE(sendAll(slow, "GET /static/probe HTTP/1.1\r\nHo"));
    EXPECT_TRUE(closedByServer(slow, 3000));
    ::close(slow);

    // Here not even a first byte is sent, so the time has to run from the connection itself and
    // not from the start of a header.
    int silent = connectLoopback(server.port());
    EXPECT_TRUE(closedByServer(silent, 3000)) << "a connection that never sends its first header";
    ::close(silent);

    // A keep-alive connection between two requests is idle, not slow.
    int kept = connectLoopback(server.port());
    const std::string probe = "GET /static/probe HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_TRUE(sendAll(kept, probe));
    char buffer[4096];
    pollfd p {kept, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 2000), 0);
    // The first answer is taken out of the socket here, so that the later recv sees the second
    // one.
    ASSERT_GT(::recv(kept, buffer, sizeof buffer, 0), 0);
    // 1500 ms is five times the header limit. A server that kept the header timer running between
    // requests would have closed the connection by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(sendAll(kept, probe));
    ASSERT_GT(::poll(&p, 1, 2000), 0);
    // poll also reports a closed connection as readable, so only a positive count here proves that
    // the connection survived the pause.
    ssize_t n = ::recv(kept, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    // With position 0, rfind matches only at the very start, which makes this a prefix test.
    EXPECT_EQ(std::string(buffer, size_t(n)).rfind("HTTP/1.1 200", 0), 0u);
    ::close(kept);
}

TEST(ClientLimitsTest, PlayerHoldsOnlyHisShareOfStreams)
{
    InProcessServer::Options options;
    options.limits.maxStreamsPerUser = 3;
    InProcessServer server(options);
    TestUser a = server.signUp();
    TestUser b = server.signUp();
    const std::string ranking = "/normalMode/ranking/season15/allTime.json";
    // Owning pointers let the test end one stream by dropping its client, which is what pop_back
    // does further down.
    std::vector<std::unique_ptr<SseClient>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<SseClient>(server.port(), server.withAuth(ranking, a.idToken)));
        ASSERT_EQ(streams.back()->status(), 200);
    }
    // This client stays in scope to the end, but its stream was refused and must not count in the
    // total awaited below.
    SseClient tooMany(server.port(), server.withAuth(ranking, a.idToken));
    EXPECT_EQ(tooMany.status(), 429);
    SseClient other(server.port(), server.withAuth(ranking, b.idToken));
    EXPECT_EQ(other.status(), 200) << "another player is not held back";
    SseClient operatorStream(server.port(), server.withAuth(ranking, server.admin()));
    EXPECT_EQ(operatorStream.status(), 200);

    streams.pop_back();
    // Three streams of the first player, one of the second and one of the operator make 5; one
    // dropped leaves 4. Without this wait the new stream could arrive before the server has
    // noticed the drop, and be refused.
    ASSERT_TRUE(server.waitForStreams(4));
    SseClient again(server.port(), server.withAuth(ranking, a.idToken));
    EXPECT_EQ(again.status(), 200);
}

TEST(ClientLimitsTest, SignUpsAndAnalyticsPostsAreRatedPerAddress)
{
    InProcessServer::Options options;
    options.limits.signUpsPerHour = 3;
    options.limits.analyticsPostsPerMinute = 2;
    InProcessServer server(options);
    const std::string signUp
        = std::string("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=") + ServerSettings::DEFAULT_API_KEY;
    // These three use up the whole allowance, so the next one is refused although no time has
    // passed on the server's clock.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(httpRequest(server.port(), "POST", signUp, "{}").status, 200);
    auto refused = httpRequest(server.port(), "POST", signUp, "{}");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.json()["error"]["message"], "TOO_MANY_ATTEMPTS_TRY_LATER");
    server.clock().advance(20 * 60 * 1000); // one sign-up's worth of an hour
    EXPECT_EQ(httpRequest(server.port(), "POST", signUp, "{}").status, 200);
    // 60 minutes over 3 sign-ups is 20 minutes each, so the advance gave back exactly one, and the
    // request above has used it. The allowance refills bit by bit and does not start afresh.
    EXPECT_EQ(httpRequest(server.port(), "POST", signUp, "{}").status, 400);

    const std::string event = R"({"app_instance_id":"0123456789abcdef0123456789abcdef","events":[{"name":"e"}]})";
    // Posts over the limit of 2 still get 204, so the sender cannot tell that they were dropped.
    // Each post holds one event, which makes the line count the number of posts kept.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(httpRequest(server.port(), "POST", "/analytics/collect", event).status, 204);
    EXPECT_EQ(lineCount(server.storeDir() / "analytics.jsonl"), 2u);
    // At 2 posts a minute, 30 seconds give back one post: 2 lines become 3.
    server.clock().advance(30'000);
    EXPECT_EQ(httpRequest(server.port(), "POST", "/analytics/collect", event).status, 204);
    EXPECT_EQ(lineCount(server.storeDir() / "analytics.jsonl"), 3u);
}

TEST(ClientLimitsTest, AnalyticsFileIsRenamedOnceFull)
{
    InProcessServer::Options options;
    // Zero lifts the rate limit. A limited post would be dropped with the same 204, and the file
    // might never fill.
    options.limits.analyticsPostsPerMinute = 0;
    options.limits.analyticsMaxBytes = 64 * 1024;
    InProcessServer server(options);
    nlohmann::json events = nlohmann::json::array();
    // 25 events with 900 bytes of filler make each post larger than 22,500 bytes. Twelve posts
    // bring over 270,000 bytes against a limit of 65,536, so the file fills more than once.
    for (int i = 0; i < 25; ++i)
        events.push_back({{"name", "e"}, {"params", {{"filler", std::string(900, 'f')}}}});
    nlohmann::json body = {{"app_instance_id", "0123456789abcdef0123456789abcdef"}, {"events", events}};
    for (int post = 0; post < 12; ++post) {
        // Only the first event of a post carries its number, from 0 to 11.
        body["events"][0]["params"]["post"] = post;
        ASSERT_EQ(httpRequest(server.port(), "POST", "/analytics/collect", body.dump()).status, 204);
    }
    auto file = server.storeDir() / "analytics.jsonl";
    auto old = server.storeDir() / "analytics.jsonl.1";
    ASSERT_TRUE(std::filesystem::exists(old));
    EXPECT_LE(std::filesystem::file_size(file), 64u * 1024);
    EXPECT_LE(std::filesystem::file_size(old), 64u * 1024);
    std::ifstream in(file);
    std::string last;
    // One line in 25 has the number, so the last line of the file will not do; the last one with
    // the tag is kept.
    for (std::string line; std::getline(in, line);)
        if (line.find("\"post\"") != std::string::npos)
            last = line;
    EXPECT_NE(last.find("\"post\":11"), std::string::npos) << "the newest events are in the current file";
}

} // namespace
} // namespace vexlo::server::test

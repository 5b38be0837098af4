/*
 * Drives an HttpClient against a local scripted server over real loopback sockets. A test scripts
 * the answers, starts a request or a stream, and then turns the event loop, because the handlers
 * run from the loop and not from send() or openStream(). The fixture supplies a real clock, a loop
 * and a client, while the virtual-time tests at the end build their own. Shared themes are that a
 * transfer ends once, that a cancelled one stays silent, and that hasPendingWork() tells requests
 * still awaited from streams that are merely open.
 */
#include "net/HttpClient.h"

#include "ReplayServer.h"
#include "net/EventStreamParser.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/TimerOwner.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace vexlo;
using namespace vexlo::net;
using test::ReplayResponse;
using test::ReplayServer;

// A loopback port with nobody listening: bound, then closed again.
std::uint16_t closedPort()
{
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which asks the system to pick a free one; getsockname then reads back
    // which one it chose.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The socket address holds the port in network byte order, so it is converted before use in a
    // URL.
    return ntohs(address.sin_port);
}

// What a stream delivered, in order.
struct StreamLog {
    std::vector<std::string> order; // "open 200", "data", "end"
    std::string data;
    std::optional<HttpResponse> end;
    std::vector<EventStreamEvent> events;
    // Lives as long as the log, because an event may start in one chunk and finish in a later one.
    EventStreamParser parser;

    StreamHandlers handlers()
    {
        // The handlers capture this, so the log must stay where it is, and stay alive, for as long
        // as the transfer can call them.
        return StreamHandlers {
            [this](long status, HttpHeaders const&) { order.push_back("open " + std::to_string(status)); },
            [this](std::string_view chunk) {
                order.push_back("data");
                data += chunk;
                parser.feed(chunk, events);
            },
            [this](HttpResponse response) {
                order.push_back("end");
                end = std::move(response);
            },
        };
    }
};

class HttpClientTest : public ::testing::Test {
protected:
    // Turns the real loop until done() holds. The limit is only a safety net, so that a broken
    // client fails the test instead of hanging it; no test relies on how long anything takes.
    bool runUntil(std::function<bool()> const& done, double limitMs = 10000)
    {
        auto const start = std::chrono::steady_clock::now();
        while (!done()) {
            // Checked between turns only, so a turn already under way is not cut short by the
            // limit.
            if (std::chrono::steady_clock::now() - start > std::chrono::duration<double, std::milli>(limitMs))
                return false;
            loop.runOnce(100);
        }
        return true;
    }

    // Turns the loop for a little while, for checks that something does not happen.
    void runFor(double ms)
    {
        auto const start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::duration<double, std::milli>(ms))
            loop.runOnce(10);
    }

    HttpResponse fetch(HttpRequest request)
    {
        std::optional<HttpResponse> response;
        // The handler writes to a local variable, so the loop is turned here until the answer is
        // in.
        client.send(std::move(request), [&](HttpResponse r) { response = std::move(r); });
        EXPECT_TRUE(runUntil([&] { return response.has_value(); }));
        // If the limit passed, an empty response is returned, so the test goes on to report its
        // failures instead of throwing on the empty optional.
        return response.value_or(HttpResponse {});
    }

    // The order of these members matters: the loop refers to the clock and the client to the loop,
    // and members are destroyed in reverse, so the client goes first.
    RealClock clock;
    EventLoop loop {clock};
    HttpClient client {loop};
};

struct MethodCase {
    char const* method;
    std::string body;
    // What the server must see as Content-Length ("" for none).
    char const* contentLength;
    // False for HEAD, whose answer carries headers but no body even though the server is scripted
    // with one.
    bool answerHasBody;
};

void PrintTo(MethodCase const& c, std::ostream* out)
{
    *out << c.method;
}

// Combines the fixture's loop and client with a table of cases; each case gets a fresh fixture.
class HttpClientMethodTest : public HttpClientTest, public ::testing::WithParamInterface<MethodCase> { };

TEST_P(HttpClientMethodTest, SendsMethodHeadersAndBodyAndGetsTheAnswer)
{
    MethodCase const& c = GetParam();
    ReplayServer server({ReplayResponse::json(201, R"({"name":"-Nx"})", {{"ETag", "abc"}})});
    HttpRequest request;
    request.method = c.method;
    request.url = server.url("/rooms/a%20b.json?print=pretty");
    // libcurl takes a header with nothing after its colon as a request to remove it, so the empty
    // X-Empty shows that such a header is really sent.
    request.headers = {{"X-Firebase-ETag", "true"}, {"Content-Type", "application/json"}, {"X-Empty", ""}};
    request.body = c.body;

    HttpResponse const response = fetch(request);

    ASSERT_EQ(response.error, "");
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(response.ok());
    // The lookup ignores case: the server sent "ETag". A header that is absent reads as an empty
    // string.
    EXPECT_EQ(response.header("etag"), "abc");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json; charset=utf-8");
    EXPECT_EQ(response.header("missing"), "");
    EXPECT_EQ(response.body, c.answerHasBody ? R"({"name":"-Nx"})" : "");
    EXPECT_EQ(response.effectiveUrl, request.url);

    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    // The "%20" must arrive as written, neither decoded nor escaped a second time to "%2520".
    EXPECT_EQ(requests[0].target, "/rooms/a%20b.json?print=pretty");
    EXPECT_EQ(requests[0].header("X-Firebase-ETag"), "true");
    EXPECT_TRUE(requests[0].hasHeader("X-Empty"));
    EXPECT_FALSE(requests[0].hasHeader("Expect"));
    EXPECT_EQ(requests[0].body, c.body);
    // A PUT with an empty body announces a length of 0, while GET, HEAD and DELETE with no body
    // send no length at all.
    EXPECT_EQ(requests[0].header("Content-Length"), c.contentLength);
}

// The lengths are byte counts of the bodies; {"a/x":5} is 9 bytes, for example. The index is added
// to each name because PUT and POST appear twice and test names must be unique.
INSTANTIATE_TEST_SUITE_P(Methods, HttpClientMethodTest,
    ::testing::Values(MethodCase {"GET", "", "", true}, MethodCase {"HEAD", "", "", false},
        MethodCase {"POST", R"({"v":1})", "7", true}, MethodCase {"PUT", R"({"x":1,"y":2})", "13", true},
        MethodCase {"PUT", "", "0", true}, MethodCase {"PATCH", R"({"a/x":5})", "9", true},
        MethodCase {"DELETE", "", "", true},
        // Large enough that libcurl would otherwise ask for "100 Continue" first.
        MethodCase {"POST", std::string(200000, 'z'), "200000", true}),
    [](auto const& info) { return std::string(info.param.method) + std::to_string(info.index); });

TEST_F(HttpClientTest, RequestsThatCannotBeSentFailWithoutReachingTheServer)
{
    ReplayServer server;
    HttpRequest bad;
    bad.url = server.url("/a.json");
    // A line break in a value would end the header early and make the server read a second one, so
    // the whole request is refused.
    bad.headers = {{"X-Token", "t\r\nX-Injected: 1"}};
    HttpRequest unknownMethod;
    unknownMethod.method = "TRACE";
    unknownMethod.url = server.url("/a.json");
    HttpRequest otherScheme;
    otherScheme.url = "file:///etc/passwd";

    for (HttpRequest const& request : {bad, unknownMethod, otherScheme}) {
        HttpResponse const response = fetch(request);
        EXPECT_NE(response.error, "") << request.url;
        // Status 0 together with an error text means that no HTTP answer was received.
        EXPECT_EQ(response.status, 0);
        EXPECT_FALSE(response.ok());
    }
    // Two of the three requests point at this very server, so a count of zero shows they were
    // refused before anything was sent.
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpClientTest, KeepAliveReusesOneConnectionForRequestsInTurn)
{
    ReplayServer server;
    server.setResponder([](auto const&) { return ReplayResponse::text(200, "ok"); });
    // Each fetch waits for its answer before the next starts, so the connection is idle again and
    // can be reused. Requests sent together could not show this.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(fetch(HttpRequest {.url = server.url("/n.json")}).body, "ok");
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.connectionsAccepted(), 1u);
}

TEST_F(HttpClientTest, RedirectBeforeAStreamIsFollowedKeepingGetAndAccept)
{
    ReplayServer server;
    // The redirect's own body and headers belong to no one: the stream sees only the last answer.
    server.push(ReplayResponse::text(307, "moved", {{"Location", server.url("/elsewhere/rooms.json?ns=x")}}));
    server.push(ReplayResponse::eventStream({{"event: put\ndata: {\"path\":\"/\",\"data\":null}\n\n"}}, true));
    StreamLog log;
    HttpRequest request;
    request.url = server.url("/rooms.json");
    request.headers = {{"Accept", "text/event-stream"}};
    // Zero means no limit on the total time, which a stream needs because it may stay open
    // indefinitely.
    request.timeoutMs = 0;
    client.openStream(request, log.handlers());

    ASSERT_TRUE(runUntil([&] { return log.end.has_value(); }));

    auto const requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Status 307 requires the same method on the new address, and the Accept header has to travel
    // along with it.
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/elsewhere/rooms.json?ns=x");
    EXPECT_EQ(requests[1].header("Accept"), "text/event-stream");
    EXPECT_EQ(log.order.front(), "open 200");
    EXPECT_EQ(log.events, (std::vector<EventStreamEvent> {{"put", R"({"path":"/","data":null})"}}));
    EXPECT_EQ(log.end->error, "");
    EXPECT_EQ(log.end->effectiveUrl, server.url("/elsewhere/rooms.json?ns=x"));
    EXPECT_EQ(log.end->header("Content-Type"), "text/event-stream");
    // Location came with the redirect itself. Finding it here would mean that headers of the two
    // answers had been mixed.
    EXPECT_EQ(log.end->header("Location"), "");
    EXPECT_EQ(log.data.find("moved"), std::string::npos);
}

TEST_F(HttpClientTest, RedirectIsNotFollowedWhenTheRequestSaysSo)
{
    ReplayServer server({ReplayResponse::redirect(307, "/other")});
    HttpRequest request;
    request.url = server.url("/a");
    // The redirect is then an ordinary answer, with its status and Location handed to the caller,
    // and the server sees one request only.
    request.followRedirects = false;
    HttpResponse const response = fetch(request);
    EXPECT_EQ(response.status, 307);
    EXPECT_EQ(response.header("Location"), "/other");
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpClientTest, StreamChunksArriveThroughTheLoopOneByOne)
{
    // The first piece stops in the middle of an event. The other two are gated, and each
    // openGate() lets one of them go, so the test decides when more data arrives.
    ReplayServer server({ReplayResponse::eventStream({
        {"event: put\ndata: {\"a\""},
        {":1}\n\nevent: keep-alive\ndata: null\n\n", 0, true},
        {"event: patch\r\ndata: 2\r\n\r\n", 0, true},
    })});
    StreamLog log;
    HttpRequest request;
    request.url = server.url("/t.json");
    request.timeoutMs = 0;
    client.openStream(request, log.handlers());

    ASSERT_TRUE(runUntil([&] { return !log.data.empty(); }));
    EXPECT_EQ(log.order.front(), "open 200");
    EXPECT_TRUE(log.events.empty()) << "the first event is not complete yet";
    EXPECT_FALSE(client.hasPendingWork()) << "an open stream is not work to wait for";

    server.openGate();
    // The second piece completes the put event and holds a whole keep-alive event, so one chunk
    // brings the count from zero to two.
    ASSERT_TRUE(runUntil([&] { return log.events.size() == 2; }));
    EXPECT_EQ(log.events[0], (EventStreamEvent {"put", R"({"a":1})"}));
    EXPECT_EQ(log.events[1], (EventStreamEvent {"keep-alive", "null"}));

    server.openGate();
    ASSERT_TRUE(runUntil([&] { return log.events.size() == 3; }));
    EXPECT_EQ(log.events[2], (EventStreamEvent {"patch", "2"}));
    EXPECT_FALSE(log.end.has_value());
    // The stream still counts as an active transfer, although hasPendingWork() does not report it.
    EXPECT_EQ(client.activeTransfers(), 1u);
}

TEST_F(HttpClientTest, NonSuccessAnswerToAStreamGoesToOnEndWithItsBody)
{
    ReplayServer server({ReplayResponse::json(401, R"({"error":"Permission denied"})")});
    StreamLog log;
    client.openStream(HttpRequest {.url = server.url("/secret.json")}, log.handlers());

    ASSERT_TRUE(runUntil([&] { return log.end.has_value(); }));

    // No "data" entry appears between the two: the body of an error answer is collected for onEnd
    // and is not passed to onData.
    EXPECT_EQ(log.order, (std::vector<std::string> {"open 401", "end"}));
    EXPECT_EQ(log.end->status, 401);
    EXPECT_EQ(log.end->error, "");
    EXPECT_FALSE(log.end->ok());
    EXPECT_EQ(log.end->body, R"({"error":"Permission denied"})");
}

TEST_F(HttpClientTest, StreamThatTheServerEndsEndsWithoutError)
{
    ReplayServer server({ReplayResponse::eventStream({{"data: 1\n\n"}}, true)});
    StreamLog log;
    client.openStream(HttpRequest {.url = server.url("/t.json")}, log.handlers());
    ASSERT_TRUE(runUntil([&] { return log.end.has_value(); }));
    EXPECT_EQ(log.order, (std::vector<std::string> {"open 200", "data", "end"}));
    EXPECT_EQ(log.end->error, "");
    EXPECT_EQ(log.end->status, 200);
    // On success the bytes have already gone to onData, so the final response carries none of
    // them.
    EXPECT_EQ(log.end->body, "");
    EXPECT_EQ(client.activeTransfers(), 0u);
}

struct FailureCase {
    char const* name;
    // The server's one scripted answer; none: nobody listens on the port.
    std::optional<ReplayResponse> answer;
    bool stream;
    // Limits the whole transfer; 0 switches the limit off.
    double timeoutMs;
    // Limits the silence between arriving bytes, and also the wait for a first answer; 0 switches
    // it off.
    double idleTimeoutMs;
    bool offline;
    std::size_t maxBodyBytes;
    // The error expected; "*" for any (libcurl's own words).
    char const* error;
    bool https = false;
};

void PrintTo(FailureCase const& c, std::ostream* out)
{
    *out << c.name;
}

class HttpClientFailureTest : public HttpClientTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(HttpClientFailureTest, EndsOnceWithItsErrorAndNothingHangs)
{
    FailureCase const& c = GetParam();
    std::optional<ReplayServer> server;
    // The URL of a port where nobody listens is the default, used when the case scripts no answer.
    std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/a.json";
    if (c.answer) {
        server.emplace(std::vector<ReplayResponse> {*c.answer});
        url = server->url("/a.json");
    }
    // Swaps only the scheme, the first four characters, so the address and port still lead to the
    // plain server.
    if (c.https)
        url.replace(0, 4, "https");
    // Set before the transfer starts, so an offline case fails without trying to connect.
    client.setOffline(c.offline);
    HttpRequest request;
    request.url = url;
    request.timeoutMs = c.timeoutMs;
    request.idleTimeoutMs = c.idleTimeoutMs;
    request.maxBodyBytes = c.maxBodyBytes;

    std::vector<HttpResponse> ends;
    StreamLog log;
    if (c.stream) {
        StreamHandlers handlers = log.handlers();
        // Replaces the log's own handler, which would overwrite one end with the next; a list
        // shows whether there was more than one.
        handlers.onEnd = [&](HttpResponse r) { ends.push_back(std::move(r)); };
        client.openStream(request, handlers);
    } else {
        client.send(request, [&](HttpResponse r) { ends.push_back(std::move(r)); });
    }
    // Holds even when offline, because the failure is queued and delivered by a later turn of the
    // loop, not from within the call.
    EXPECT_TRUE(client.hasPendingWork());

    ASSERT_TRUE(runUntil([&] { return !ends.empty(); }));
    // Gives a wrong second call time to appear before the ends are counted.
    runFor(50);

    ASSERT_EQ(ends.size(), 1u);
    if (std::string(c.error) == "*")
        EXPECT_NE(ends[0].error, "");
    else
        EXPECT_EQ(ends[0].error, c.error);
    EXPECT_FALSE(ends[0].ok());
    EXPECT_FALSE(client.hasPendingWork());
    EXPECT_EQ(client.activeTransfers(), 0u);
    if ((c.offline || c.https) && server) {
        EXPECT_EQ(server->requestCount(), 0u);
    }
}

// The body limit is 1 MiB except in the two size cases. There, 5000 bytes exceed 4096 at once,
// while the stream sends 3008 and then 3000 bytes: each piece fits, but the total of 6008 does
// not. The limit of a stream therefore covers everything received, not a single chunk.
INSTANTIATE_TEST_SUITE_P(Failures, HttpClientFailureTest,
    ::testing::Values(FailureCase {"ConnectionRefused", std::nullopt, false, 30000, 0, false, 1 << 20, "*"},
        FailureCase {"StreamConnectionRefused", std::nullopt, true, 0, 0, false, 1 << 20, "*"},
        FailureCase {"NeverAnswers", ReplayResponse::neverAnswer(), false, 200, 0, false, 1 << 20, "timeout"},
        FailureCase {"ClosesWithoutAnswer", ReplayResponse::closeWithoutAnswer(), false, 30000, 0, false, 1 << 20, "*"},
        FailureCase {
            "StreamGoesQuiet", ReplayResponse::eventStream({{"data: 1\n\n"}}), true, 0, 200, false, 1 << 20, "idle"},
        FailureCase {"StreamNeverAnswers", ReplayResponse::neverAnswer(), true, 0, 200, false, 1 << 20, "idle"},
        FailureCase {"Offline", ReplayResponse::text(200, "x"), false, 30000, 0, true, 1 << 20, "offline"},
        FailureCase {"StreamOffline", ReplayResponse::text(200, "x"), true, 0, 0, true, 1 << 20, "offline"},
        FailureCase {
            "TooLarge", ReplayResponse::text(200, std::string(5000, 'x')), false, 30000, 0, false, 4096, "too large"},
        FailureCase {"StreamTooLarge",
            ReplayResponse::eventStream({{"data: " + std::string(3000, 'x') + "\n\n"}, {std::string(3000, ':')}}), true,
            0, 0, false, 4096, "too large"},
        // https speaks TLS or nothing: the plain server gets a handshake it cannot read, never a
        // request in the clear, and the client gives up at its timeout.
        FailureCase {
            "HttpsToAPlainServer", ReplayResponse::text(200, "x"), false, 300, 0, false, 1 << 20, "timeout", true},
        FailureCase {
            "MalformedAnswer", ReplayResponse::raw("NOT HTTP AT ALL\r\n\r\n"), false, 30000, 0, false, 1 << 20, "*"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, GoingOfflineEndsOpenTransfersWithOffline)
{
    // The answers are handed out in order. The stream's first event is awaited before the second
    // request is sent, which fixes who gets which answer.
    ReplayServer server({ReplayResponse::eventStream({{"data: 1\n\n"}}), ReplayResponse::neverAnswer()});
    StreamLog log;
    HttpRequest streamRequest {.url = server.url("/t.json")};
    streamRequest.timeoutMs = 0;
    client.openStream(streamRequest, log.handlers());
    ASSERT_TRUE(runUntil([&] { return !log.events.empty(); }));
    std::optional<HttpResponse> request;
    client.send(HttpRequest {.url = server.url("/slow.json")}, [&](HttpResponse r) { request = std::move(r); });
    // Waits until the server has the request, so that going offline interrupts a transfer already
    // under way and not one still connecting.
    ASSERT_TRUE(runUntil([&] { return server.requestCount() == 2; }));

    client.setOffline(true);
    ASSERT_TRUE(runUntil([&] { return log.end && request; }));

    EXPECT_EQ(log.end->error, "offline");
    EXPECT_EQ(request->error, "offline");
    EXPECT_TRUE(client.offline());
    // The same client works again once it is back online; the transfers that ended are not
    // resumed, and a new request is needed.
    client.setOffline(false);
    server.push(ReplayResponse::text(200, "back"));
    EXPECT_EQ(fetch(HttpRequest {.url = server.url("/again.json")}).body, "back");
}

TEST_F(HttpClientTest, CancelledTransfersDeliverNothingMore)
{
    // Sent together, the two may arrive in either order: each answer names its request.
    ReplayServer server({ReplayResponse::eventStream({{"data: 1\n\n"}, {"data: 2\n\n", 0, true}}).forTarget("/t.json"),
        ReplayResponse::neverAnswer().forTarget("/slow.json")});
    StreamLog log;
    HttpRequest streamRequest {.url = server.url("/t.json")};
    streamRequest.timeoutMs = 0;
    HttpTransferId const stream = client.openStream(streamRequest, log.handlers());
    bool completed = false;
    HttpTransferId const request
        = client.send(HttpRequest {.url = server.url("/slow.json")}, [&](HttpResponse) { completed = true; });
    // Both transfers must be in progress before they are cancelled: the stream has delivered its
    // first event and the server has seen both requests.
    ASSERT_TRUE(runUntil([&] { return log.events.size() == 1 && server.requestCount() == 2; }));

    EXPECT_TRUE(client.cancel(stream));
    EXPECT_TRUE(client.cancel(request));
    // Releases the stream's second piece after the cancel. If the cancel had no effect, a second
    // event would show up in the log.
    server.openGate();
    // The client closes both connections, so the server sees them go.
    ASSERT_TRUE(runUntil([&] { return server.connectionsClosedByClient() >= 2; }));
    runFor(50);

    EXPECT_EQ(log.events.size(), 1u);
    EXPECT_FALSE(log.end.has_value());
    EXPECT_FALSE(completed);
    // The id of a transfer that is gone, or a number that belongs to none, gives false and is
    // otherwise harmless.
    EXPECT_FALSE(client.cancel(stream));
    EXPECT_FALSE(client.cancel(12345));
    EXPECT_EQ(client.activeTransfers(), 0u);
    EXPECT_FALSE(client.hasPendingWork());
}

TEST_F(HttpClientTest, CancelAfterTheAnswerArrivedButBeforeItWasDeliveredDropsIt)
{
    // Offline failures are queued at once and delivered from poll(): a cancel in between wins.
    client.setOffline(true);
    bool completed = false;
    HttpTransferId const id
        = client.send(HttpRequest {.url = "http://127.0.0.1:1/"}, [&](HttpResponse) { completed = true; });
    // The failure is already queued, so the transfer still exists for cancel() to find, and its
    // handler must be dropped along with it.
    EXPECT_TRUE(client.cancel(id));
    runFor(30);
    EXPECT_FALSE(completed);
}

TEST_F(HttpClientTest, AHandlerMayDestroyTheClient)
{
    ReplayServer server;
    server.setResponder([](auto const&) { return ReplayResponse::text(200, "ok"); });
    auto owned = std::make_unique<HttpClient>(loop);
    // Being offline makes both requests fail without a connection, so their failures are waiting
    // together when the loop next turns.
    owned->setOffline(true);
    int calls = 0;
    // Both fail in the same turn; the first handler destroys the client, so the second is never called.
    owned->send(HttpRequest {.url = server.url("/a")}, [&](HttpResponse) {
        // Counted before the reset, so the handler does nothing more once the client is gone.
        ++calls;
        owned.reset();
    });
    owned->send(HttpRequest {.url = server.url("/b")}, [&](HttpResponse) { ++calls; });
    ASSERT_TRUE(runUntil([&] { return owned == nullptr; }));
    runFor(30);
    EXPECT_EQ(calls, 1);

    // The same with a stream open on a live connection.
    owned = std::make_unique<HttpClient>(loop);
    int chunks = 0;
    bool ended = false;
    StreamHandlers handlers;
    // Destroys the client while it is passing on received data. It must not touch its own members
    // after the handler returns, and no onEnd may follow.
    handlers.onData = [&](std::string_view) {
        ++chunks;
        owned.reset();
    };
    handlers.onEnd = [&](HttpResponse) { ended = true; };
    HttpRequest request {.url = server.url("/t.json")};
    // Replaces the earlier responder with a stream that sends one piece and then stays open, so
    // the connection is still live when the client is destroyed.
    server.setResponder([](auto const&) { return ReplayResponse::eventStream({{"data: 1\n\n"}}); });
    owned->openStream(request, handlers);
    ASSERT_TRUE(runUntil([&] { return owned == nullptr; }));
    runFor(30);
    EXPECT_EQ(chunks, 1);
    EXPECT_FALSE(ended);
}

TEST_F(HttpClientTest, AHandlerMaySendTheNextRequest)
{
    ReplayServer server({ReplayResponse::text(200, "first"), ReplayResponse::text(200, "second")});
    std::vector<std::string> bodies;
    client.send(HttpRequest {.url = server.url("/1")}, [&](HttpResponse r) {
        bodies.push_back(r.body);
        // Sent from within the first handler, so the client has to accept a new transfer while it
        // is still delivering a finished one.
        client.send(HttpRequest {.url = server.url("/2")}, [&](HttpResponse r2) { bodies.push_back(r2.body); });
    });
    ASSERT_TRUE(runUntil([&] { return bodies.size() == 2; }));
    EXPECT_EQ(bodies, (std::vector<std::string> {"first", "second"}));
}

TEST_F(HttpClientTest, HeldTransfersWaitForRelease)
{
    ReplayServer server(
        {ReplayResponse::text(200, "a").forTarget("/a"), ReplayResponse::text(200, "b").forTarget("/b")});
    // Transfers started from here on are accepted but not sent until release().
    client.hold();
    EXPECT_TRUE(client.held());
    std::vector<std::string> bodies;
    client.send(HttpRequest {.url = server.url("/a")}, [&](HttpResponse r) { bodies.push_back(r.body); });
    client.send(HttpRequest {.url = server.url("/b")}, [&](HttpResponse r) { bodies.push_back(r.body); });
    runFor(100);
    // Nothing went out during the 100 ms, yet both requests count as pending work, so a caller
    // waiting on hasPendingWork() keeps waiting.
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(bodies.empty());
    EXPECT_TRUE(client.hasPendingWork());

    client.release();
    EXPECT_FALSE(client.held());
    ASSERT_TRUE(runUntil([&] { return bodies.size() == 2; }));
    // Either answer may come first, so both lists are sorted before they are compared.
    std::sort(bodies.begin(), bodies.end());
    EXPECT_EQ(bodies, (std::vector<std::string> {"a", "b"}));
    // Released together they race on two connections; each went out once.
    std::vector<std::string> targets;
    for (auto const& r : server.requests())
        targets.push_back(r.target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string> {"/a", "/b"}));
}

TEST_F(HttpClientTest, EscapeKeepsOnlyUnreservedBytes)
{
    // A slash is escaped too, so the function suits a single path segment or query value and not a
    // whole path.
    EXPECT_EQ(HttpClient::escape("a b/c"), "a%20b%2Fc");
    EXPECT_EQ(HttpClient::escape("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(HttpClient::escape("\"$key\"&=?#%"), "%22%24key%22%26%3D%3F%23%25");
    // One character of three UTF-8 bytes becomes three escapes, because the work is done byte by
    // byte.
    EXPECT_EQ(HttpClient::escape("\xE3\x81\x82"), "%E3%81%82");
    // The explicit length keeps the NUL byte, which would otherwise end the string and leave
    // nothing to escape.
    EXPECT_EQ(HttpClient::escape(std::string_view("\0", 1)), "%00");
}

// The virtual loop holds its clock while a request is in flight, so the answer arrives at the
// virtual time the request was made; the socket wakes the hold, not a timer.
TEST(HttpClientVirtualLoopTest, VirtualTimeHoldsWhileARequestIsInFlight)
{
    ReplayResponse slow = ReplayResponse::text(200, "late");
    // A real delay of 100 ms before the answer, during which the virtual clock must not move.
    slow.pieces.front().pauseMs = 100;
    ReplayServer server({slow});
    VirtualClock clock(1'000'000);
    EventLoop loop(clock);
    TimerOwner const owner;
    // Were the hold not woken by the socket it would sit out this limit and give up.
    loop.setHoldLimitMs(8000);
    HttpClient client(loop);
    std::optional<double> answeredAt;
    std::vector<std::string> order;
    // Due half a frame into the advance. If virtual time ran on during the wait, this timer would
    // fire before the answer.
    loop.after(owner, EventLoop::FRAME_MS / 2, [&] { order.push_back("timer"); });
    client.send(HttpRequest {.url = server.url("/a")}, [&](HttpResponse r) {
        EXPECT_EQ(r.body, "late");
        answeredAt = loop.timeMs();
        order.push_back("answer");
    });

    // Traced with its numbers: the answer arrives while time stands at 1,000,000, the timer fires
    // half a frame later, and the call returns one full frame after the start.
    loop.advance(EventLoop::FRAME_MS);

    ASSERT_TRUE(answeredAt.has_value());
    EXPECT_EQ(*answeredAt, 1'000'000.0);
    EXPECT_EQ(order, (std::vector<std::string> {"answer", "timer"}));
    EXPECT_DOUBLE_EQ(loop.timeMs(), 1'000'000.0 + EventLoop::FRAME_MS);
    EXPECT_DOUBLE_EQ(clock.nowMs(), 1'000'000.0 + EventLoop::FRAME_MS);
    EXPECT_FALSE(client.hasPendingWork());
}

TEST(HttpClientVirtualLoopTest, AnOpenStreamDoesNotHoldVirtualTime)
{
    ReplayServer server({ReplayResponse::eventStream({{"data: 1\n\n"}})});
    VirtualClock clock;
    EventLoop loop(clock);
    HttpClient client(loop);
    StreamLog log;
    HttpRequest request {.url = server.url("/t.json")};
    request.timeoutMs = 0;
    client.openStream(request, log.handlers());

    // Pending until the headers are in: the first advance returns with the stream open.
    loop.advance(EventLoop::FRAME_MS);
    // The headers were awaited within that single advance, so "open 200" must already be logged.
    ASSERT_FALSE(log.order.empty());
    EXPECT_EQ(log.order.front(), "open 200");
    EXPECT_FALSE(client.hasPendingWork());
    // A full minute of virtual time passes with the stream open and silent. The exact time checked
    // next shows that the stream did not hold the clock back.
    loop.advance(60000);
    EXPECT_DOUBLE_EQ(loop.timeMs(), EventLoop::FRAME_MS + 60000);
    EXPECT_FALSE(log.end.has_value());
}

// A real loop sleeps on the client's sockets: the answer comes long before a far timer.
TEST(HttpClientRealLoopTest, AnswerArrivesBeforeALongTimer)
{
    ReplayServer server({ReplayResponse::text(200, "soon")});
    RealClock clock;
    EventLoop loop(clock);
    TimerOwner const owner;
    HttpClient client(loop);
    std::vector<std::string> order;
    // Serves as the fallback that ends run() if the answer is lost. The test then fails after 20
    // seconds, with "timer" in the list, instead of hanging.
    loop.after(owner, 20000, [&] {
        order.push_back("timer");
        loop.quit();
    });
    client.send(HttpRequest {.url = server.url("/a")}, [&](HttpResponse r) {
        order.push_back(r.body);
        // Ends run() on the answer, so the timer does not get to fire and "soon" stays the only
        // entry.
        loop.quit();
    });
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string> {"soon"}));
}

} // namespace

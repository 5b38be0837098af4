/*
 * Checks how a callable function's request is built and how its answer, or the lack of one,
 * becomes a CallableResult. The first tests run against a real in-process server for the date
 * function and its bearer check. The others use scripted answers, so that the exact request and
 * unusual replies can be examined, or call interpret() directly on a response made by hand. Nearly
 * all go through the fixture's call(), which makes one request and turns the loop until its
 * callback has run. Scripted answers are used up in order, so calls must be made in the order in
 * which the answers were queued.
 */
#include "net/FunctionsClient.h"

#include "AuthTestSupport.h"
#include "ReplayServer.h"
#include "ServerFixture.h"
#include "net/AuthClient.h"

#include <optional>

#include <gtest/gtest.h>

using nlohmann::json;
using vexlo::EventLoop;
using vexlo::VirtualClock;
using vexlo::net::AuthClient;
using vexlo::net::CallableResult;
using vexlo::net::FunctionsClient;
using vexlo::net::HttpClient;
using vexlo::net::HttpResponse;
using vexlo::net::IdTokenSource;
using vexlo::net::SignInResult;
using vexlo::net::test::FakeTokens;
using vexlo::net::test::loopbackSettings;
using vexlo::net::test::ReplayResponse;
using vexlo::net::test::ReplayServer;
using vexlo::net::test::runUntil;
using vexlo::net::test::unusedPort;
using vexlo::server::test::InProcessServer;
using vexlo::server::test::TempDir;

namespace {

class FunctionsClientTest : public ::testing::Test {
protected:
    // Makes one call to "date" with a client of its own and waits for the result. It uses EXPECT,
    // not ASSERT, because ASSERT can't be used in a function that returns a value; without an
    // answer it records the failure and returns an empty result.
    CallableResult call(std::string const& baseUrl, IdTokenSource* tokens, json data = nullptr)
    {
        FunctionsClient client(loop, http, tokens, baseUrl);
        std::optional<CallableResult> result;
        client.call("date", std::move(data), [&](CallableResult r) { result = std::move(r); });
        // The callback must come from a later turn of the loop, never from inside call(), so
        // callers may finish their own setup first.
        EXPECT_FALSE(result) << "the callback ran inside the call";
        EXPECT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
        return result.value_or(CallableResult {});
    }

    // The order matters: the loop is built on the clock and the HTTP client on the loop, and they
    // are destroyed the other way round.
    VirtualClock clock {1'800'000'000'000};
    EventLoop loop {clock};
    HttpClient http {loop};
};

TEST_F(FunctionsClientTest, TheDateFunctionAnswersASignedInPlayerWithTheServersTime)
{
    InProcessServer server;
    TempDir data;
    AuthClient auth(loop, http, loopbackSettings(server.port()), data.path());
    std::optional<SignInResult> signedIn;
    auth.signInAnonymously([&](SignInResult const& r) { signedIn = r; });
    ASSERT_TRUE(runUntil(loop, [&] { return signedIn.has_value(); }));
    ASSERT_TRUE(signedIn->ok);

    // Moving the server's clock by itself sets it apart from the fixture's, so the timestamp below
    // can only match if it was read from the server.
    server.clock().advance(12345);
    CallableResult const result = call(loopbackSettings(server.port()).functionsUrl, &auth, auth.uid());
    ASSERT_TRUE(result.ok()) << result.errorStatus << " " << result.errorMessage;
    EXPECT_EQ((*result.result)["timestamp"], server.clock().nowMs());
}

TEST_F(FunctionsClientTest, TheDateFunctionRefusesABadBearer)
{
    InProcessServer server;
    // The bearer is no real token, so the refusal has to come from the server's own check and
    // reach the caller as a status.
    FakeTokens tokens(loop, "someone", "not-a-token");
    CallableResult const result = call(loopbackSettings(server.port()).functionsUrl, &tokens, "someone");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.errorStatus, "UNAUTHENTICATED");
}

TEST_F(FunctionsClientTest, RequestsFollowTheCallableProtocol)
{
    // The first answer goes to the signed-in call and the second to the anonymous one.
    ReplayServer replay(
        {ReplayResponse::json(200, R"({"result":{"timestamp":5}})"), ReplayResponse::json(200, R"({"result":null})")});
    FakeTokens tokens(loop, "uid-1", "token-1");
    CallableResult const signedIn = call(replay.url("/functions"), &tokens, "uid-1");
    EXPECT_EQ(*signedIn.result, json({{"timestamp", 5}}));
    CallableResult const anonymous = call(replay.url("/functions"), nullptr);
    // A result of JSON null is a success: the optional holds a value, and that value is null. It
    // must not be confused with a missing result.
    ASSERT_TRUE(anonymous.ok());
    EXPECT_TRUE(anonymous.result->is_null());

    auto const requests = replay.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/functions/date");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer token-1");
    EXPECT_EQ(json::parse(requests[0].body), json({{"data", "uid-1"}}));
    // Without a token source the header is left out altogether, not sent empty.
    EXPECT_FALSE(requests[1].hasHeader("authorization"));
    // The data member is sent even when there is nothing to pass, as an explicit null.
    EXPECT_EQ(json::parse(requests[1].body), json({{"data", nullptr}}));
}

TEST_F(FunctionsClientTest, AnswersAreReadByTheCallableRules)
{
    struct AnswerCase {
        char const* title;
        int status;
        char const* body;
        char const* errorStatus; // "" for success
        char const* message;
    };
    // The status comes from the error object if it names a known one, otherwise from the HTTP
    // status. So a 400 with FAILED_PRECONDITION keeps that status, and a 429 whose error has only
    // a message becomes RESOURCE_EXHAUSTED with "slow down". The unknown TEAPOT becomes INTERNAL,
    // and its message "x" is replaced as well.
    std::vector<AnswerCase> const cases = {
        {"success", 200, R"({"result":{"timestamp":1}})", "", ""},
        {"the older success member", 200, R"({"data":7})", "", ""},
        {"the error's status wins over the HTTP status", 400,
            R"({"error":{"status":"FAILED_PRECONDITION","message":"not yet","details":{"k":1}}})",
            "FAILED_PRECONDITION", "not yet"},
        {"an error on a 200 answer is still an error", 200,
            R"({"error":{"status":"PERMISSION_DENIED","message":"no"}})", "PERMISSION_DENIED", "no"},
        {"an error without status takes the HTTP mapping", 429, R"({"error":{"message":"slow down"}})",
            "RESOURCE_EXHAUSTED", "slow down"},
        {"an error without status on 200", 200, R"({"error":{"message":"odd"}})", "INTERNAL", "odd"},
        {"an unknown status", 400, R"({"error":{"status":"TEAPOT","message":"x"}})", "INTERNAL", "INTERNAL"},
        {"a body not in callable form", 404, "Not Found", "NOT_FOUND", "NOT_FOUND"},
        {"an unlisted HTTP status", 418, "{}", "UNKNOWN", "UNKNOWN"},
        {"a 503 from a proxy", 503, "<html>down</html>", "UNAVAILABLE", "UNAVAILABLE"},
        {"200 but not an object", 200, "[1,2]", "INTERNAL", "Response is not a JSON object."},
        {"200 but not JSON", 200, "hello", "INTERNAL", "Response is not a JSON object."},
        {"200 with neither member", 200, R"({"other":1})", "INTERNAL", "Response is missing data field."},
    };
    // All answers are queued before the first call, in table order, so the second loop must walk
    // the same table in the same order.
    ReplayServer replay;
    for (auto const& c : cases)
        replay.push(ReplayResponse::json(c.status, c.body));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.title);
        CallableResult const result = call(replay.url("/functions"), nullptr);
        EXPECT_EQ(result.errorStatus, c.errorStatus);
        EXPECT_EQ(result.ok(), std::string(c.errorStatus).empty());
        EXPECT_TRUE(result.answered) << "whatever it says, the server answered";
        if (!result.ok()) {
            EXPECT_EQ(result.errorMessage, c.message);
        }
    }
    // Details travel with the error.
    EXPECT_EQ(FunctionsClient::interpret(HttpResponse {400, {}, R"({"error":{"status":"ABORTED","details":[1]}})"})
                  .errorDetails,
        json::array({1}));
}

TEST_F(FunctionsClientTest, NoAnswerIsUnavailableAndTheTimeLimitIsADeadline)
{
    // Nothing listens on this port, so the connection fails and no HTTP status ever exists.
    CallableResult const refused = call("http://127.0.0.1:" + std::to_string(unusedPort()) + "/functions", nullptr);
    EXPECT_EQ(refused.errorStatus, "UNAVAILABLE");
    EXPECT_FALSE(refused.answered);

    // Built by hand, so the time limit is tested without waiting for it. It has the same answered
    // == false as a refused connection, but a status of its own.
    HttpResponse timedOut;
    timedOut.error = "timeout";
    EXPECT_EQ(FunctionsClient::interpret(timedOut).errorStatus, "DEADLINE_EXCEEDED");
    EXPECT_FALSE(FunctionsClient::interpret(timedOut).answered);

    CallableResult const noBackend = call("", nullptr);
    EXPECT_EQ(noBackend.errorStatus, "UNAVAILABLE");
    EXPECT_FALSE(noBackend.answered);
}

TEST_F(FunctionsClientTest, AnOfflineDeviceGetsUnavailable)
{
    ReplayServer replay;
    // The server is up and reachable, so the zero count below shows that the offline switch
    // stopped the request before it left.
    http.setOffline(true);
    CallableResult const result = call(replay.url("/functions"), nullptr);
    EXPECT_EQ(result.errorStatus, "UNAVAILABLE");
    EXPECT_EQ(replay.requestCount(), 0u);
}

} // namespace

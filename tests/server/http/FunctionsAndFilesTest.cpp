// The callable "date", the notice file, the probe and the analytics collector.
#include "ServerFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

// Every test starts with a new server and an empty data folder, so the checks on file contents and
// line counts see only what the test itself sent.
class FunctionsAndFilesTest : public ::testing::Test {
protected:
    InProcessServer server;
};

TEST_F(FunctionsAndFilesTest, DateAnswersTheServerClockToSignedInCallers)
{
    TestUser user = server.signUp();
    Headers headers
        = {{"Content-Type", "application/json; charset=utf-8"}, {"Authorization", "Bearer " + user.idToken}};
    auto result = httpRequest(server.port(), "POST", "/functions/date", R"({"data":")" + user.uid + R"("})", headers);
    ASSERT_EQ(result.status, 200) << result.body;
    // The server's clock moves only when a test advances it, so the time read here equals the one
    // in the answer to the millisecond. The comparison covers the whole object, so an extra member
    // would fail it.
    EXPECT_EQ(result.json(), nlohmann::json({{"result", {{"timestamp", server.clock().nowMs()}}}}));
}

TEST_F(FunctionsAndFilesTest, DateRefusesMalformedAndUnauthenticatedCalls)
{
    TestUser user = server.signUp();
    const std::string bearer = "Bearer " + user.idToken;
    struct Case {
        const char* name;
        std::string method;
        std::string body;
        Headers headers;
        int status;
        const char* canonical;
    };
    // Each case breaks one thing and keeps the rest valid. The first five have a good token and
    // fail on the request's form with 400; the last three have a good body and fail on the token
    // with 401.
    const std::vector<Case> cases = {
        {"extra member", "POST", R"({"data":1,"x":2})",
            {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 400, "INVALID_ARGUMENT"},
        {"no data", "POST", R"({})", {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 400,
            "INVALID_ARGUMENT"},
        {"not json", "POST", "data", {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 400,
            "INVALID_ARGUMENT"},
        {"wrong content type", "POST", R"({"data":null})", {{"Content-Type", "text/plain"}, {"Authorization", bearer}},
            400, "INVALID_ARGUMENT"},
        {"not POST", "PUT", R"({"data":null})", {{"Content-Type", "application/json"}, {"Authorization", bearer}}, 400,
            "INVALID_ARGUMENT"},
        {"bad bearer token", "POST", R"({"data":null})",
            {{"Content-Type", "application/json"}, {"Authorization", "Bearer abc.def.ghi"}}, 401, "UNAUTHENTICATED"},
        {"not a bearer", "POST", R"({"data":null})",
            {{"Content-Type", "application/json"}, {"Authorization", "Basic " + user.idToken}}, 401, "UNAUTHENTICATED"},
        {"no token", "POST", R"({"data":null})", {{"Content-Type", "application/json"}}, 401, "UNAUTHENTICATED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = httpRequest(server.port(), c.method, "/functions/date", c.body, c.headers);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.json()["error"]["status"], c.canonical) << result.body;
        // An answer with an error must not carry a result as well.
        EXPECT_FALSE(result.json().contains("result"));
    }
    // This has to come after the table, whose first five cases need the same token to be valid.
    // Two hours later it has expired, and a well-formed call gets 401.
    server.clock().advance(2 * 3600'000);
    auto expired = httpRequest(server.port(), "POST", "/functions/date", R"({"data":null})",
        {{"Content-Type", "application/json"}, {"Authorization", bearer}});
    EXPECT_EQ(expired.status, 401);
}

TEST_F(FunctionsAndFilesTest, NoticeFileShowsTheOperatorsEditsAndTheProbeAnswersHead)
{
    auto initial = httpRequest(server.port(), "GET", "/static/config.json");
    EXPECT_EQ(initial.status, 200);
    EXPECT_EQ(initial.json(), nlohmann::json::object());
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the next request. That request must show it without a restart.
    std::ofstream(server.dataDir() / "data" / "config.json") << R"({"alert_Android_en":"Maintenance at 3:00"})";
    auto edited = httpRequest(server.port(), "GET", "/static/config.json");
    EXPECT_EQ(edited.json()["alert_Android_en"], "Maintenance at 3:00");

    auto head = httpRequest(server.port(), "HEAD", "/static/probe");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(httpRequest(server.port(), "GET", "/static/probe").status, 200);
    // Neither a path that climbs out of /static nor the bare name may reach the operator's secret.
    // Both get the 404 of a file that does not exist.
    EXPECT_EQ(httpRequest(server.port(), "GET", "/static/../admin-secret").status, 404);
    EXPECT_EQ(httpRequest(server.port(), "GET", "/static/admin-secret").status, 404);
}

TEST_F(FunctionsAndFilesTest, AnalyticsEventsAreKeptWithUserAndTime)
{
    // The first event has no time of its own and the second brings one in microseconds; the two
    // ways of filling in "time" are checked below.
    const std::string body = R"({"app_instance_id":"0123456789abcdef0123456789abcdef","user_id":"u1",
        "events":[{"name":"win_match","params":{"mode":"normalMode"}},
                  {"name":"buy","params":{"coins":5},"timestamp_micros":1700000000000000}]})";
    auto result = httpRequest(server.port(), "POST", "/analytics/collect", body);
    EXPECT_EQ(result.status, 204);
    // A body that cannot be parsed gets the same 204 as a good one, so only the file shows that
    // nothing was kept of it.
    EXPECT_EQ(httpRequest(server.port(), "POST", "/analytics/collect", "not json").status, 204);

    std::ifstream in(server.dataDir() / "data" / "analytics.jsonl");
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    // There is one line per event, not per post: two from the first body, none from the malformed
    // one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "win_match");
    EXPECT_EQ(lines[0]["params"]["mode"], "normalMode");
    EXPECT_EQ(lines[0]["user_id"], "u1");
    EXPECT_EQ(lines[0]["time"], server.clock().nowMs());
    // The file keeps milliseconds: 1700000000000000 microseconds divided by 1000.
    EXPECT_EQ(lines[1]["time"], 1700000000000);
    // The events name their players, so nobody but the server's owner may read them.
    auto const permissions = std::filesystem::status(server.dataDir() / "data" / "analytics.jsonl").permissions();
    // The mask leaves only the read, write and execute bits of owner, group and others. Equality
    // then demands exactly 0600, so a missing owner right fails as well as an extra one.
    EXPECT_EQ(permissions & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(FunctionsAndFilesTest, AnalyticsValidationReportsProblemsWithoutKeeping)
{
    // The text is put together from three pieces so that the value of "long" can be 120 letters
    // without being spelled out.
    const std::string body = R"({"app_instance_id":"xyz","events":[{"name":"_bad"},{"name":"first_open"},
        {"name":"ok_event","params":{"firebase_x":1,"long":")"
        + std::string(120, 'a') + R"("}}]})";
    auto result = httpRequest(server.port(), "POST", "/debug/mp/collect", body);
    ASSERT_EQ(result.status, 200) << result.body;
    ASSERT_TRUE(result.json().contains("validationMessages")) << result.body;
    std::vector<std::string> codes;
    // The parsed answer needs a name, because the loop walks a reference into it. A temporary
    // would be destroyed before the first round.
    auto answer = result.json();
    for (auto& message : answer["validationMessages"])
        codes.push_back(message["validationCode"]);
    // The codes follow the order of the body: the id "xyz", the name "_bad", the event
    // "first_open", the parameter "firebase_x" and the 120-letter value. Comparing vectors makes
    // that order part of the check.
    EXPECT_EQ(codes,
        (std::vector<std::string> {
            "VALUE_INVALID", "NAME_INVALID", "NAME_RESERVED", "NAME_RESERVED", "VALUE_OUT_OF_BOUNDS"}));
    // The counterpart without faults: a 32-digit id and a plain event name give an empty list of
    // messages.
    auto clean = httpRequest(server.port(), "POST", "/debug/mp/collect",
        R"({"app_instance_id":"0123456789abcdef0123456789abcdef","events":[{"name":"a"}]})");
    EXPECT_TRUE(clean.json()["validationMessages"].empty());
    std::ifstream in(server.dataDir() / "data" / "analytics.jsonl");
    std::string any;
    // getline fails on a missing file as well as on an empty one, so either counts as nothing
    // kept, even for the valid event above.
    EXPECT_FALSE(std::getline(in, any));
}

} // namespace
} // namespace vexlo::server::test

// Requests from callers with no right to what they ask for, and requests built to break the
// server: nothing of the data leaves without the read rules, and one request's failure stays
// that request's.
#include "ServerFixture.h"
#include "auth/AuthService.h"

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

// The two addresses below are built from KEY when the program starts. Variables in one source file
// are initialised in the order they stand, so KEY has to come first.
const std::string KEY = std::string("?key=") + ServerSettings::DEFAULT_API_KEY;
const std::string REFRESH = "/securetoken.googleapis.com/v1/token" + KEY;
const std::string SIGN_UP = "/identitytoolkit.googleapis.com/v1/accounts:signUp" + KEY;

// One server serves all tests of the suite, so what a test stores is still there for the next one.
// Tests therefore sign up their own users and build their paths from the new uids.
class RequestSafetyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new InProcessServer(); }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    static InProcessServer* server;
};
InProcessServer* RequestSafetyTest::server = nullptr;

TEST_F(RequestSafetyTest, FailedConditionShowsNothingToWhoCannotRead)
{
    TestUser a = server->signUp();
    TestUser b = server->signUp();
    TestUser stranger = server->signUp();
    const std::string room = "/games/" + a.uid + "_" + b.uid;
    // The raw string is closed and reopened around each uid. The two answers differ, so that
    // finding 2096 in a response shows that b's secret got out.
    const std::string secrets
        = R"({"players":{")" + a.uid + R"(":{"answer":"5831"},")" + b.uid + R"(":{"answer":"2096"}}})";
    ASSERT_EQ(server->request("PUT", room + ".json", secrets, server->admin()).status, 200);

    // A null `who` sends no credential at all.
    struct Case {
        const char* name;
        const TestUser* who;
        std::string method;
        std::string path;
        std::string ifMatch;
    };
    // The tag null_etag stands for an empty location, so on stored data it fails just as a wrong
    // tag does. A failed condition answers with the current value and tag, so the read rules must
    // be asked first: these callers have to get 401, not 412.
    const std::vector<Case> cases = {
        {"whole database, wrong tag", nullptr, "DELETE", "/.json", "0123456789abcdef"},
        {"whole database, null_etag", nullptr, "PUT", "/.json", "null_etag"},
        {"room, wrong tag", nullptr, "PUT", room + ".json", "wrong"},
        {"room, null_etag", nullptr, "DELETE", room + ".json", "null_etag"},
        {"room as a stranger", &stranger, "DELETE", room + ".json", "wrong"},
        {"a player's secret as a stranger", &stranger, "PUT", room + "/players/" + b.uid + "/answer.json", "null_etag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = server->request(
            c.method, c.path, c.method == "PUT" ? "1" : "", c.who ? c.who->idToken : "", {{"If-Match", c.ifMatch}});
        EXPECT_EQ(result.status, 401) << result.body;
        EXPECT_EQ(result.json(), nlohmann::json({{"error", "Permission denied"}}));
        EXPECT_EQ(result.header("etag"), "");
        EXPECT_EQ(result.body.find("2096"), std::string::npos);
    }

    // A player of the room may read it, so a failed condition shows him its value and tag.
    auto own = server->request("DELETE", room + ".json", "", a.idToken, {{"If-Match", "wrong"}});
    EXPECT_EQ(own.status, 412);
    EXPECT_EQ(own.json(), nlohmann::json::parse(secrets));
    EXPECT_NE(own.header("etag"), "");
    // Read as the operator, the room is unchanged, so none of the refused writes, those on the
    // whole database included, took effect.
    auto kept = server->request("GET", room + ".json", "", server->admin());
    EXPECT_EQ(kept.json(), nlohmann::json::parse(secrets));
}

TEST_F(RequestSafetyTest, BytesThatAreNotTextFailOnlyTheirRequest)
{
    TestUser user = server->signUp();
    const std::string form = "application/x-www-form-urlencoded";
    // The database cases carry the operator's credential, so a refusal comes from the malformed
    // input and not from missing rights. It is encoded because it travels in the query.
    const std::string admin = "auth=" + urlEncode(server->admin());
    struct Case {
        const char* name;
        std::string method;
        std::string target;
        std::string body;
        std::string contentType;
        int status;
    };
    // The byte FF never occurs in UTF-8, C3 must be followed by a continuation byte, which 28 is
    // not, and C0 AF is an overlong form of the slash. By default nlohmann::json throws when it
    // dumps such bytes, so an error that quotes them needs care. The 100000 brackets would cost a
    // parser that recurses one stack frame or more per level.
    const std::vector<Case> cases = {
        {"form field name", "POST", REFRESH, "grant_type=refresh_token&%FF=1", form, 400},
        {"form field value", "POST", REFRESH, "grant_type=%C3%28&refresh_token=" + user.refreshToken, form, 400},
        {"overlong form name", "POST", REFRESH, "grant_type=refresh_token&%C0%AF=1", form, 400},
        {"repeated query parameter", "GET", "/users.json?%FF=1&%FF=2&" + admin, "", "", 400},
        {"unknown query parameter on a write", "PUT", "/t.json?%FF=1&shallow=%FF&" + admin, "1", "application/json",
            400},
        {"database key", "PUT", "/t/%FF.json?" + admin, "1", "application/json", 400},
        {"sign-up body nested deeply", "POST", SIGN_UP, std::string(100000, '[') + std::string(100000, ']'),
            "application/json", 400},
        {"refresh body nested deeply", "POST", REFRESH, "{\"a\":" + std::string(100000, '[') + "}", "application/json",
            400},
        {"function body nested deeply", "POST", "/functions/date",
            "{\"data\":" + std::string(100000, '[') + std::string(100000, ']') + "}", "application/json", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headers headers;
        if (!c.contentType.empty())
            headers.emplace_back("Content-Type", c.contentType);
        auto result = httpRequest(server->port(), c.method, c.target, c.body, headers);
        EXPECT_EQ(result.status, c.status) << result.body;
        // A discarded value is nlohmann's mark for text that did not parse, so the refusal itself
        // has to be well-formed JSON.
        EXPECT_FALSE(result.json().is_discarded()) << result.body;
    }
    // An analytics body of deep brackets is dropped quietly, like every bad analytics body.
    auto deep = httpRequest(server->port(), "POST", "/analytics/collect",
        R"({"events":[{"name":"x","params":{"p":)" + std::string(60000, '[') + std::string(60000, ']') + "}}]}");
    EXPECT_EQ(deep.status, 204);

    // The server is still there for everyone else.
    auto refreshed = httpRequest(server->port(), "POST", REFRESH,
        "grant_type=refresh_token&refresh_token=" + user.refreshToken, {{"Content-Type", form}});
    // The same refresh token was part of the refused "form field value" request, so that refusal
    // must not have used it up.
    EXPECT_EQ(refreshed.status, 200) << refreshed.body;
}

} // namespace
} // namespace vexlo::server::test

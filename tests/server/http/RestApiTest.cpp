// The database's REST semantics over real HTTP, as the operator (rules bypassed), so that every
// row shows the protocol and not the rules. Rows run in order on one tree.
#include "ServerFixture.h"

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

// One request and what must come back for it. The loop below sends a row as the operator, compares
// the status and the answer, and may then read a path back to see what the tree really holds. The
// rows share one server, so what a row reads depends on the rows before it, and moving or removing
// a write changes what later rows must expect.
struct RestCase {
    const char* name;
    const char* method;
    const char* path;
    const char* body;
    Headers headers;
    int status;
    const char* answer; // expected JSON answer; nullptr: not checked; "" : empty body
    // readPath and readValue go together: the loop parses readValue whenever readPath is set. The
    // JSON text null means that nothing may be stored there.
    const char* readPath; // afterwards GET this path ...
    const char* readValue; // ... and expect this JSON
};

// One server serves all tests of this suite, so what a test writes stays for the next. The tests
// that check stored data keep to top-level keys of their own, such as /pushed, /e and /q, and so
// do not disturb each other.
class RestApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new InProcessServer(); }
    static void TearDownTestSuite()
    {
        // Ends the server after the last test of the suite. With --gtest_repeat the suite set-up
        // runs again and puts a new server here.
        delete server;
        server = nullptr;
    }
    static InProcessServer* server;
};
InProcessServer* RestApiTest::server = nullptr;

TEST_F(RestApiTest, MethodsAndParametersFollowTheProtocolInOrder)
{
    // The first rows build on each other. After "put", /t is {"a":{"x":1,"y":2}}. "patch paths"
    // names a/x, so only x becomes 5 and y stays, while b is added. "patch replaces" names a
    // itself, so the whole child is replaced and y is gone. Writing null to /t/b/z then removes
    // the only child of b, and b goes with it. Many of the refused writes read back afterwards to
    // prove that nothing was stored.
    const std::vector<RestCase> cases = {
        {"put", "PUT", "/t/a.json", R"({"x":1,"y":2})", {}, 200, R"({"x":1,"y":2})", "/t/a.json", R"({"x":1,"y":2})"},
        {"patch paths", "PATCH", "/t.json", R"({"a/x":5,"b":{"z":1}})", {}, 200, R"({"a/x":5,"b":{"z":1}})", "/t.json",
            R"({"a":{"x":5,"y":2},"b":{"z":1}})"},
        {"patch replaces", "PATCH", "/t.json", R"({"a":{"x":7}})", {}, 200, nullptr, "/t/a.json", R"({"x":7})"},
        {"trailing slash form", "GET", "/t/a/.json", "", {}, 200, R"({"x":7})", nullptr, nullptr},
        {"shallow", "GET", "/t.json?shallow=true", "", {}, 200, R"({"a":true,"b":true})", nullptr, nullptr},
        {"pretty", "GET", "/t/a.json?print=pretty", "", {}, 200, R"({"x":7})", nullptr, nullptr},
        {"null deletes and empties parents", "PUT", "/t/b/z.json", "null", {}, 200, "null", "/t/b.json", "null"},
        {"delete", "DELETE", "/t.json", "", {}, 200, "null", "/t.json", "null"},
        {"silent put", "PUT", "/t/a.json?print=silent", "1", {}, 204, "", "/t/a.json", "1"},
        {"silent delete", "DELETE", "/t/a.json?print=silent", "", {}, 204, "", "/t.json", "null"},
        {"silent get", "GET", "/t.json?print=silent", "", {}, 204, "", nullptr, nullptr},
        {"override header", "POST", "/o.json", R"({"k":1})", {{"X-HTTP-Method-Override", "PUT"}}, 200, R"({"k":1})",
            "/o.json", R"({"k":1})"},
        {"override parameter", "POST", "/o.json?x-http-method-override=PATCH", R"({"m":2})", {}, 200, nullptr,
            "/o.json", R"({"k":1,"m":2})"},
        {"override delete", "POST", "/o.json", "", {{"X-HTTP-Method-Override", "DELETE"}}, 200, "null", "/o.json",
            "null"},
        {"override to GET refused", "POST", "/o.json", "1", {{"X-HTTP-Method-Override", "GET"}}, 400, nullptr, nullptr,
            nullptr},
        {"missing body", "PUT", "/t/a.json", "", {}, 400, nullptr, nullptr, nullptr},
        {"broken body", "PUT", "/t/a.json", "{\"x\":", {}, 400, nullptr, nullptr, nullptr},
        {"patch body not object", "PATCH", "/t.json", "[1]", {}, 400, nullptr, nullptr, nullptr},
        {"patch overlapping paths", "PATCH", "/t.json", R"({"a":1,"a/b":2})", {}, 400, nullptr, "/t.json", "null"},
        {"limit without orderBy", "GET", "/t.json?limitToFirst=1", "", {}, 400,
            R"({"error":"orderBy must be defined when other query parameters are defined"})", nullptr, nullptr},
        {"key bound must be a string", "GET", "/t.json?orderBy=%22%24key%22&startAt=1", "", {}, 400,
            R"({"error":"Provided key index type is invalid, must be string"})", nullptr, nullptr},
        {"shallow with a query", "GET", "/t.json?shallow=true&orderBy=%22%24key%22", "", {}, 400, nullptr, nullptr,
            nullptr},
        {"repeated orderBy", "GET", "/t.json?orderBy=%22%24key%22&orderBy=%22%24key%22", "", {}, 400, nullptr, nullptr,
            nullptr},
        {"read parameter on a write", "PUT", "/t/a.json?shallow=true", "1", {}, 400, nullptr, "/t.json", "null"},
        {"bad print", "GET", "/t.json?print=loud", "", {}, 400, nullptr, nullptr, nullptr},
        {"timeout too long", "GET", "/t.json?timeout=16min", "", {}, 400, nullptr, nullptr, nullptr},
        {"timeout fine", "GET", "/t.json?timeout=10s", "", {}, 200, "null", nullptr, nullptr},
        {"write size limit", "PUT", "/t/w.json?writeSizeLimit=tiny", "1", {}, 200, "1", "/t/w.json", "1"},
        {"bad write size limit", "PUT", "/t/w.json?writeSizeLimit=huge", "2", {}, 400, nullptr, "/t/w.json", "1"},
        {"dot in path", "PUT", "/t/bad.key.json", "1", {}, 400, R"({"error":"Invalid path: Invalid token in path"})",
            nullptr, nullptr},
        {"dollar in path", "GET", "/t/%24x.json", "", {}, 400, nullptr, nullptr, nullptr},
        {"escaped slash in a key", "PUT", "/t/a%2Fb.json", "1", {}, 400, nullptr, "/t/w.json", "1"},
        {"forbidden key in body", "PUT", "/t/k.json", R"({"a#b":1})", {}, 400, nullptr, "/t/k.json", "null"},
        {"empty key in body", "PUT", "/t/k.json", R"({"":1})", {}, 400, nullptr, "/t/k.json", "null"},
        {"reserved static key", "PUT", "/static.json", "1", {}, 400, nullptr, nullptr, nullptr},
        {"reserved static inside a root write", "PATCH", "/.json", R"({"static/x":1})", {}, 400, nullptr, nullptr,
            nullptr},
        {"not a database address", "GET", "/nothing", "", {}, 404, nullptr, nullptr, nullptr},
        {"unknown method", "TRACE", "/t.json", "", {}, 405, nullptr, nullptr, nullptr},
    };
    for (const RestCase& c : cases) {
        // Names the row in a failure message, since all rows fail on the same source lines.
        SCOPED_TRACE(c.name);
        auto result = server->request(c.method, c.path, c.body, server->admin(), c.headers);
        // EXPECT and not ASSERT, so that the remaining rows still run after a mismatch.
        EXPECT_EQ(result.status, c.status) << result.body;
        // An empty answer is compared as text, because an empty string is not JSON and parsing it
        // would throw.
        if (c.answer && std::string(c.answer).empty()) {
            EXPECT_EQ(result.body, "");
        } else if (c.answer) {
            // Parsed values are compared, so white space and key order do not count: the "pretty"
            // row passes with {"x":7} however the answer is indented.
            EXPECT_EQ(result.json(), nlohmann::json::parse(c.answer));
        }
        // Every refusal, whatever its status, must carry a JSON body with an "error" member, also
        // in rows that leave the exact text unchecked.
        if (c.status >= 400) {
            EXPECT_TRUE(result.json().contains("error")) << result.body;
        }
        if (c.readPath) {
            // A separate GET shows the stored state and not just what the write claimed. "patch
            // overlapping paths", for example, must answer 400 and also leave /t null, so neither
            // of its two entries was applied.
            auto read = server->request("GET", c.readPath, "", server->admin());
            EXPECT_EQ(read.json(), nlohmann::json::parse(c.readValue)) << c.readPath;
        }
    }
}

TEST_F(RestApiTest, DownloadNameCannotInjectHeaders)
{
    // The parameter decodes to a quote after the a, then CR and LF, then "Set-Cookie: x". If the
    // line break reached the answer's header section, the rest would become a header of its own.
    auto result = server->request("GET", "/t.json?download=a%22%0D%0ASet-Cookie:%20x", "", server->admin());
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.header("set-cookie"), "");
    // The quote, CR, LF, colon and space are dropped and the remaining characters close up, which
    // gives aSet-Cookiex inside the one quoted name.
    EXPECT_EQ(result.header("content-disposition"), "attachment; filename=\"aSet-Cookiex\"");
}

TEST_F(RestApiTest, PostAddsChildrenUnderOrderedPushIds)
{
    std::vector<std::string> names;
    // Posts the values 0, 1 and 2 one after another, so names[i] is the key under which the value
    // i was stored.
    for (int i = 0; i < 3; ++i) {
        auto result = server->request("POST", "/pushed.json", std::to_string(i), server->admin());
        ASSERT_EQ(result.status, 200);
        names.push_back(result.json()["name"]);
        EXPECT_EQ(names.back().size(), 20u);
    }
    // Plain string comparison is enough: a later push id sorts after an earlier one, so key order
    // is also the order of creation, even for posts in quick succession.
    EXPECT_LT(names[0], names[1]);
    EXPECT_LT(names[1], names[2]);
    auto all = server->request("GET", "/pushed.json", "", server->admin()).json();
    EXPECT_EQ(all[names[2]], 2);
}

TEST_F(RestApiTest, ConditionalWritesCompareEtags)
{
    // The tag is only asked for with this header. The first PUT and the GET send it, while the
    // conditional writes below send if-match instead.
    Headers askEtag = {{"X-Firebase-ETag", "true"}};
    auto first = server->request("PUT", "/e.json", R"({"v":1})", server->admin(), askEtag);
    ASSERT_EQ(first.status, 200);
    std::string etag = first.header("etag");
    // Without a real tag the if-match checks below would prove nothing, so the test stops here.
    ASSERT_FALSE(etag.empty());
    // Reading the unchanged value must give the same tag that the write answered with, so a client
    // can take it from either.
    EXPECT_EQ(server->request("GET", "/e.json", "", server->admin(), askEtag).header("etag"), etag);

    // The tag still belongs to {"v":1}, so this write goes through. It changes the value, which
    // makes the same tag stale for the next request.
    auto matching = server->request("PUT", "/e.json", R"({"v":2})", server->admin(), {{"if-match", etag}});
    EXPECT_EQ(matching.status, 200);
    auto stale = server->request("PUT", "/e.json", R"({"v":3})", server->admin(), {{"if-match", etag}});
    EXPECT_EQ(stale.status, 412);
    // A 412 brings the current tag and value, so a client can work out its change anew and retry
    // without another read. The value is still 2, which shows that the refused 3 was not stored.
    EXPECT_FALSE(stale.header("etag").empty());
    EXPECT_NE(stale.header("etag"), etag);
    EXPECT_EQ(stale.json(), nlohmann::json::parse(R"({"v":2})"));

    // null_etag is the tag of a location that holds nothing, so it means "write only if absent":
    // /e has a value and refuses, /fresh has none and accepts.
    EXPECT_EQ(server->request("PUT", "/e.json", "4", server->admin(), {{"if-match", "null_etag"}}).status, 412);
    EXPECT_EQ(server->request("PUT", "/fresh.json", "4", server->admin(), {{"if-match", "null_etag"}}).status, 200);
    // Tags do not go with every method: asking for one on a PATCH and sending if-match on a GET
    // are both errors, not options that are silently ignored.
    EXPECT_EQ(server->request("PATCH", "/e.json", R"({"v":5})", server->admin(), askEtag).status, 400);
    EXPECT_EQ(server->request("GET", "/e.json", "", server->admin(), {{"if-match", etag}}).status, 400);
}

TEST_F(RestApiTest, QueriesNeedAnIndexUnlessOrderedByKey)
{
    ASSERT_EQ(
        server->request("PUT", "/q.json", R"({"b":{"s":2},"a":{"s":1},"c":{"s":3}})", server->admin()).status, 200);
    // The encoded value is "$key" with its quotes, as orderBy takes a JSON string. Of the keys a,
    // b and c the first two are kept.
    auto byKey = server->request("GET", "/q.json?orderBy=%22%24key%22&limitToFirst=2", "", server->admin());
    EXPECT_EQ(byKey.status, 200);
    EXPECT_EQ(byKey.json(), nlohmann::json::parse(R"({"a":{"s":1},"b":{"s":2}})"));
    // Ordering by the child s needs an index in the rules. The operator bypasses access rules but
    // not this, so the query is refused instead of answering with c.
    auto byChild = server->request("GET", "/q.json?orderBy=%22s%22&limitToLast=1", "", server->admin());
    EXPECT_EQ(byChild.status, 400);
    EXPECT_NE(byChild.json().value("error", "").find("Index not defined"), std::string::npos) << byChild.body;
}

TEST(RestLimitsTest, DeepPathsAndHugeBodiesAreRefusedAndTheServerGoesOn)
{
    InProcessServer::Options options;
    // A low limit of 64 KiB lets a 200 KiB body go over it. The test has a server of its own so
    // that the limit does not touch the other tests.
    options.maxBodyBytes = 64 * 1024;
    InProcessServer server(options);

    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "/d";
    EXPECT_EQ(server.request("PUT", deep + ".json", "1", server.admin()).status, 400);
    // Here the path has one level and the depth is in the value: each round wraps the text once
    // more, giving {"d":{"d":1}} after two. Depth must be limited in both places.
    std::string deepBody = "1";
    for (int i = 0; i < 40; ++i)
        deepBody = R"({"d":)" + deepBody + "}";
    EXPECT_EQ(server.request("PUT", "/deep.json", deepBody, server.admin()).status, 400);
    std::string longKey(800, 'k');
    EXPECT_EQ(server.request("PUT", "/" + longKey + ".json", "1", server.admin()).status, 400);

    std::string huge = "\"" + std::string(200 * 1024, 'x') + "\"";
    auto tooBig = server.request("PUT", "/big.json", huge, server.admin());
    EXPECT_EQ(tooBig.status, 400);
    EXPECT_EQ(tooBig.json(), nlohmann::json::parse(R"({"error":"Data too large"})"));
    // A huge header section too.
    auto bigHeader = server.request("GET", "/x.json", "", server.admin(), {{"X-Filler", std::string(100000, 'h')}});
    EXPECT_EQ(bigHeader.status, 431);

    // The refusals must cost only their own requests: the server still takes a write, and the body
    // that was too large left nothing behind.
    EXPECT_EQ(server.request("PUT", "/after.json", "1", server.admin()).status, 200);
    EXPECT_EQ(server.request("GET", "/big.json", "", server.admin()).body, "null");
}

} // namespace
} // namespace vexlo::server::test

// Turning raw bytes into requests, targets, database keys and settings.
#include "app/ServerSettings.h"
#include "auth/FormData.h"
#include "http/HttpServer.h"
#include "http/RequestTarget.h"

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

TEST(RequestParsingTest, ParsesWhatClientsSendAndRefusesTheRest)
{
    // `body` is compared only where `ok` is true, so the refused cases leave it empty.
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        const char* body;
    };
    // In the chunked case "2" is the size of {} and "0" ends the body, and the framing must not
    // show up in the result. The short body promises 9 bytes and brings 3.
    const std::vector<Case> cases = {
        {"plain", "GET /a.json HTTP/1.1\r\nHost: x\r\n\r\n", true, ""},
        {"length body", "PUT /a.json HTTP/1.1\r\nContent-Length: 3\r\n\r\n123", true, "123"},
        {"chunked body", "PATCH /a.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", true,
            "{}"},
        {"short body", "PUT /a.json HTTP/1.1\r\nContent-Length: 9\r\n\r\n123", false, ""},
        {"body over the limit", "PUT /a.json HTTP/1.1\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x'), false,
            ""},
        {"garbage", "\x01\x02 nonsense\r\n\r\n", false, ""},
        {"bad version", "GET /a.json HTTP/9\r\n\r\n", false, ""},
        {"bad chunk size", "PUT /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The oversized body has 2000 bytes, more than 1024 but less than 4096, so it is the
        // smaller limit that refuses it.
        auto request = parseHttpRequest(c.bytes, 1024, 4096);
        EXPECT_EQ(request.has_value(), c.ok);
        if (request && c.ok) {
            EXPECT_EQ(request->body, c.body);
        }
    }
    auto request = parseHttpRequest("GET /a.json HTTP/1.1\r\nX-HTTP-Method-Override: PUT\r\n\r\n", 1024, 4096);
    ASSERT_TRUE(request);
    // The lookup is in lower case although the header was sent in mixed case, so names must match
    // regardless of case.
    EXPECT_EQ(request->header("x-http-method-override"), "PUT");
}

TEST(RequestParsingTest, DatabaseKeysDecodeEachSegmentOnItsOwn)
{
    // An empty list means the root, whereas nullopt means the path names no database location at
    // all.
    struct Case {
        const char* path;
        std::optional<std::vector<std::string>> keys;
    };
    // A path needs a leading slash and the .json ending. It is split before it is decoded, so %2F
    // cannot act as a separator, and as a character inside a key it is refused, like %00 and
    // broken escapes. A + stays a plus here.
    const std::vector<Case> cases = {
        {"/.json", std::vector<std::string> {}},
        {"/a/b.json", std::vector<std::string> {"a", "b"}},
        {"/a/b/.json", std::vector<std::string> {"a", "b"}},
        {"/a%20b/c+d.json", std::vector<std::string> {"a b", "c+d"}},
        {"/a%2Fb.json", std::nullopt},
        {"/a%zz.json", std::nullopt},
        {"/a%00.json", std::nullopt},
        {"/a/b", std::nullopt},
        {"a.json", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(databaseKeys(c.path), c.keys) << c.path;

    // In the query a + is a space, unlike in the path. Of the two orderBy values the first is
    // kept, and the name is noted in `repeated` so that a caller can object.
    auto target = RequestTarget::parse("/x.json?orderBy=%22%24key%22&auth=a+b&orderBy=1");
    EXPECT_EQ(target.path, "/x.json");
    EXPECT_EQ(*target.parameter("orderBy"), "\"$key\"");
    EXPECT_EQ(*target.parameter("auth"), "a b");
    EXPECT_EQ(target.repeated, std::vector<std::string> {"orderBy"});
    EXPECT_FALSE(RequestTarget::parse("/x.json?a=%g1").valid);
}

TEST(ServerSettingsTest, FlagsSetEachSettingAndRefuseNonsense)
{
    // Values may follow as the next argument or after an equals sign, and --no-sync takes none.
    auto parsed = parseSettings({"--port", "9000", "--bind=0.0.0.0", "--data-dir", "/tmp/d", "--log-level", "debug",
        "--api-key", "k", "--threads", "2", "--no-sync"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.settings.port, 9000);
    EXPECT_EQ(parsed.settings.bindAddress, "0.0.0.0");
    EXPECT_EQ(parsed.settings.dataDir, "/tmp/d");
    EXPECT_EQ(parsed.settings.logLevel, LogLevel::Debug);
    EXPECT_EQ(parsed.settings.apiKey, "k");
    EXPECT_EQ(parsed.settings.threads, 2u);
    EXPECT_FALSE(parsed.settings.sync);

    auto defaults = parseSettings({});
    EXPECT_EQ(defaults.settings.port, 8765);
    EXPECT_EQ(defaults.settings.bindAddress, "127.0.0.1");

    // Besides bad values this covers a flag with its value missing, an argument that is no flag,
    // and a value that is present but empty. Both port cases print the same label on failure.
    for (std::vector<std::string> bad : std::vector<std::vector<std::string>> {
             {"--port", "-1"}, {"--port"}, {"--log-level", "loud"}, {"--threads", "0"}, {"stray"}, {"--api-key="}})
        EXPECT_NE(parseSettings(bad).error, "") << bad[0];
    EXPECT_TRUE(parseSettings({"--help"}).help);
}

} // namespace
} // namespace vexlo::server

// The requests that the web SDK's anonymous sign-in, a browser's preflights, the callable's web
// client and the command-line tools (pointed at the server as at an emulator) send, byte for
// byte, replayed against the server. Only the parts that vary per run are filled in: the port,
// the API key, tokens and the Content-Length that follows from them.
#include "ServerFixture.h"
#include "http/RequestAuthenticator.h"

#include <regex>

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Fills {NAME} placeholders and, when the request has a body, its Content-Length.
std::string replay(std::string head, const std::string& body, const Fields& fields)
{
    // Each name is searched as a regex with its braces escaped, and each value is used as a
    // replacement format, so a $ in a value would be read as a group reference and not as text.
    // Fields apply in order, and one whose placeholder does not occur changes nothing, which lets
    // one list serve several requests.
    for (auto& [name, value] : fields)
        head = std::regex_replace(head, std::regex("\\{" + name + "\\}"), value);
    // The body is filled before its length is taken: {TOKEN} is 7 bytes in the template but far
    // longer once a real ID token stands there, and the length must count the bytes that are sent.
    std::string filled = body;
    for (auto& [name, value] : fields)
        filled = std::regex_replace(filled, std::regex("\\{" + name + "\\}"), value);
    // rfind with position 0 tests for a prefix. A POST, PUT or PATCH without a body still states
    // "Content-Length: 0", while a GET or OPTIONS without one gets no such header.
    if (!filled.empty() || head.rfind("POST", 0) == 0 || head.rfind("PUT", 0) == 0 || head.rfind("PATCH", 0) == 0)
        head += "Content-Length: " + std::to_string(filled.size()) + "\r\n";
    // Each head ends with the line break of its last header, so this one makes the blank line that
    // closes the headers. A template that brought its own blank line would push Content-Length
    // into the body.
    return head + "\r\n" + filled;
}

// The web SDK's anonymous sign-in: accounts:signUp, then accounts:lookup with the new ID token
// (it reloads the user before handing it to the page).
const char* SDK_SIGN_UP = "POST /identitytoolkit.googleapis.com/v1/accounts:signUp?key={KEY} HTTP/1.1\r\n"
                          "Host: 127.0.0.1:{PORT}\r\n"
                          "Connection: keep-alive\r\n"
                          "X-Client-Version: Chrome/JsCore/10.7.1/FirebaseCore-web\r\n"
                          "Content-Type: application/json\r\n"
                          "X-Firebase-gmpid: 1:000000000000:web:0000000000000000\r\n"
                          "Accept: */*\r\n"
                          "Origin: http://localhost:5000\r\n"
                          "Sec-Fetch-Mode: cors\r\n"
                          "Referer: http://localhost:5000/\r\n"
                          "Accept-Encoding: gzip, deflate, br\r\n"
                          "Accept-Language: en-US,en;q=0.9\r\n";
// There is no placeholder here, so replay() sends the text as it stands and counts 26 bytes for
// it.
const char* SDK_SIGN_UP_BODY = R"({"returnSecureToken":true})";
const char* SDK_LOOKUP = "POST /identitytoolkit.googleapis.com/v1/accounts:lookup?key={KEY} HTTP/1.1\r\n"
                         "Host: 127.0.0.1:{PORT}\r\n"
                         "Connection: keep-alive\r\n"
                         "X-Client-Version: Chrome/JsCore/10.7.1/FirebaseCore-web\r\n"
                         "Content-Type: application/json\r\n"
                         "X-Firebase-gmpid: 1:000000000000:web:0000000000000000\r\n"
                         "Accept: */*\r\n"
                         "Origin: http://localhost:5000\r\n";
// Only the exact text {TOKEN} is replaced, so the outer braces of the JSON survive. The fields
// must hold a TOKEN by then, or the placeholder itself is sent.
const char* SDK_LOOKUP_BODY = R"({"idToken":"{TOKEN}"})";

// A browser's preflight before a cross-origin POST with a JSON body and the client's headers.
const char* PREFLIGHT = "OPTIONS {TARGET} HTTP/1.1\r\n"
                        "Host: 127.0.0.1:{PORT}\r\n"
                        "Connection: keep-alive\r\n"
                        "Accept: */*\r\n"
                        "Access-Control-Request-Method: POST\r\n"
                        "Access-Control-Request-Headers: {HEADERS}\r\n"
                        "Origin: http://localhost:5000\r\n"
                        "Sec-Fetch-Mode: cors\r\n"
                        "Referer: http://localhost:5000/\r\n";

// The command-line tools against an emulator: the credential is the header, "owner" in emulator
// mode, an ID token otherwise; the database name rides along as ?ns=.
const char* CLI_REQUEST = "{METHOD} /{PATH}.json?ns=vexlo-local HTTP/1.1\r\n"
                          "Host: 127.0.0.1:{PORT}\r\n"
                          "User-Agent: FirebaseCLI/13.0.2\r\n"
                          "X-Client-Version: FirebaseCLI/13.0.2\r\n"
                          "Authorization: Bearer {TOKEN}\r\n"
                          "Content-Type: application/json\r\n"
                          "Accept: application/json\r\n"
                          "Connection: close\r\n";

// Tells whether each name in the comma-separated `requested` occurs in the response's allow list.
// Only the response is lower-cased, so `requested` must already be in lower case and without
// spaces after the commas. An empty list is allowed.
bool allowsHeaders(const HttpResult& result, const std::string& requested)
{
    std::string allowed = result.header("access-control-allow-headers");
    // Header names are case-insensitive, so the server may spell them as it likes. The cast is
    // needed because tolower is undefined for a negative char.
    for (char& c : allowed)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    size_t start = 0;
    while (start < requested.size()) {
        // For "content-type,x-client-version" the first comma is at 12, so the name is
        // "content-type" and start becomes 13. The next search finds no comma, the rest is taken
        // as the last name, and start becomes the size, 29, which ends the loop.
        size_t end = requested.find(',', start);
        std::string name = requested.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (allowed.find(name) == std::string::npos)
            return false;
        start = end == std::string::npos ? requested.size() : end + 1;
    }
    return true;
}

TEST(RecordedClientsTest, WebSdkSignsInAnonymouslyAndReloadsTheUser)
{
    InProcessServer server;
    Fields fields = {{"PORT", std::to_string(server.port())}, {"KEY", ServerSettings::DEFAULT_API_KEY}};
    auto signedUp = rawHttpRequest(server.port(), replay(SDK_SIGN_UP, SDK_SIGN_UP_BODY, fields));
    ASSERT_EQ(signedUp.status, 200) << signedUp.body;
    std::string uid = signedUp.json()["localId"];
    // The token exists only after the sign-up, so it joins the list here, before the lookup that
    // needs it. The failure cases below reuse the list unharmed, since their bodies have no
    // {TOKEN}.
    fields.emplace_back("TOKEN", signedUp.json()["idToken"].get<std::string>());

    auto looked = rawHttpRequest(server.port(), replay(SDK_LOOKUP, SDK_LOOKUP_BODY, fields));
    ASSERT_EQ(looked.status, 200) << looked.body;
    // The request carries a foreign Origin, and without this header a browser would keep the
    // answer from the page even though the status is 200.
    EXPECT_EQ(looked.header("access-control-allow-origin"), "*");
    auto users = looked.json()["users"];
    ASSERT_EQ(users.size(), 1u) << looked.body;
    EXPECT_EQ(users[0]["localId"], uid);
    EXPECT_TRUE(users[0]["createdAt"].is_string());
    EXPECT_TRUE(users[0]["lastLoginAt"].is_string());

    // The head is a template that still goes through replay(). The status is expected twice, as
    // the HTTP status and as the code inside the error body, and so is the message.
    struct Failure {
        const char* name;
        std::string head;
        std::string body;
        int status;
        const char* message;
    };
    // A token that is present but does not verify and a token that is absent must give different
    // messages. The last case has an empty body, so replay() sends it with a length of 0.
    const std::vector<Failure> failures = {
        {"forged token", SDK_LOOKUP, R"({"idToken":"a.b.c"})", 400, "INVALID_ID_TOKEN"},
        {"no token", SDK_LOOKUP, "{}", 400, "MISSING_ID_TOKEN"},
        {"an address the server does not offer",
            "POST /identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key={KEY} HTTP/1.1\r\nHost: h\r\n"
            "Content-Type: application/json\r\n",
            "{}", 404, "NOT_FOUND"},
        {"an unknown refresh address", "POST /securetoken.googleapis.com/v2/token HTTP/1.1\r\nHost: h\r\n", "", 404,
            "NOT_FOUND"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        auto result = rawHttpRequest(server.port(), replay(f.head, f.body, fields));
        EXPECT_EQ(result.status, f.status) << result.body;
        auto error = result.json()["error"];
        // This is fatal because looking up a key in a JSON string or number throws, which would
        // hide the body that explains the failure. It ends the whole test, so later cases do not
        // run.
        ASSERT_TRUE(error.is_object()) << result.body;
        EXPECT_EQ(error["code"], f.status);
        EXPECT_EQ(error["message"], f.message);
        EXPECT_EQ(error["errors"][0]["message"], f.message);
    }
}

TEST(RecordedClientsTest, BrowsersMayPostToSignUpRefreshAndTheFunction)
{
    InProcessServer server;
    const std::string key = std::string("?key=") + ServerSettings::DEFAULT_API_KEY;
    // The headers text is used twice, as the preflight's Access-Control-Request-Headers and as the
    // list given to allowsHeaders(), hence lower case and no spaces.
    struct Case {
        const char* name;
        std::string target;
        std::string headers;
    };
    const std::vector<Case> cases = {
        {"sign-up", "/identitytoolkit.googleapis.com/v1/accounts:signUp" + key,
            "content-type,x-client-version,x-firebase-gmpid"},
        {"lookup", "/identitytoolkit.googleapis.com/v1/accounts:lookup" + key,
            "content-type,x-client-version,x-firebase-gmpid"},
        {"token refresh", "/securetoken.googleapis.com/v1/token" + key, "content-type,x-client-version"},
        {"the callable", "/functions/date", "authorization,content-type,x-firebase-appcheck"},
        {"the database", "/users/x.json", "authorization,content-type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // OPTIONS with an empty body gets no Content-Length from replay(). No credential is sent
        // either, as a browser sends none with a preflight, so even the database path has to
        // answer without one.
        auto result = rawHttpRequest(server.port(),
            replay(PREFLIGHT, "",
                {{"TARGET", c.target}, {"PORT", std::to_string(server.port())}, {"HEADERS", c.headers}}));
        // A browser accepts any 2xx status for a preflight, so the test does not insist on one of
        // the two.
        EXPECT_TRUE(result.status == 200 || result.status == 204) << result.status << " " << result.body;
        EXPECT_EQ(result.header("access-control-allow-origin"), "*");
        EXPECT_NE(result.header("access-control-allow-methods").find("POST"), std::string::npos);
        // The names must be listed one by one: a bare "*" would fail here, and browsers do not let
        // it cover Authorization.
        EXPECT_TRUE(allowsHeaders(result, c.headers)) << result.header("access-control-allow-headers");
    }
}

TEST(RecordedClientsTest, CommandLineToolsUseTheBearerHeader)
{
    InProcessServer::Options options;
    options.acceptEmulatorOwner = true;
    InProcessServer server(options);
    TestUser user = server.signUp();
    const std::string record = R"({"installDate":"2026/12/23","updatedAt":"2026/12/23"})";
    Fields base = {{"PORT", std::to_string(server.port())}};
    // The shared fields are copied for each call. Were the method, path and token added to `base`
    // itself, the first call's values would fill the placeholders in all later calls. An empty
    // path gives "/.json", the root.
    auto send
        = [&](const std::string& method, const std::string& path, const std::string& token, const std::string& body) {
              Fields fields = base;
              fields.insert(fields.end(), {{"METHOD", method}, {"PATH", path}, {"TOKEN", token}});
              return rawHttpRequest(server.port(), replay(CLI_REQUEST, body, fields));
          };

    // A player's ID token in the header is that player, as ?auth= would be.
    auto own = send("PUT", "users/" + user.uid, user.idToken, record);
    EXPECT_EQ(own.status, 200) << own.body;
    auto other = send("PUT", "users/someoneElse", user.idToken, record);
    // Both refusals here are 401 and only the body tells them apart: this token is valid but its
    // player may not write there, while the next one, spoiled by an added character, identifies
    // nobody.
    EXPECT_EQ(other.status, 401);
    EXPECT_EQ(other.json(), nlohmann::json({{"error", "Permission denied"}}));
    auto forged = send("GET", "users/" + user.uid, user.idToken + "x", "");
    EXPECT_EQ(forged.status, 401);
    EXPECT_EQ(forged.json(), nlohmann::json({{"error", RequestAuthenticator::BAD_TOKEN_TEXT}}));

    // "owner" is the operator here, since the option is on and the request comes from loopback.
    auto all = send("GET", "", "owner", "");
    EXPECT_EQ(all.status, 200) << all.body;
    EXPECT_EQ(all.json()["users"][user.uid], nlohmann::json::parse(record));
    // database:remove sends an update of null.
    auto removed = send("PATCH", "users/" + user.uid, "owner", "null");
    // The body "null" is an update without any children, which here has to remove the record; the
    // read that follows proves it by answering JSON null.
    EXPECT_EQ(removed.status, 200) << removed.body;
    EXPECT_EQ(removed.body, "null");
    EXPECT_TRUE(send("GET", "users/" + user.uid, "owner", "").json().is_null());
}

TEST(RecordedClientsTest, OwnerIsNobodyUnlessTheServerIsToldSo)
{
    InProcessServer server; // the option is off by default
    // PORT only fills the Host header, while the connection itself goes to server.port(). With the
    // option off, "owner" is an ordinary token that fails to verify, so the text is the one a
    // forged token gets.
    auto result = rawHttpRequest(
        server.port(), replay(CLI_REQUEST, "", {{"METHOD", "GET"}, {"PATH", ""}, {"PORT", "1"}, {"TOKEN", "owner"}}));
    EXPECT_EQ(result.status, 401);
    EXPECT_EQ(result.json(), nlohmann::json({{"error", RequestAuthenticator::BAD_TOKEN_TEXT}}));
}

TEST(RecordedClientsTest, OwnerCountsOnlyFromThisMachine)
{
    // The authenticator is called directly, without a server, because the caller's address is then
    // a plain argument; a test client on this machine could not connect from the foreign ones.
    ManualClock clock(1'800'000'000'000);
    TokenVerifier verifier("vexlo-local");
    RequestAuthenticator authenticator(verifier, "an-admin-secret-of-some-length", clock);
    authenticator.setAcceptEmulatorOwner(true);
    struct Case {
        const char* address;
        bool isOperator;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},
        {"127.8.9.10", true},
        {"::1", true},
        {"::ffff:127.0.0.1", true},
        {"10.0.0.7", false},
        {"192.168.1.20", false},
        {"::ffff:10.0.0.7", false},
        {"fe80::1", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto result = authenticator.authenticateRequest(nullptr, "Bearer owner", c.address);
        // get_if gives null when the result holds the error text instead of an identity, and the
        // && below then stops before the dereference. A foreign address may thus be refused or be
        // let in as a non-operator.
        auto* identity = std::get_if<std::shared_ptr<const RequestIdentity>>(&result);
        EXPECT_EQ(identity && (*identity)->auth.isOperator(), c.isOperator);
    }
    // Even from loopback only the Bearer scheme can name the owner; another scheme must yield the
    // error string.
    auto basic = authenticator.authenticateRequest(nullptr, "Basic b3duZXI6", "127.0.0.1");
    EXPECT_TRUE(std::holds_alternative<std::string>(basic));
}

} // namespace
} // namespace vexlo::server::test

// Sign-up, refresh and the tokens they hand out, as a client sees them over HTTP.
#include "ServerFixture.h"
#include "auth/AuthService.h"
#include "auth/Base64Url.h"
#include "auth/SigningKey.h"
#include "auth/TokenIssuer.h"
#include "auth/TokenVerifier.h"
#include "http/RequestAuthenticator.h"

#include <array>

#include <gtest/gtest.h>
#include <signal.h>

namespace vexlo::server::test {
namespace {

// Drives the sign-up and refresh endpoints over HTTP and checks both their JSON and the tokens
// inside it. Most tests use an in-process server whose clock they can move forward; the restart
// test runs the server as a process of its own, twice on one data folder. A sign-up yields an ID
// token, which opens database requests, and a refresh token, which is traded for new ID tokens.
// payloadOf() and authErrorMessage() pick out the parts that the tests compare.
const std::string KEY = ServerSettings::DEFAULT_API_KEY;
const std::string SIGN_UP = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=";
const std::string REFRESH = "/securetoken.googleapis.com/v1/token?key=";

// Takes the text between the two dots of header.payload.signature: for "ab.cd.ef" a is 2 and b is
// 5, which gives "cd". The signature is not checked, so this shows what a token claims, not that
// it is genuine. The token must be well formed, because the decoded result is used without a
// check.
nlohmann::json payloadOf(const std::string& token)
{
    size_t a = token.find('.');
    size_t b = token.find('.', a + 1);
    return nlohmann::json::parse(*base64UrlDecode(token.substr(a + 1, b - a - 1)));
}

// An answer without an error gives "", so a request that unexpectedly succeeded does not match an
// expected code. It is meant for the auth endpoints, where error is an object; the database
// answers with a plain string there, on which value() would throw.
std::string authErrorMessage(const HttpResult& result)
{
    auto json = result.json();
    return json.contains("error") ? json["error"].value("message", "") : "";
}

class AuthApiTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture per test, so accounts and clock changes do not carry over
    // from one test to the next.
    InProcessServer server;
};

TEST_F(AuthApiTest, SignUpAnswersTheAuthApiShapeWithAVerifiableToken)
{
    auto result = httpRequest(server.port(), "POST", SIGN_UP + KEY, R"({"returnSecureToken":true})");
    ASSERT_EQ(result.status, 200) << result.body;
    auto json = result.json();
    EXPECT_EQ(json["email"], "");
    // The lifetime is text in the answer but a number in the token, where it is the difference
    // between exp and iat.
    EXPECT_EQ(json["expiresIn"], "3600");
    ASSERT_TRUE(json["localId"].is_string());
    ASSERT_TRUE(json["refreshToken"].is_string());

    std::string token = json["idToken"];
    auto claims = payloadOf(token);
    EXPECT_EQ(claims["sub"], json["localId"]);
    EXPECT_EQ(claims["user_id"], json["localId"]);
    EXPECT_EQ(claims["aud"], "vexlo-local");
    EXPECT_EQ(claims["iss"], "https://securetoken.google.com/vexlo-local");
    EXPECT_EQ(claims["exp"].get<int64_t>() - claims["iat"].get<int64_t>(), 3600);
    EXPECT_EQ(claims["firebase"]["sign_in_provider"], "anonymous");

    // The published key set verifies it, exactly as a Firebase key set would.
    auto keys = httpRequest(server.port(), "GET", ServerApp::KEY_SET_PATH);
    ASSERT_EQ(keys.status, 200);
    // This verifier knows nothing but the project id and the published keys, so a pass shows that
    // a client can check tokens without access to the server's files.
    TokenVerifier verifier("vexlo-local");
    ASSERT_TRUE(verifier.addKeySet(keys.json()));
    // Token times come from the server's clock, which tests can move, so the check uses the same
    // clock rather than the system's.
    auto verified = verifier.verify(token, server.clock().nowSeconds());
    // This has to stop the test on failure: std::get on the next line throws if the variant holds
    // something else.
    ASSERT_TRUE(std::holds_alternative<VerifiedToken>(verified));
    EXPECT_EQ(std::get<VerifiedToken>(verified).uid, json["localId"]);
}

TEST_F(AuthApiTest, RefreshKeepsTheUserAndAnswersInSnakeCase)
{
    TestUser user = server.signUp();
    // The clock counts milliseconds and the claims count seconds: 600'000 here is the 600 by which
    // iat has to grow below.
    server.clock().advance(600'000);
    auto result = httpRequest(server.port(), "POST", REFRESH + KEY,
        "grant_type=refresh_token&refresh_token=" + urlEncode(user.refreshToken),
        {{"Content-Type", "application/x-www-form-urlencoded"}});
    ASSERT_EQ(result.status, 200) << result.body;
    auto json = result.json();
    EXPECT_EQ(json["user_id"], user.uid);
    EXPECT_EQ(json["token_type"], "Bearer");
    EXPECT_EQ(json["expires_in"], "3600");
    // The refresh token comes back unchanged, so a client may go on using the one it has stored.
    EXPECT_EQ(json["refresh_token"], user.refreshToken);
    EXPECT_EQ(json["project_id"], "vexlo-local");
    auto before = payloadOf(user.idToken);
    auto after = payloadOf(json["id_token"]);
    EXPECT_EQ(after["iat"].get<int64_t>(), before["iat"].get<int64_t>() + 600);
    // auth_time stays at the sign-up while iat moves: a refresh renews the token, not the login.
    EXPECT_EQ(after["auth_time"], before["auth_time"]);
}

TEST_F(AuthApiTest, RefreshTakesAJsonBodyInEitherSpelling)
{
    TestUser user = server.signUp();
    // The snake_case and camelCase spellings have to lead to the same user.
    for (std::string const& body : {
             nlohmann::json {{"grant_type", "refresh_token"}, {"refresh_token", user.refreshToken}}.dump(),
             nlohmann::json {{"grantType", "refresh_token"}, {"refreshToken", user.refreshToken}}.dump(),
         }) {
        auto result = httpRequest(server.port(), "POST", REFRESH + KEY, body, {{"Content-Type", "application/json"}});
        ASSERT_EQ(result.status, 200) << body << " -> " << result.body;
        EXPECT_EQ(result.json()["user_id"], user.uid);
    }
    // The body lacks a refresh token too, so this also fixes the order of the checks: the unknown
    // field is reported first.
    auto unknown = httpRequest(server.port(), "POST", REFRESH + KEY, R"({"grantType":"refresh_token","colour":"red"})",
        {{"Content-Type", "application/json"}});
    EXPECT_EQ(unknown.status, 400);
    EXPECT_NE(unknown.json()["error"]["message"].get<std::string>().find("Unknown name \"colour\""), std::string::npos)
        << unknown.body;
}

TEST_F(AuthApiTest, AccountsSurviveARestart)
{
    // The same data folder opened again must still know the refresh token.
    TempDir dir;
    // Declared outside the loop because the second round uses the tokens that the first one
    // obtained.
    TestUser user;
    std::string admin;
    for (int round = 0; round < 2; ++round) {
        // Port 0 lets the system pick a free port, so it can differ between the rounds and is read
        // from the process.
        ServerProcess process({"--port", "0", "--data-dir", (dir.path() / "data").string(), "--rules", VEXLO_RULES_FILE,
            "--log-level", "error"});
        ASSERT_TRUE(process.ready()) << process.errors();
        if (round == 0) {
            auto result = httpRequest(process.port(), "POST", SIGN_UP + KEY, "{}");
            ASSERT_EQ(result.status, 200);
            user = {result.json()["localId"], result.json()["idToken"], result.json()["refreshToken"]};
        } else {
            // The second round proves two things separately: the refresh token needs the stored
            // accounts, and the write below needs the same signing key as before.
            auto result = httpRequest(process.port(), "POST", REFRESH + KEY,
                "grant_type=refresh_token&refresh_token=" + urlEncode(user.refreshToken),
                {{"Content-Type", "application/x-www-form-urlencoded"}});
            EXPECT_EQ(result.status, 200) << result.body;
            EXPECT_EQ(result.json()["user_id"], user.uid);
            // The old ID token is still good: the signing key was kept too.
            auto write = httpRequest(process.port(), "PUT", "/users/" + user.uid + ".json?auth=" + user.idToken,
                R"({"installDate":"d","updatedAt":"u"})");
            EXPECT_EQ(write.status, 200) << write.body;
        }
        // The first process must have ended before the next one opens the data folder. An exit
        // code of 0 means that SIGTERM led to an orderly stop.
        EXPECT_EQ(process.stop(SIGTERM), 0);
    }
    // Looked at after both rounds, so a restart that rewrote the file with wider rights would show
    // as well. The mask keeps the permission bits alone, and the result must be 0600.
    auto mode = std::filesystem::status(dir.path() / "data" / "signing-key.pem").permissions();
    EXPECT_EQ(
        mode & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    mode = std::filesystem::status(dir.path() / "data" / "admin-secret").permissions();
    EXPECT_EQ(
        mode & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(AuthApiTest, ErrorsUseTheAuthApiShapeAndCodes)
{
    TestUser user = server.signUp();
    struct Case {
        const char* name;
        std::string target;
        std::string body;
        std::string contentType;
        const char* message;
    };
    const std::string form = "application/x-www-form-urlencoded";
    // The refresh cases with a wrong key or grant type carry a refresh token that really exists,
    // so the refusal has to come from the field the case is about.
    const std::vector<Case> cases = {
        {"wrong key on sign-up", SIGN_UP + "nope", "{}", "application/json", AuthService::BAD_API_KEY_TEXT},
        {"no key on sign-up", "/identitytoolkit.googleapis.com/v1/accounts:signUp", "{}", "application/json",
            AuthService::BAD_API_KEY_TEXT},
        {"password sign-up", SIGN_UP + KEY, R"({"email":"a@b.c","password":"x"})", "application/json",
            "OPERATION_NOT_ALLOWED"},
        {"wrong key on refresh", REFRESH + "nope", "grant_type=refresh_token&refresh_token=" + user.refreshToken, form,
            AuthService::BAD_API_KEY_TEXT},
        {"unknown refresh token", REFRESH + KEY, "grant_type=refresh_token&refresh_token=abc", form,
            "INVALID_REFRESH_TOKEN"},
        {"missing refresh token", REFRESH + KEY, "grant_type=refresh_token", form, "MISSING_REFRESH_TOKEN"},
        {"wrong grant type", REFRESH + KEY, "grant_type=password&refresh_token=" + user.refreshToken, form,
            "INVALID_GRANT_TYPE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = httpRequest(server.port(), "POST", c.target, c.body, {{"Content-Type", c.contentType}});
        EXPECT_EQ(result.status, 400);
        auto json = result.json();
        EXPECT_EQ(authErrorMessage(result), c.message) << result.body;
        EXPECT_EQ(json["error"]["code"], 400);
        // The message stands in the answer twice, at the top and in the errors list, and both have
        // to agree.
        EXPECT_EQ(json["error"]["errors"][0]["message"], c.message);
    }
    // Only the start is compared, as the rest of the message names the field. The missing refresh
    // token is again not what gets reported.
    auto unknownField = httpRequest(
        server.port(), "POST", REFRESH + KEY, "grant_type=refresh_token&colour=red", {{"Content-Type", form}});
    EXPECT_EQ(authErrorMessage(unknownField).rfind("Invalid JSON payload received. Unknown name", 0), 0u);
}

TEST_F(AuthApiTest, DatabaseRefusesBadExpiredAndForgedTokens)
{
    TestUser user = server.signUp();
    const std::string own = "/users/" + user.uid + ".json";
    const std::string entry = R"({"installDate":"d","updatedAt":"u"})";
    // Shows first that the untouched token opens this path, so the refusals below come from the
    // changes made to it.
    ASSERT_EQ(server.request("PUT", own, entry, user.idToken).status, 200);

    // Splits a token into header, payload and signature, so that the forgeries can mix real parts
    // with false ones.
    auto parts = [](const std::string& token) {
        size_t a = token.find('.');
        size_t b = token.find('.', a + 1);
        return std::array<std::string, 3> {token.substr(0, a), token.substr(a + 1, b - a - 1), token.substr(b + 1)};
    };
    auto p = parts(user.idToken);
    auto claims = payloadOf(user.idToken);
    claims["sub"] = claims["user_id"] = "someoneElse";
    // The payload names another user while the signature still belongs to the old one, so a server
    // that read the claims without verifying would be fooled.
    std::string tamperedPayload = p[0] + "." + base64UrlEncode(claims.dump()) + "." + p[2];
    // The header declares that there is no signature, and the token ends in the second dot with an
    // empty third part.
    std::string algNone = base64UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + p[1] + ".";
    // A key of our own, passed off under the server's key id.
    SigningKey otherKey = SigningKey::generate();
    // An RS256 signature covers exactly this text, the encoded header and payload with the dot
    // between them. Reusing p[0] keeps the server's key id, so the verifier finds a key and has to
    // refuse on the signature itself.
    std::string input = p[0] + "." + p[1];
    std::string foreignSignature = input + "." + base64UrlEncode(otherKey.signRs256(input));

    struct Case {
        const char* name;
        std::string token;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"garbage", "not-a-token", RequestAuthenticator::BAD_TOKEN_TEXT},
        {"tampered payload", tamperedPayload, RequestAuthenticator::BAD_TOKEN_TEXT},
        {"alg none", algNone, RequestAuthenticator::BAD_TOKEN_TEXT},
        {"signed by another key", foreignSignature, RequestAuthenticator::BAD_TOKEN_TEXT},
        {"admin secret with a typo", server.admin() + "x", RequestAuthenticator::BAD_TOKEN_TEXT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the user's own entry, which exists, so a refused read cannot be put down to
        // missing rights or data.
        auto result = server.request("GET", own, "", c.token);
        EXPECT_EQ(result.status, 401);
        EXPECT_EQ(result.json(), nlohmann::json({{"error", c.error}}));
    }

    // One hour in milliseconds is the full lifetime of the token, and the extra ten seconds take
    // the clock past it.
    server.clock().advance(3600'000 + 10'000);
    auto expired = server.request("GET", own, "", user.idToken);
    EXPECT_EQ(expired.status, 401);
    // An expired token has its own text, apart from that of a bad one, so a client can tell when a
    // refresh will help.
    EXPECT_EQ(expired.json(), nlohmann::json({{"error", RequestAuthenticator::EXPIRED_TOKEN_TEXT}}));
}

} // namespace
} // namespace vexlo::server::test

/*
 * Drives AuthClient through sign-up, repeat sign-in, token refresh and account storage over
 * loopback HTTP. Tests about identity and token ages talk to an in-process server, while tests
 * about exact requests, concurrency or broken connections use a replay server with canned answers.
 * The fixture owns the loop, HTTP client, steady clock and data folder that a client is built on.
 * Requests are asynchronous, so the helpers start one and then step the loop until its callback
 * has delivered. A second client on the same folder stands for the next launch, since the account
 * file is what the two share.
 */
#include "net/AuthClient.h"

#include "AuthTestSupport.h"
#include "ReplayServer.h"
#include "ServerFixture.h"

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

using vexlo::EventLoop;
using vexlo::VirtualClock;
using vexlo::net::AccountFile;
using vexlo::net::AuthClient;
using vexlo::net::BackendMode;
using vexlo::net::BackendSettings;
using vexlo::net::HttpClient;
using vexlo::net::SignInResult;
using vexlo::net::test::loopbackSettings;
using vexlo::net::test::ManualSteadyClock;
using vexlo::net::test::ReplayResponse;
using vexlo::net::test::ReplayServer;
using vexlo::net::test::runUntil;
using vexlo::net::test::unusedPort;
using vexlo::server::test::InProcessServer;
using vexlo::server::test::TempDir;

namespace {

// Reads the whole file through its stream buffer. A file that can't be opened gives an empty
// string, so a comparison with expected text fails rather than throws.
std::string readText(std::filesystem::path const& file)
{
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class AuthClientTest : public ::testing::Test {
protected:
    // The client is returned by pointer so that a test can destroy it midway with reset(). It
    // works on the fixture's loop and http, and its clock callback reads steady at the time of
    // each call, so a later steady.advance() ages tokens it already holds.
    std::unique_ptr<AuthClient> makeClient(BackendSettings const& settings, std::filesystem::path const& dir)
    {
        return std::make_unique<AuthClient>(loop, http, settings, dir, [this] { return steady.now(); });
    }
    std::unique_ptr<AuthClient> makeClient(InProcessServer& server, std::filesystem::path const& dir)
    {
        return makeClient(loopbackSettings(server.port()), dir);
    }

    // Turns the asynchronous sign-in into a plain call. The first expectation holds the client to
    // answering from the loop, never from inside signInAnonymously. If nothing arrives in time,
    // the test is marked failed and a not-ok result with "no answer" is returned, so the caller
    // can go on without reading an empty optional.
    SignInResult signIn(AuthClient& client)
    {
        std::optional<SignInResult> result;
        client.signInAnonymously([&](SignInResult const& r) { result = r; });
        EXPECT_FALSE(result) << "the callback ran inside the call";
        EXPECT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
        return result.value_or(SignInResult {false, {}, "no answer"});
    }

    // Works like signIn, but for tokens. The client reports failure as an empty string, so silence
    // is returned as "no answer" to keep the two apart.
    std::string token(AuthClient& client, bool force)
    {
        std::optional<std::string> result;
        client.getIdToken(force, [&](std::string const& t) { result = t; });
        EXPECT_FALSE(result) << "the callback ran inside the call";
        EXPECT_TRUE(runUntil(loop, [&] { return result.has_value(); }));
        return result.value_or("no answer");
    }

    // The order of these members matters: loop is built on clock and http on loop, and destruction
    // runs the other way round.
    VirtualClock clock {1'800'000'000'000};
    EventLoop loop {clock};
    HttpClient http {loop};
    // Token ages come from this clock and not from the loop's, so stepping the loop for a request
    // doesn't bring a token nearer to its refresh.
    ManualSteadyClock steady;
    TempDir data;
};

TEST_F(AuthClientTest, ThePlayerKeepsHisIdAcrossLaunchesAndANewFolderGetsANewOne)
{
    InProcessServer server;
    auto first = makeClient(server, data.path());
    SignInResult const signedUp = signIn(*first);
    ASSERT_TRUE(signedUp.ok) << signedUp.error;
    EXPECT_FALSE(signedUp.uid.empty());
    EXPECT_EQ(first->uid(), signedUp.uid);
    // With the first client gone, the second can learn the uid only from what was left in the data
    // folder.
    first.reset();

    struct stat info { };
    ASSERT_EQ(::stat((data.path() / AccountFile::FILE_NAME).c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains must be read and write for the
    // owner alone, because the file holds a refresh token.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto nextLaunch = makeClient(server, data.path());
    SignInResult const again = signIn(*nextLaunch);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.uid, signedUp.uid);
    EXPECT_FALSE(token(*nextLaunch, false).empty());

    // The server is the same and only the folder is new, so a different uid shows that identity
    // follows the account file.
    TempDir otherInstall;
    auto other = makeClient(server, otherInstall.path());
    SignInResult const fresh = signIn(*other);
    ASSERT_TRUE(fresh.ok);
    EXPECT_NE(fresh.uid, signedUp.uid);
}

TEST_F(AuthClientTest, AnAccountTheServerNoLongerKnowsIsReplacedByANewOne)
{
    InProcessServer server;
    BackendSettings const settings = loopbackSettings(server.port());
    // Plants an account under the key the client will look up, with a refresh token this server
    // never issued. The client has to try it, be refused, and then sign up afresh within the same
    // signIn call.
    AccountFile(data.path()).save(settings.accountKey(), {"someone-deleted", "refresh-token-nobody-issued"});

    auto client = makeClient(settings, data.path());
    SignInResult const result = signIn(*client);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_NE(result.uid, "someone-deleted");
    // The replacement must also reach the file, or the next launch would present the dead account
    // again.
    auto const kept = AccountFile(data.path()).load(settings.accountKey());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->uid, result.uid);
}

TEST_F(AuthClientTest, AGarbledAccountFileIsKeptAsideAndANewAccountMade)
{
    InProcessServer server;
    // This parses as JSON, but the entry for "x" is a number and not an account, so the damage
    // lies in the shape and not in the syntax.
    std::string const garbage = "{\"accounts\": {\"x\": 5}}";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // client is made.
    std::ofstream(data.path() / AccountFile::FILE_NAME) << garbage;

    auto client = makeClient(server, data.path());
    SignInResult const result = signIn(*client);
    ASSERT_TRUE(result.ok) << result.error;
    // The damaged file must survive unchanged under the new name, while the normal name gets the
    // new account.
    EXPECT_EQ(readText(data.path() / "backend-account.json.damaged-1"), garbage);
    EXPECT_TRUE(AccountFile(data.path()).load(loopbackSettings(server.port()).accountKey()));
}

TEST_F(AuthClientTest, AForcedRefreshGivesANewTokenAndAnUnforcedOneReusesIt)
{
    InProcessServer server;
    auto client = makeClient(server, data.path());
    ASSERT_TRUE(signIn(*client).ok);
    std::string const first = token(*client, false);
    ASSERT_FALSE(first.empty());
    // The server issues by its own clock; a second later the token differs.
    server.clock().advance(1000);
    // The server would issue a different token by now, so an equal one shows that it came from the
    // client's memory.
    EXPECT_EQ(token(*client, false), first);
    std::string const forced = token(*client, true);
    EXPECT_FALSE(forced.empty());
    EXPECT_NE(forced, first);
    // The forced token has to replace the remembered one, not just be handed to the caller who
    // forced it.
    EXPECT_EQ(token(*client, false), forced);
}

TEST_F(AuthClientTest, TokensAreRefreshedOnceLessThanTheMarginIsLeft)
{
    // The margin is min(5 min, a quarter of the lifetime), on the steady clock.
    struct AgeCase {
        std::int64_t lifetimeSeconds;
        double ageSeconds;
        bool refreshed;
    };
    // The cases sit one second either side of each limit. For 3600 s a quarter is 900 s, so the
    // 300 s cap applies and the refresh is due at 3300 s. For 400 s the margin is 100 s and the
    // limit 300 s; for 40 s it is 10 s and 30 s.
    std::vector<AgeCase> const cases = {
        {3600, 3299, false},
        {3600, 3301, true},
        {400, 299, false}, // a quarter of 400 s is under 5 min
        {400, 301, true},
        {40, 29, false},
        {40, 31, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lifetimeSeconds << " s token, " << c.ageSeconds << " s old");
        InProcessServer::Options options;
        options.tokenLifetimeSeconds = c.lifetimeSeconds;
        InProcessServer server(options);
        // A folder per case makes each one start with a sign-up, so no account carries over from a
        // server with another lifetime.
        TempDir dir;
        auto client = makeClient(server, dir.path());
        ASSERT_TRUE(signIn(*client).ok);
        std::string const first = token(*client, false);
        // Moves the server's clock so that a refreshed token would read differently; without this
        // a refresh could go unnoticed below.
        server.clock().advance(1000);
        // The table is in seconds and the steady clock in milliseconds, so 299 becomes 299000.
        steady.advance(c.ageSeconds * 1000);
        std::string const later = token(*client, false);
        EXPECT_FALSE(later.empty());
        EXPECT_EQ(later != first, c.refreshed);
    }
}

TEST_F(AuthClientTest, ConcurrentCallersShareOneRefreshAndARotatedTokenIsKept)
{
    // The answers are listed in the order the client asks: first the sign-up, then the refresh.
    // The two endpoints spell their fields differently, idToken and expiresIn against id_token and
    // expires_in, and both carry the lifetime as a string.
    ReplayServer replay({
        ReplayResponse::json(
            200, R"({"idToken":"id-1","email":"","refreshToken":"refresh-1","expiresIn":"3600","localId":"uid-7"})"),
        ReplayResponse::json(200,
            R"({"id_token":"id-2","refresh_token":"refresh-2","expires_in":"3600","token_type":"Bearer",)"
            R"("user_id":"uid-7","project_id":"1"})"),
    });
    BackendSettings const settings = loopbackSettings(replay.port());
    auto client = makeClient(settings, data.path());
    ASSERT_TRUE(signIn(*client).ok);

    std::vector<std::string> tokens;
    // The loop isn't stepped between these calls, so the second and third arrive while the first
    // refresh is still pending and must join it.
    for (int i = 0; i < 3; ++i)
        client->getIdToken(true, [&](std::string const& t) { tokens.push_back(t); });
    ASSERT_TRUE(runUntil(loop, [&] { return tokens.size() == 3; }));
    EXPECT_EQ(tokens, (std::vector<std::string> {"id-2", "id-2", "id-2"}));
    // One sign-up and one refresh. A refresh per caller would have made four.
    ASSERT_EQ(replay.requestCount(), 2u);

    auto const requests = replay.requests();
    EXPECT_EQ(requests[0].target,
        "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=" + std::string(BackendSettings::DEFAULT_API_KEY));
    EXPECT_EQ(requests[1].header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].body, "grant_type=refresh_token&refresh_token=refresh-1");
    // The refresh answer changed refresh-1 to refresh-2. The file must follow, because the next
    // launch signs in with what is stored there.
    EXPECT_EQ(AccountFile(data.path()).load(settings.accountKey())->refreshToken, "refresh-2");
}

TEST_F(AuthClientTest, ATokenAskedForDuringSignInComesWithTheSignIn)
{
    ReplayServer replay({ReplayResponse::json(
        200, R"({"idToken":"id-1","email":"","refreshToken":"refresh-1","expiresIn":"3600","localId":"uid-7"})")});
    auto client = makeClient(loopbackSettings(replay.port()), data.path());
    std::optional<SignInResult> signedIn;
    std::optional<std::string> early;
    client->signInAnonymously([&](SignInResult const& r) { signedIn = r; });
    // Asked before the loop has run, so there is no token yet. The request has to wait for the
    // sign-in and take its id-1, without a request of its own.
    client->getIdToken(false, [&](std::string const& t) { early = t; });
    ASSERT_TRUE(runUntil(loop, [&] { return signedIn && early; }));
    EXPECT_EQ(*early, "id-1");
    EXPECT_EQ(replay.requestCount(), 1u);
}

TEST_F(AuthClientTest, AuthErrorsAreReadByTheirLeadingCode)
{
    struct CodeCase {
        char const* body;
        char const* code;
        // True when the code means the stored account can't be used again. Throttling and a bad
        // API key say nothing about the account, so they must not count.
        bool gone;
    };
    // The code is the leading part of error.message, ending at a space or colon: "USER_DISABLED:by
    // an administrator" gives USER_DISABLED, and "API key not valid." gives just API. A body whose
    // error is a plain string, or that isn't JSON, gives an empty code, which must not count as a
    // lost account.
    std::vector<CodeCase> const cases = {
        {R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN","errors":[]}})", "INVALID_REFRESH_TOKEN", true},
        {R"({"error":{"code":400,"message":"TOKEN_EXPIRED : The user's credential is no longer valid."}})",
            "TOKEN_EXPIRED", true},
        {R"({"error":{"code":400,"message":"USER_DISABLED:by an administrator"}})", "USER_DISABLED", true},
        {R"({"error":{"code":400,"message":"USER_NOT_FOUND"}})", "USER_NOT_FOUND", true},
        {R"({"error":{"code":400,"message":"TOO_MANY_ATTEMPTS_TRY_LATER : Too many attempts"}})",
            "TOO_MANY_ATTEMPTS_TRY_LATER", false},
        {R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key."}})", "API", false},
        {R"({"error":"Permission denied"})", "", false},
        {"<html>bad gateway</html>", "", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(AuthClient::errorCode(c.body), c.code);
        EXPECT_EQ(AuthClient::accountGone(AuthClient::errorCode(c.body)), c.gone);
    }
}

TEST_F(AuthClientTest, ASignUpRefusalReportsItsCode)
{
    ReplayServer replay({ReplayResponse::json(
        400, R"({"error":{"code":400,"message":"OPERATION_NOT_ALLOWED : anonymous sign-in is off","errors":[]}})")});
    auto client = makeClient(loopbackSettings(replay.port()), data.path());
    SignInResult const result = signIn(*client);
    EXPECT_FALSE(result.ok);
    // Only the code is reported; the explanation after the colon is dropped.
    EXPECT_EQ(result.error, "OPERATION_NOT_ALLOWED");
    EXPECT_EQ(client->uid(), "");
    // A refused sign-up must leave no file behind, or a later launch would find an account that
    // doesn't exist.
    EXPECT_FALSE(std::filesystem::exists(data.path() / AccountFile::FILE_NAME));
}

TEST_F(AuthClientTest, AnUnreachableServerFailsTheSignInAndKeepsTheAccount)
{
    // These outlive the block below, whose end shuts the first server down. storeParent stays
    // outside as well, so the server's data is still there for the restart.
    std::string uid;
    std::uint16_t port = 0;
    std::filesystem::path store;
    TempDir storeParent;
    {
        InProcessServer::Options options;
        options.dataDir = storeParent.path() / "server";
        InProcessServer server(options);
        port = server.port();
        store = server.storeDir();
        auto client = makeClient(server, data.path());
        uid = signIn(*client).uid;
        ASSERT_FALSE(uid.empty());
    }
    // Nothing answers on this port now, but the data folder still holds the account from the first
    // sign-in.
    auto offline = makeClient(loopbackSettings(port), data.path());
    SignInResult const failed = signIn(*offline);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.empty());
    // The saved uid isn't shown until a sign-in succeeds, and without a session a token request
    // answers with an empty string.
    EXPECT_EQ(offline->uid(), "");
    EXPECT_EQ(token(*offline, false), "");

    // The same port lets the existing client reach the new server, and the same store lets that
    // server recognise the saved refresh token.
    InProcessServer::Options restart;
    restart.port = port;
    restart.dataDir = store;
    InProcessServer back(restart);
    SignInResult const again = signIn(*offline);
    ASSERT_TRUE(again.ok) << again.error;
    // The old uid shows that the network failure left the account in place. Only a refusal by the
    // server, as with a deleted account, leads to a new one.
    EXPECT_EQ(again.uid, uid);
}

TEST_F(AuthClientTest, ATokenRefreshThatFailsOnTheNetworkGivesNothingButKeepsTheSession)
{
    ReplayServer replay({
        ReplayResponse::json(
            200, R"({"idToken":"id-1","email":"","refreshToken":"refresh-1","expiresIn":"3600","localId":"uid-7"})"),
        ReplayResponse::closeWithoutAnswer(),
    });
    BackendSettings const settings = loopbackSettings(replay.port());
    auto client = makeClient(settings, data.path());
    ASSERT_TRUE(signIn(*client).ok);
    EXPECT_EQ(token(*client, true), "");
    EXPECT_EQ(client->uid(), "uid-7");
    EXPECT_TRUE(AccountFile(data.path()).load(settings.accountKey()));
}

TEST_F(AuthClientTest, WithoutABackendSignInFailsFromTheLoop)
{
    BackendSettings settings;
    settings.mode = BackendMode::None;
    auto client = makeClient(settings, data.path());
    // signIn also checks that this failure arrives through the loop, so callers meet the same
    // order of events with or without a backend.
    SignInResult const result = signIn(*client);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "no backend");
    EXPECT_EQ(token(*client, false), "");
}

TEST_F(AuthClientTest, NoCallbackRunsAfterTheClientIsGone)
{
    InProcessServer server;
    auto client = makeClient(server, data.path());
    bool called = false;
    client->signInAnonymously([&](SignInResult const&) { called = true; });
    // Destroys the client while its request is still under way, before the loop has been stepped.
    client.reset();
    // Lets the abandoned transfer finish or be cancelled first; checking at once would pass even
    // if a late answer still reached the callback. The extra loop time after it gives posted work
    // a chance to run.
    runUntil(loop, [&] { return http.activeTransfers() == 0; });
    loop.advance(100);
    EXPECT_FALSE(called);
}

} // namespace

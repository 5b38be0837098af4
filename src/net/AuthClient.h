#pragma once
// Anonymous sign-in over the Auth REST API, and the signed-in user's ID token on demand.
//
// signInAnonymously() reuses the account kept in the data folder for this backend (a token
// refresh proves it still exists and gives the uid and a token); when the refresh says the
// account is gone (TOKEN_EXPIRED, USER_DISABLED, USER_NOT_FOUND, INVALID_REFRESH_TOKEN) it signs
// up anew, which gives a new uid. An empty data folder therefore means a new player.
//
// Tokens: getIdToken() hands out the current token while it has more than min(5 min, a quarter of
// its lifetime) left, else refreshes first. The remaining lifetime is judged on a steady clock
// from the moment the token arrived, never on the loop's clock, which may be virtual or set
// back by the user. Concurrent callers share one refresh.
//
// Not for: other providers, linking, sign-out; retrying (a failed sign-in is the caller's to
// repeat).
// Traps:
// - every callback runs from the loop, never inside the call that asked, and none runs after
//   the client is destroyed.
// - a network failure gives "" (or a failed SignInResult) and keeps the account for next time;
//   only the four codes above forget it. A refresh that finds the account gone signs the user
//   out (uid() becomes "").
// - refresh tokens are credentials: they go only to the refresh address of the backend that
//   issued them and are never logged.

#include "net/AccountFile.h"
#include "net/BackendSettings.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/EventLoop.h"
#include "runtime/WeakHandle.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::net {

struct SignInResult {
    bool ok = false;
    std::string uid;
    std::string error; // why not: an auth error code ("OPERATION_NOT_ALLOWED"), "no backend", a transport error
};

class AuthClient final : public IdTokenSource, public Trackable {
public:
    using SignInCallback = std::function<void(SignInResult const&)>;
    // Milliseconds of a clock that never jumps; tests pass their own.
    using SteadyNow = std::function<double()>;

    static constexpr double MAX_REFRESH_MARGIN_MS = 5 * 60 * 1000;
    static constexpr double REQUEST_TIMEOUT_MS = 30000;

    AuthClient(EventLoop& loop, HttpClient& http, BackendSettings const& settings, std::filesystem::path dataDir,
        SteadyNow steadyNow = {});
    ~AuthClient() override;
    AuthClient(AuthClient const&) = delete;
    AuthClient& operator=(AuthClient const&) = delete;

    void signInAnonymously(SignInCallback callback);
    bool signedIn() const { return !_uid.empty(); }

    // IdTokenSource
    std::string uid() const override { return _uid; }
    void getIdToken(bool forceRefresh, TokenCallback callback) override;

    // The code of an Auth API error body: the leading token of error.message ("TOKEN_EXPIRED"
    // from "TOKEN_EXPIRED : detail"); "" when the body is not one.
    static std::string errorCode(std::string_view body);
    // True for the refresh errors after which the kept account can never work again.
    static bool accountGone(std::string_view code);

private:
    struct Token {
        std::string idToken;
        double receivedMs = 0;
        double lifetimeMs = 0;
    };
    enum class RefreshOutcome { Ok, AccountGone, Failed };

    void startSignIn();
    void signUp();
    void refresh(std::function<void(RefreshOutcome, std::string const& error)> done);
    void finishSignIn(SignInResult result);
    void finishTokenWaiters(std::string const& token);
    void takeToken(std::string idToken, double lifetimeMs);
    bool tokenFresh() const;
    double steadyNowMs() const;
    void forgetAccount();

    EventLoop& _loop;
    HttpClient& _http;
    BackendSettings _settings;
    AccountFile _accounts;
    SteadyNow _steadyNow;
    std::string _accountKey;

    std::string _uid;
    std::string _refreshToken;
    std::optional<Token> _token;

    bool _signingIn = false;
    bool _refreshing = false;
    std::vector<SignInCallback> _signInWaiters;
    std::vector<TokenCallback> _tokenWaiters;
};

} // namespace vexlo::net

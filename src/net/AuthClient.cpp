/*
 * Signs the player in without a login, keeps the account on disk and hands out ID tokens. A
 * sign-in refreshes the kept account, or signs up when there is none or the server says it is
 * gone. Callers who arrive while a request is running wait in two lists, with `_signingIn` and
 * `_refreshing` marking the request, so one answer serves them together. A finished sign-in
 * empties both lists, a refresh of its own only the token list. Answers known at once still go
 * through the loop, so those callbacks do not run inside the call that passed them.
 */
#include "net/AuthClient.h"

#include "net/BoundedJson.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

namespace vexlo::net {

namespace {

using nlohmann::json;

// One hour, used when the answer gives no lifetime, an unreadable one, or one that is zero or
// negative.
constexpr double DEFAULT_LIFETIME_MS = 3600 * 1000;

// expiresIn / expires_in: a string of digits by the protocol, a number from some servers.
double lifetimeMs(json const& value)
{
    long long seconds = 0;
    if (value.is_number_integer()) {
        seconds = value.get<long long>();
    } else if (value.is_string()) {
        auto const& text = value.get_ref<std::string const&>();
        auto const [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        // The digits must fill the whole string: "3600" gives 3600000 ms, while "3600s" stops
        // early and falls back to the default.
        if (ec != std::errc() || end != text.data() + text.size())
            seconds = 0;
    }
    return seconds > 0 ? static_cast<double>(seconds) * 1000 : DEFAULT_LIFETIME_MS;
}

// A missing member and one of another type both give "", so callers need only test for empty.
std::string stringMember(json const& object, char const* name)
{
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What went wrong with an answer that carried no usable account.
std::string failureText(HttpResponse const& response)
{
    // The transport's own error goes first, then the code in the server's answer, and last the
    // bare status, such as "HTTP 503".
    if (!response.error.empty())
        return response.error;
    std::string code = AuthClient::errorCode(response.body);
    return code.empty() ? "HTTP " + std::to_string(response.status) : code;
}

// A POST to one of the sign-in service's endpoints, which take the API key as a parameter.
HttpRequest authRequest(
    std::string const& endpoint, std::string const& apiKey, std::string contentType, std::string body)
{
    HttpRequest request;
    request.method = "POST";
    // Escaping keeps a character such as `&` in the key from splitting the query.
    request.url = endpoint + "?key=" + HttpClient::escape(apiKey);
    request.headers = {{"Content-Type", std::move(contentType)}};
    request.body = std::move(body);
    request.timeoutMs = AuthClient::REQUEST_TIMEOUT_MS;
    return request;
}

} // namespace

// The account key is worked out once, so loading, saving and forgetting address the same entry.
AuthClient::AuthClient(EventLoop& loop, HttpClient& http, BackendSettings const& settings,
    std::filesystem::path dataDir, SteadyNow steadyNow)
    : _loop(loop)
    , _http(http)
    , _settings(settings)
    , _accounts(std::move(dataDir))
    , _steadyNow(std::move(steadyNow))
    , _accountKey(settings.accountKey())
{
}

AuthClient::~AuthClient() = default;

double AuthClient::steadyNowMs() const
{
    // A supplied clock replaces the steady one. Token ages are measured on this clock, so a change
    // of the wall clock does not alter them.
    if (_steadyNow)
        return _steadyNow();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string AuthClient::errorCode(std::string_view body)
{
    json const document = parseBoundedJson(body);
    if (!document.is_object())
        return {};
    auto error = document.find("error");
    if (error == document.end() || !error->is_object())
        return {};
    std::string const message = stringMember(*error, "message");
    // Some codes carry detail: "TOO_MANY_ATTEMPTS_TRY_LATER : Too many ...".
    return message.substr(0, message.find_first_of(" :"));
}

bool AuthClient::accountGone(std::string_view code)
{
    // Only these codes make the client drop the kept account. Any other failure leaves it on disk,
    // because dropping it would cost the player his user id.
    return code == "TOKEN_EXPIRED" || code == "USER_DISABLED" || code == "USER_NOT_FOUND"
        || code == "INVALID_REFRESH_TOKEN";
}

void AuthClient::signInAnonymously(SignInCallback callback)
{
    if (_settings.mode == BackendMode::None || _settings.signUpUrl().empty()) {
        _loop.after(*this, 0, [callback = std::move(callback)] { callback({false, {}, "no backend"}); });
        return;
    }
    // During a sign-in `_uid` may already hold the kept id, which the server has not yet
    // confirmed, so such a caller joins the waiters instead.
    if (signedIn() && !_signingIn) {
        _loop.after(*this, 0, [callback = std::move(callback), uid = _uid] { callback({true, uid, {}}); });
        return;
    }
    // Queued before the sign-in starts, so that its result reaches this caller too. Only the first
    // caller starts one.
    _signInWaiters.push_back(std::move(callback));
    if (!_signingIn)
        startSignIn();
}

void AuthClient::startSignIn()
{
    _signingIn = true;
    std::optional<StoredAccount> const kept = _accounts.load(_accountKey);
    if (!kept) {
        signUp();
        return;
    }
    // `refresh` sends `_refreshToken`, so it has to be in place first. The uid is provisional
    // until the answer comes.
    _uid = kept->uid;
    _refreshToken = kept->refreshToken;
    refresh([this](RefreshOutcome outcome, std::string const& error) {
        if (outcome == RefreshOutcome::Ok) {
            finishSignIn({true, _uid, {}});
        } else if (outcome == RefreshOutcome::AccountGone) {
            // `refresh` has already forgotten the old account. `_signingIn` stays set, so the
            // waiters stay queued for the new sign-up's result.
            signUp();
        } else {
            // Kept on disk for the next attempt; this run is not signed in.
            _uid.clear();
            _refreshToken.clear();
            finishSignIn({false, {}, error});
        }
    });
}

void AuthClient::signUp()
{
    HttpRequest request
        = authRequest(_settings.signUpUrl(), _settings.apiKey, "application/json", R"({"returnSecureToken":true})");
    // The answer may arrive after the client is gone; the weak handle then gives null and the
    // answer is dropped.
    WeakHandle<AuthClient> self(this);
    _http.send(std::move(request), [self](HttpResponse response) {
        AuthClient* client = self.get();
        if (!client)
            return;
        json const answer = response.ok() ? parseBoundedJson(response.body) : json();
        std::string const uid = answer.is_object() ? stringMember(answer, "localId") : std::string();
        std::string const idToken = answer.is_object() ? stringMember(answer, "idToken") : std::string();
        std::string const refreshToken = answer.is_object() ? stringMember(answer, "refreshToken") : std::string();
        // All three are required: without the refresh token, for one, the account could not be
        // taken up again at the next launch.
        if (uid.empty() || idToken.empty() || refreshToken.empty()) {
            client->_uid.clear();
            client->_refreshToken.clear();
            client->_token.reset();
            client->finishSignIn({false, {}, response.ok() ? "malformed sign-up answer" : failureText(response)});
            return;
        }
        client->_uid = uid;
        client->_refreshToken = refreshToken;
        // The token is stored before `finishSignIn`, which passes it on to those waiting for one.
        client->takeToken(idToken, lifetimeMs(answer.value("expiresIn", json())));
        // Not kept: the player still plays this run, under an id that the next launch loses.
        client->_accounts.save(client->_accountKey, {uid, refreshToken});
        client->finishSignIn({true, uid, {}});
    });
}

void AuthClient::refresh(std::function<void(RefreshOutcome, std::string const& error)> done)
{
    // While this is set, `getIdToken` adds its callers to the list instead of sending a second
    // refresh.
    _refreshing = true;
    HttpRequest request = authRequest(_settings.refreshUrl(), _settings.apiKey, "application/x-www-form-urlencoded",
        "grant_type=refresh_token&refresh_token=" + HttpClient::escape(_refreshToken));
    WeakHandle<AuthClient> self(this);
    _http.send(std::move(request), [self, done = std::move(done)](HttpResponse response) {
        AuthClient* client = self.get();
        if (!client)
            return;
        // Cleared before `done` runs, so that a callback asking for a token again can start a new
        // refresh.
        client->_refreshing = false;
        json const answer = response.ok() ? parseBoundedJson(response.body) : json();
        std::string const idToken = answer.is_object() ? stringMember(answer, "id_token") : std::string();
        if (idToken.empty()) {
            std::string const code = errorCode(response.body);
            // A code counts only when the transport reported no error. The account is forgotten
            // before `done`, so the sign-up that may follow starts without the old one.
            if (response.error.empty() && accountGone(code)) {
                client->forgetAccount();
                done(RefreshOutcome::AccountGone, code);
            } else {
                done(RefreshOutcome::Failed, response.ok() ? "malformed refresh answer" : failureText(response));
            }
            return;
        }
        client->takeToken(idToken, lifetimeMs(answer.value("expires_in", json())));
        // The uid is brought up to date before the save below, which stores it beside the new
        // refresh token.
        if (std::string const uid = stringMember(answer, "user_id"); !uid.empty())
            client->_uid = uid;
        // The server may rotate the refresh token; the old one may stop working.
        if (std::string const next = stringMember(answer, "refresh_token");
            !next.empty() && next != client->_refreshToken) {
            // Saved as soon as it changes, as the next launch would otherwise present the replaced
            // token.
            client->_refreshToken = next;
            client->_accounts.save(client->_accountKey, {client->_uid, next});
        }
        done(RefreshOutcome::Ok, {});
    });
}

void AuthClient::takeToken(std::string idToken, double lifetime)
{
    // The time of receipt is kept with the lifetime, and `tokenFresh` works out the age from them.
    _token = Token {std::move(idToken), steadyNowMs(), lifetime};
}

bool AuthClient::tokenFresh() const
{
    if (!_token)
        return false;
    // The margin renews a token before it runs out, so that it does not expire on its way to a
    // server. It is at most a quarter of the lifetime: a token of 8000 ms has a margin of no more
    // than 2000, and is fresh at least until nearly 6000 ms of age.
    double const margin = std::min(MAX_REFRESH_MARGIN_MS, _token->lifetimeMs / 4);
    double const left = _token->lifetimeMs - (steadyNowMs() - _token->receivedMs);
    return left > margin;
}

void AuthClient::forgetAccount()
{
    _accounts.forget(_accountKey);
    _uid.clear();
    _refreshToken.clear();
    _token.reset();
}

void AuthClient::getIdToken(bool forceRefresh, TokenCallback callback)
{
    // Nobody signed in and no sign-in under way: the caller gets "" and no request is sent.
    if (!_signingIn && !signedIn()) {
        _loop.after(*this, 0, [callback = std::move(callback)] { callback(""); });
        return;
    }
    // `forceRefresh` skips the stored token however fresh it is, for a caller who needs a new one.
    if (!_signingIn && !forceRefresh && tokenFresh()) {
        _loop.after(*this, 0, [callback = std::move(callback), token = _token->idToken] { callback(token); });
        return;
    }
    _tokenWaiters.push_back(std::move(callback));
    // A sign-in under way brings a fresh token with it.
    if (_signingIn || _refreshing)
        return;
    refresh([this](RefreshOutcome outcome, std::string const&) {
        // On Ok, `takeToken` has already filled `_token`, so it can be read here. Both kinds of
        // failure reach the waiters as "".
        finishTokenWaiters(outcome == RefreshOutcome::Ok ? _token->idToken : std::string());
    });
}

void AuthClient::finishSignIn(SignInResult result)
{
    // The flag is cleared and both lists are moved out before any callback runs, so a callback
    // that asks again starts afresh and does not change the list being walked.
    _signingIn = false;
    std::vector<SignInCallback> signInWaiters = std::move(_signInWaiters);
    _signInWaiters.clear();
    std::vector<TokenCallback> tokenWaiters = std::move(_tokenWaiters);
    _tokenWaiters.clear();
    // Copied to a local because the callbacks below may destroy the client. A failed sign-in hands
    // "" to the token waiters.
    std::string const token = result.ok && _token ? _token->idToken : std::string();
    // NOTE: a callback may destroy this client: nothing below touches a member.
    for (auto& callback : signInWaiters)
        callback(result);
    for (auto& callback : tokenWaiters)
        callback(token);
}

void AuthClient::finishTokenWaiters(std::string const& token)
{
    // Callers who ask again from a callback land in the emptied member list and wait for the next
    // refresh.
    std::vector<TokenCallback> waiters = std::move(_tokenWaiters);
    _tokenWaiters.clear();
    // NOTE: a callback may destroy this client: nothing below touches a member.
    for (auto& callback : waiters)
        callback(token);
}

} // namespace vexlo::net

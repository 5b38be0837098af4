/*
 * Turns the text of three REST calls into a status and a JSON body. Each call checks the API key
 * first, then the shape of the input, and only then touches accounts or tokens, so a refused
 * request changes nothing. signUp() is the one call that creates an account; refresh() finds it
 * again by refresh token, and lookup() by the uid inside a verified ID token. Refusals are
 * returned through error(), while exceptions, such as a failed account write, pass to the caller.
 */
#include "auth/AuthService.h"

#include "auth/FormData.h"
#include "auth/JsonInput.h"
#include "text/Utf8.h"

#include <vector>

#include <openssl/crypto.h>

namespace vexlo::server {

AuthService::AuthService(AccountStore& accounts, const TokenIssuer& issuer, const TokenVerifier& verifier,
    const ServerClock& clock, std::string apiKey)
    : _accounts(accounts)
    , _issuer(issuer)
    , _verifier(verifier)
    , _clock(clock)
    , _apiKey(std::move(apiKey))
{
}

AuthReply AuthService::error(int status, const std::string& message)
{
    // A status outside this list is reported as INTERNAL, so a new one needs its own entry here.
    const char* statusName = status == 400 ? "INVALID_ARGUMENT"
        : status == 401                    ? "UNAUTHENTICATED"
        : status == 404                    ? "NOT_FOUND"
        : status == 429                    ? "RESOURCE_EXHAUSTED"
                                           : "INTERNAL";
    // The reason is chosen by comparing the message text, so key failures must pass
    // BAD_API_KEY_TEXT itself.
    const char* reason = message == BAD_API_KEY_TEXT ? "badRequest" : "invalid";
    return {status,
        {{"error",
            {{"code", status}, {"message", message},
                {"errors", {{{"message", message}, {"domain", "global"}, {"reason", reason}}}},
                {"status", statusName}}}}};
}

bool AuthService::keyMatches(std::string_view apiKey) const
{
    // The lengths must match first, since CRYPTO_memcmp reads the same number of bytes from both
    // sides. Its running time does not depend on where the bytes differ, so timing does not tell
    // how much of a guess was right.
    return apiKey.size() == _apiKey.size() && CRYPTO_memcmp(apiKey.data(), _apiKey.data(), apiKey.size()) == 0;
}

AuthReply AuthService::signUp(std::string_view apiKey, std::string_view body)
{
    if (!keyMatches(apiKey))
        return error(400, BAD_API_KEY_TEXT);
    // An empty body counts as {}. Text that is malformed or nested too deeply comes back
    // discarded, which is_object() refuses along with arrays and plain values.
    nlohmann::json request = body.empty() ? nlohmann::json::object() : parseJsonInput(body);
    if (!request.is_object())
        return error(400, "Invalid JSON payload received.");
    // The object iterates in key order, not in the order sent, and the first refused name decides
    // the answer: {"foo":1,"email":"x"} reports email as OPERATION_NOT_ALLOWED and never gets to
    // foo.
    for (auto& [name, value] : request.items()) {
        if (name == "returnSecureToken" || name == "tenantId")
            continue;
        // Only anonymous accounts exist here: anything naming a credential asks for a provider
        // that is switched off.
        if (name == "email" || name == "password" || name == "idToken" || name == "displayName")
            return error(400, "OPERATION_NOT_ALLOWED");
        return error(400, "Invalid JSON payload received. Unknown name \"" + name + "\": Cannot find field.");
    }
    int64_t now = _clock.nowMs();
    AccountStore::Created created = _accounts.create(now);
    // The account is created in this very second, so both times are the same. refresh() passes the
    // creation time and the current time separately.
    std::string idToken = _issuer.issue(created.account.uid, now / 1000, now / 1000);
    return {200,
        {{"kind", "identitytoolkit#SignupNewUserResponse"}, {"idToken", idToken}, {"email", ""},
            {"refreshToken", created.refreshToken}, {"expiresIn", std::to_string(_issuer.lifetimeSeconds())},
            {"localId", created.account.uid}}};
}

AuthReply AuthService::refresh(std::string_view apiKey, std::string_view contentType, std::string_view body)
{
    if (!keyMatches(apiKey))
        return error(400, BAD_API_KEY_TEXT);
    // The endpoint takes a form or a JSON body; JSON also knows the camel-case field names.
    std::vector<std::pair<std::string, std::string>> fields;
    // A search inside the value, so "application/json; charset=utf-8" counts as JSON. Anything
    // else, a missing type included, is read as a form.
    if (contentType.find("json") != std::string_view::npos) {
        auto request = parseJsonInput(body);
        if (!request.is_object())
            return error(400, "Invalid JSON payload received.");
        for (auto& [name, value] : request.items()) {
            if (!value.is_string())
                return error(400, "Invalid JSON payload received. Invalid value for \"" + name + "\".");
            // Both spellings end up as one name, so the checks below serve forms and JSON alike.
            // If a JSON body has both, the snake_case one sorts later and wins.
            std::string field = name == "grantType" ? "grant_type" : name == "refreshToken" ? "refresh_token" : name;
            fields.emplace_back(std::move(field), value.get<std::string>());
        }
    } else {
        auto form = parseFormData(body);
        if (!form)
            return error(400, "Invalid JSON payload received.");
        for (auto& [name, value] : *form) {
            // The names are quoted back in error texts, and an answer must be UTF-8.
            if (!isUtf8(name) || !isUtf8(value))
                return error(400, "Invalid JSON payload received. The form is not UTF-8.");
            fields.emplace_back(name, value);
        }
    }
    std::string grantType;
    std::string refreshToken;
    bool haveGrant = false;
    bool haveToken = false;
    for (auto& [name, value] : fields) {
        if (name == "grant_type") {
            grantType = value;
            haveGrant = true;
        } else if (name == "refresh_token") {
            refreshToken = value;
            haveToken = true;
        } else {
            return error(400,
                "Invalid JSON payload received. Unknown name \"" + name + "\": Cannot bind query parameter. Field '"
                    + name + "' could not be found in request message.");
        }
    }
    // Checked after the whole loop, so an unknown field is reported before a missing or wrong
    // grant type.
    if (!haveGrant || grantType != "refresh_token")
        return error(400, "INVALID_GRANT_TYPE");
    if (!haveToken || refreshToken.empty())
        return error(400, "MISSING_REFRESH_TOKEN");
    auto account = _accounts.findByRefreshToken(refreshToken);
    if (!account)
        return error(400, "INVALID_REFRESH_TOKEN");
    int64_t now = _clock.nowSeconds();
    // The stored creation time is in milliseconds and the issuer gets seconds: 1700000000123
    // becomes 1700000000.
    std::string idToken = _issuer.issue(account->uid, account->createdAtMs / 1000, now);
    // The refresh token goes back unchanged and stays valid, as nothing in the store is altered.
    // The same ID token is sent under both token names, and the lifetime is sent as a string.
    return {200,
        {{"expires_in", std::to_string(_issuer.lifetimeSeconds())}, {"token_type", "Bearer"},
            {"refresh_token", refreshToken}, {"id_token", idToken}, {"access_token", idToken},
            {"user_id", account->uid}, {"project_id", _issuer.projectId()}}};
}

AuthReply AuthService::lookup(std::string_view apiKey, std::string_view body)
{
    if (!keyMatches(apiKey))
        return error(400, BAD_API_KEY_TEXT);
    // Unlike in signUp(), an empty body is refused here: it does not parse, and a token is
    // required anyway.
    auto request = parseJsonInput(body);
    if (!request.is_object())
        return error(400, "Invalid JSON payload received.");
    auto token = request.find("idToken");
    if (token == request.end() || !token->is_string())
        return error(400, "MISSING_ID_TOKEN");
    auto verified = _verifier.verify(token->get_ref<const std::string&>(), _clock.nowSeconds());
    if (std::holds_alternative<TokenError>(verified))
        return error(400, "INVALID_ID_TOKEN");
    // A token can verify although its uid is not in this store, for instance when the account file
    // was replaced, so the account is looked up as well.
    auto account = _accounts.findByUid(std::get<VerifiedToken>(verified).uid);
    if (!account)
        return error(400, "USER_NOT_FOUND");
    // Anonymous accounts have no e-mail, name or provider; their sign-in is their creation.
    std::string created = std::to_string(account->createdAtMs);
    // Both times go out as strings of milliseconds, not as numbers.
    return {200,
        {{"kind", "identitytoolkit#GetAccountInfoResponse"},
            {"users",
                {{{"localId", account->uid}, {"emailVerified", false}, {"createdAt", created},
                    {"lastLoginAt", created}}}}}};
}

} // namespace vexlo::server

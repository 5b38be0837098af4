#pragma once

#include "auth/AccountStore.h"
#include "auth/ServerClock.h"
#include "auth/TokenIssuer.h"
#include "auth/TokenVerifier.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vexlo::server {

struct AuthReply {
    int status = 200;
    nlohmann::json body;
};

// The Auth REST endpoints of anonymous accounts: sign-up (camelCase answer), token refresh
// (form-encoded request, snake_case answer) and the account lookup that web clients make right
// after signing up (`accounts:lookup` with {"idToken"}), with the Auth API's error shape
// {"error": {"code", "message", "errors": [...], "status"}}. Transport-free: the HTTP layer passes
// the `key` parameter, the content type and the body, and sends the reply as JSON.
// Not for: e-mail or provider sign-in, account deletion.
class AuthService {
public:
    AuthService(AccountStore& accounts, const TokenIssuer& issuer, const TokenVerifier& verifier,
        const ServerClock& clock, std::string apiKey);

    AuthReply signUp(std::string_view apiKey, std::string_view body);
    AuthReply refresh(std::string_view apiKey, std::string_view contentType, std::string_view body);
    AuthReply lookup(std::string_view apiKey, std::string_view body);

    static AuthReply error(int status, const std::string& message);
    static constexpr const char* BAD_API_KEY_TEXT = "API key not valid. Please pass a valid API key.";

private:
    bool keyMatches(std::string_view apiKey) const;

    AccountStore& _accounts;
    const TokenIssuer& _issuer;
    const TokenVerifier& _verifier;
    const ServerClock& _clock;
    std::string _apiKey;
};

} // namespace vexlo::server

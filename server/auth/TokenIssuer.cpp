/*
 * Builds a signed token in compact JWT form from a user id and two times the caller supplies; it
 * reads no clock itself.
 */
#include "auth/TokenIssuer.h"

#include "auth/Base64Url.h"

#include <nlohmann/json.hpp>

namespace vexlo::server {

// The key is kept by reference and must outlive the issuer.
TokenIssuer::TokenIssuer(const SigningKey& key, std::string projectId, int64_t lifetimeSeconds)
    : _key(key)
    , _projectId(std::move(projectId))
    , _lifetime(lifetimeSeconds)
{
}

std::string TokenIssuer::issue(const std::string& uid, int64_t authTimeSeconds, int64_t nowSeconds) const
{
    nlohmann::json header = {{"alg", "RS256"}, {"kid", _key.kid()}, {"typ", "JWT"}};
    // Times are in seconds: issued at 1000 with a lifetime of 3600, the token expires at 4600.
    nlohmann::json payload = {
        {"iss", "https://securetoken.google.com/" + _projectId},
        {"aud", _projectId},
        {"auth_time", authTimeSeconds},
        {"user_id", uid},
        {"sub", uid},
        {"iat", nowSeconds},
        {"exp", nowSeconds + _lifetime},
        {"firebase", {{"identities", nlohmann::json::object()}, {"sign_in_provider", "anonymous"}}},
        {"provider_id", "anonymous"},
    };
    std::string signingInput = base64UrlEncode(header.dump()) + "." + base64UrlEncode(payload.dump());
    // The signature covers the encoded text, so exactly the string that was signed must be sent.
    return signingInput + "." + base64UrlEncode(_key.signRs256(signingInput));
}

} // namespace vexlo::server

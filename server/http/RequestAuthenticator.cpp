/*
 * Settles who sent a request: nobody, the operator or the user of a verified ID token.
 * authenticateRequest chooses between the auth parameter and the header, and both paths can reach
 * verifyIdToken for a credential that does not stand for the operator. There a cache shared by the
 * threads answers for tokens seen before, and the verifier is asked only on a miss. Failures come
 * back as text in the variant's other half.
 */
#include "http/RequestAuthenticator.h"

#include <cctype>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace vexlo::server {

RequestAuthenticator::RequestAuthenticator(
    const TokenVerifier& verifier, std::string adminSecret, const ServerClock& clock, bool keepClaims)
    : _verifier(verifier)
    , _adminSecret(std::move(adminSecret))
    , _clock(clock)
    , _keepClaims(keepClaims)
    , _anonymous(std::make_shared<RequestIdentity>())
    , _operator(std::make_shared<RequestIdentity>(RequestIdentity {RulesAuth::operatorCredential(), INT64_MAX}))
{
}

std::variant<std::shared_ptr<const RequestIdentity>, std::string> RequestAuthenticator::authenticate(
    const std::string* authParameter)
{
    // Only a missing parameter means nobody; an empty one is verified as a token.
    if (!authParameter)
        return _anonymous;
    const std::string& value = *authParameter;
    // An unset secret must match nothing, or an empty parameter would make the operator.
    // CRYPTO_memcmp reads the same length from both, so the sizes are compared first.
    if (!_adminSecret.empty() && value.size() == _adminSecret.size()
        && CRYPTO_memcmp(value.data(), _adminSecret.data(), value.size()) == 0)
        return _operator;
    auto result = verifyIdToken(value);
    // verifyIdToken reports errors only as text, so expiry is recognised by comparing it; other
    // failures share one text.
    if (auto* error = std::get_if<std::string>(&result))
        return *error == tokenErrorText(TokenError::Expired) ? std::string(EXPIRED_TOKEN_TEXT)
                                                             : std::string(BAD_TOKEN_TEXT);
    return result;
}

std::variant<std::shared_ptr<const RequestIdentity>, std::string> RequestAuthenticator::authenticateRequest(
    const std::string* authParameter, std::string_view authorization, std::string_view remoteAddress)
{
    if (authParameter || authorization.empty())
        return authenticate(authParameter);
    constexpr std::string_view SCHEME = "bearer ";
    // At least one character must follow the scheme: "Bearer " is 7 long and fails, "Bearer x" is
    // 8 and passes. The test also keeps the index below in range.
    bool bearer = authorization.size() > SCHEME.size();
    for (size_t i = 0; bearer && i < SCHEME.size(); ++i)
        bearer = std::tolower(static_cast<unsigned char>(authorization[i])) == SCHEME[i];
    if (!bearer)
        return std::string(BAD_TOKEN_TEXT);
    std::string_view token = authorization.substr(SCHEME.size());
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    if (token == EMULATOR_OWNER && _acceptEmulatorOwner && isLoopbackAddress(remoteAddress))
        return _operator;
    auto result = verifyIdToken(token);
    if (auto* error = std::get_if<std::string>(&result))
        return *error == tokenErrorText(TokenError::Expired) ? std::string(EXPIRED_TOKEN_TEXT)
                                                             : std::string(BAD_TOKEN_TEXT);
    return result;
}

bool isLoopbackAddress(std::string_view address)
{
    constexpr std::string_view MAPPED = "::ffff:";
    if (address.substr(0, MAPPED.size()) == MAPPED)
        address.remove_prefix(MAPPED.size());
    return address == "::1" || address.substr(0, 4) == "127.";
}

std::variant<std::shared_ptr<const RequestIdentity>, std::string> RequestAuthenticator::verifyIdToken(
    std::string_view token)
{
    int64_t now = _clock.nowMs();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(token.data(), token.size(), digest, &digestLength, EVP_sha256(), nullptr);
    std::string key(reinterpret_cast<const char*>(digest), digestLength);
    {
        std::lock_guard lock(_mutex);
        if (auto it = _cache.find(key); it != _cache.end()) {
            // An entry is refused from the very millisecond of its expiry.
            if (it->second->expiresAtMs > now)
                return it->second;
            _cache.erase(it);
            return std::string(tokenErrorText(TokenError::Expired));
        }
    }
    // The RSA check runs outside the lock: other requests need not wait for it.
    auto verified = _verifier.verify(token, now / 1000);
    if (auto* error = std::get_if<TokenError>(&verified))
        return std::string(tokenErrorText(*error));
    auto& token_ = std::get<VerifiedToken>(verified);
    // Without claims the token stays null rather than an empty object: no rule reads it, and an
    // empty object would still cost an allocation per player.
    RulesAuth auth = _keepClaims ? RulesAuth::user(token_.uid, std::move(token_.claims))
                                 : RulesAuth {RulesAuth::Kind::User, token_.uid, nlohmann::json()};
    // expiresAt is in seconds, the identity in milliseconds: 1700000000 becomes 1700000000000.
    auto identity = std::make_shared<RequestIdentity>(RequestIdentity {std::move(auth), token_.expiresAt * 1000});
    // Tokens live an hour; dropping the whole cache now and then bounds it without bookkeeping.
    std::lock_guard lock(_mutex);
    if (_cache.size() >= MAX_CACHED_TOKENS)
        _cache.clear();
    // Two threads may verify the same token at once: emplace keeps the first identity, and the
    // second caller still gets its own.
    _cache.emplace(std::move(key), identity);
    return identity;
}

} // namespace vexlo::server

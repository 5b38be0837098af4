#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

typedef struct evp_pkey_st EVP_PKEY;

namespace vexlo::server {

struct VerifiedToken {
    std::string uid;
    nlohmann::json claims; // the decoded payload, for the rules' auth.token
    int64_t expiresAt = 0; // seconds since the epoch
};

enum class TokenError {
    Malformed,
    UnknownKey,
    BadSignature,
    Expired,
    IssuedInFuture,
    WrongAudience,
    WrongIssuer,
    NoSubject
};

const char* tokenErrorText(TokenError error);

// Checks Firebase-style ID tokens: RS256 with a `kid` from a key set (PEM certificates or public
// keys, the shape Google publishes for secure tokens), then the claims `exp`, `iat`, `auth_time`,
// `aud`, `iss` and `sub`. Works the same for this server's tokens and for Firebase's.
// Not for: revocation (a refresh-token ban does not invalidate ID tokens already issued).
// Traps: keys are loaded before use; once loaded, `verify` is safe from many threads.
class TokenVerifier {
public:
    explicit TokenVerifier(std::string projectId, int64_t skewSeconds = 5);
    TokenVerifier(TokenVerifier&&) noexcept;
    ~TokenVerifier();

    // Adds one key; false when the PEM holds neither a certificate nor an RSA public key.
    bool addKey(const std::string& kid, std::string_view pem);
    // Loads a whole key-set document {"<kid>": "<PEM>", ...}; false when any entry is unusable.
    bool addKeySet(const nlohmann::json& keySet);

    std::variant<VerifiedToken, TokenError> verify(std::string_view token, int64_t nowSeconds) const;

private:
    struct KeyDeleter {
        void operator()(EVP_PKEY* key) const;
    };
    std::string _projectId;
    int64_t _skew;
    std::map<std::string, std::unique_ptr<EVP_PKEY, KeyDeleter>, std::less<>> _keys;
};

} // namespace vexlo::server

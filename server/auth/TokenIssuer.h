#pragma once

#include "auth/SigningKey.h"

#include <cstdint>
#include <string>

namespace vexlo::server {

// Mints ID tokens for anonymous users with the claims Firebase puts in them (`iss`, `aud`,
// `auth_time`, `user_id`, `sub`, `iat`, `exp`, `firebase`, `provider_id`), signed RS256 with the
// server's key and its `kid`. The lifetime is a setting (one hour unless a test shortens it).
class TokenIssuer {
public:
    TokenIssuer(const SigningKey& key, std::string projectId, int64_t lifetimeSeconds);

    std::string issue(const std::string& uid, int64_t authTimeSeconds, int64_t nowSeconds) const;
    int64_t lifetimeSeconds() const { return _lifetime; }
    const std::string& projectId() const { return _projectId; }

private:
    const SigningKey& _key;
    std::string _projectId;
    int64_t _lifetime;
};

} // namespace vexlo::server

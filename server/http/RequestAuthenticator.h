#pragma once

#include "auth/ServerClock.h"
#include "auth/TokenVerifier.h"
#include "rules/RulesAuth.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace vexlo::server {

// Who sent a request, and until when that holds (a user's ID token expires; the operator and
// nobody do not).
struct RequestIdentity {
    RulesAuth auth;
    int64_t expiresAtMs = INT64_MAX;
};

// Turns the `auth` parameter into a RequestIdentity: none gives the unauthenticated identity,
// the admin secret the operator, anything else must be a valid ID token. Verified tokens are
// cached until they expire, since an RSA check per request would cost more than the request.
// A request may instead carry its ID token as "Authorization: Bearer <token>" (the command-line
// tools do so); see authenticateRequest.
// Not for: the callable's "Authorization: Bearer" header, which takes ID tokens only (see
// verifyIdToken).
// Thread-safe. The cache is keyed by the token's SHA-256, not the token, so that it costs little
// per user and holds no credential. The admin secret is compared in constant time and never
// appears in an error or a log.
class RequestAuthenticator {
public:
    // With `keepClaims` false (rules that never read auth.token) only the uid is kept per user:
    // the claims would cost a kilobyte for every signed-in player.
    RequestAuthenticator(
        const TokenVerifier& verifier, std::string adminSecret, const ServerClock& clock, bool keepClaims = true);

    // The error text is the database's 401 body text.
    std::variant<std::shared_ptr<const RequestIdentity>, std::string> authenticate(const std::string* authParameter);
    // The `auth` parameter when there is one, else the Authorization header: "Bearer <ID token>",
    // or, with setAcceptEmulatorOwner(true) and from a loopback address only, the emulators'
    // "Bearer owner", which stands for the operator. Any other scheme is refused.
    std::variant<std::shared_ptr<const RequestIdentity>, std::string> authenticateRequest(
        const std::string* authParameter, std::string_view authorization, std::string_view remoteAddress);
    // Off by default: "owner" is no secret, so it may be trusted only where only this machine
    // can send it, for local tools that speak the emulators' convention.
    void setAcceptEmulatorOwner(bool accept) { _acceptEmulatorOwner = accept; }
    // Users only (no admin secret); the error is a TokenError's text.
    std::variant<std::shared_ptr<const RequestIdentity>, std::string> verifyIdToken(std::string_view token);

    static constexpr const char* BAD_TOKEN_TEXT = "Could not parse auth token.";
    static constexpr const char* EXPIRED_TOKEN_TEXT = "Auth token is expired";
    static constexpr size_t MAX_CACHED_TOKENS = 100000;
    static constexpr std::string_view EMULATOR_OWNER = "owner";

private:
    const TokenVerifier& _verifier;
    std::string _adminSecret;
    const ServerClock& _clock;
    bool _keepClaims;
    bool _acceptEmulatorOwner = false;
    std::shared_ptr<const RequestIdentity> _anonymous;
    std::shared_ptr<const RequestIdentity> _operator;
    std::mutex _mutex;
    std::unordered_map<std::string, std::shared_ptr<const RequestIdentity>> _cache;
};

// 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8, as text.
bool isLoopbackAddress(std::string_view address);

} // namespace vexlo::server

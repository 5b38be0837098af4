#pragma once

#include "auth/ServerClock.h"
#include "auth/TokenVerifier.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace vexlo::server {

struct CallableReply {
    int status = 200;
    nlohmann::json body;
};

// The callable function "date" at /functions/date: the server's clock for the game's time check.
// Follows the callable protocol: POST, Content-Type application/json, body {"data": ...} and no
// other member, optional "Authorization: Bearer <ID token>"; answers {"result": {"timestamp":
// <ms>}} or {"error": {"status", "message"}} (400 INVALID_ARGUMENT "Bad Request", 401
// UNAUTHENTICATED "Unauthenticated"). A caller without a verified ID token is refused: only
// signed-in players may ask.
// Not for: other functions; the transport's HEAD/OPTIONS handling.
class DateFunction {
public:
    DateFunction(const TokenVerifier& verifier, const ServerClock& clock);

    CallableReply call(std::string_view method, std::string_view contentType, std::string_view authorization,
        bool hasAuthorization, std::string_view body) const;

    static CallableReply error(int status, const char* canonicalStatus, const char* message);

private:
    const TokenVerifier& _verifier;
    const ServerClock& _clock;
};

} // namespace vexlo::server

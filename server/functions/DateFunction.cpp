/*
 * Answers one callable request with the server's time. The shape of the request is checked before
 * the caller's token, so a malformed request gets 400 even without a valid token. The content of
 * "data" is not looked at.
 */
#include "functions/DateFunction.h"

#include "auth/JsonInput.h"

#include <cctype>
#include <string>

namespace vexlo::server {

namespace {
// Ignores parameters and letter case: "Application/JSON ; charset=utf-8" is cut at the semicolon,
// loses the trailing space and matches in lower case.
bool isJsonContentType(std::string_view type)
{
    std::string main(type.substr(0, type.find(';')));
    while (!main.empty() && main.back() == ' ')
        main.pop_back();
    for (char& c : main)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return main == "application/json";
}
} // namespace

// Both are kept by reference and must outlive this object.
DateFunction::DateFunction(const TokenVerifier& verifier, const ServerClock& clock)
    : _verifier(verifier)
    , _clock(clock)
{
}

CallableReply DateFunction::error(int status, const char* canonicalStatus, const char* message)
{
    return {status, {{"error", {{"status", canonicalStatus}, {"message", message}}}}};
}

CallableReply DateFunction::call(std::string_view method, std::string_view contentType, std::string_view authorization,
    bool hasAuthorization, std::string_view body) const
{
    if (method != "POST" || !isJsonContentType(contentType))
        return error(400, "INVALID_ARGUMENT", "Bad Request");
    auto request = parseJsonInput(body);
    if (!request.is_object() || request.size() != 1 || !request.contains("data"))
        return error(400, "INVALID_ARGUMENT", "Bad Request");

    constexpr std::string_view BEARER = "Bearer ";
    // The prefix is compared exactly, so "bearer" in lower case is refused.
    if (!hasAuthorization || authorization.substr(0, BEARER.size()) != BEARER)
        return error(401, "UNAUTHENTICATED", "Unauthenticated");
    // Token times are in seconds, while the answer below is in milliseconds.
    auto verified = _verifier.verify(authorization.substr(BEARER.size()), _clock.nowSeconds());
    if (std::holds_alternative<TokenError>(verified))
        return error(401, "UNAUTHENTICATED", "Unauthenticated");

    return {200, {{"result", {{"timestamp", _clock.nowMs()}}}}};
}

} // namespace vexlo::server

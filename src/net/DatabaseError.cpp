/*
 * Turns the outcome of an HTTP exchange into an error value, or into none for success. fromAnswer
 * weighs the transfer error first and the status second, and parses the body through errorText
 * only for a failed answer. For a 401 that text decides between refused rights and a refused
 * token.
 */
#include "net/DatabaseError.h"

#include "net/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace vexlo::net {

std::string DatabaseError::errorText(std::string_view body)
{
    auto json = parseBoundedJson(body);
    if (json.is_object()) {
        auto it = json.find("error");
        // An error member of another type counts as no text, since get would throw on it.
        if (it != json.end() && it->is_string())
            return it->get<std::string>();
    }
    return "";
}

bool DatabaseError::isPermissionDenied(std::string_view text)
{
    return text.starts_with("Permission denied");
}

std::optional<DatabaseError> DatabaseError::fromAnswer(
    long status, std::string_view body, std::string_view transferError)
{
    // A transfer error outranks the status: a 200 whose transfer broke is still a failure.
    if (!transferError.empty()) {
        Kind kind = transferError == "offline" ? Kind::Offline
            : transferError == "cancelled"     ? Kind::Cancelled
                                               : Kind::Network;
        return DatabaseError {kind, status, std::string(transferError)};
    }
    if (status >= 200 && status < 300)
        return std::nullopt;
    std::string text = errorText(body);
    // A 502 without a JSON error text gives "HTTP 502".
    if (text.empty())
        text = "HTTP " + std::to_string(status);
    // Stays for what no branch below claims: 404, but also 302.
    Kind kind = Kind::InvalidRequest;
    if (status == 401)
        kind = isPermissionDenied(text) ? Kind::PermissionDenied : Kind::Unauthenticated;
    else if (status >= 500 || status < 200)
        kind = Kind::Server;
    return DatabaseError {kind, status, std::move(text)};
}

char const* toString(DatabaseError::Kind kind)
{
    switch (kind) {
    case DatabaseError::Kind::PermissionDenied:
        return "PermissionDenied";
    case DatabaseError::Kind::Unauthenticated:
        return "Unauthenticated";
    case DatabaseError::Kind::InvalidRequest:
        return "InvalidRequest";
    case DatabaseError::Kind::Network:
        return "Network";
    case DatabaseError::Kind::Offline:
        return "Offline";
    case DatabaseError::Kind::Server:
        return "Server";
    case DatabaseError::Kind::Cancelled:
        return "Cancelled";
    }
    return "?";
}

} // namespace vexlo::net

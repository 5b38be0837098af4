#pragma once
// Why a database operation or listener failed, as the game sees it. Built from the HTTP
// answer: the server's JSON `{"error": text}` body gives the message, the status the kind.
//
// Not for: deciding retries inside the game; database writes are fire-and-forget.
// Trap: the message never holds the request's URL, which carries the ID token.

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::net {

struct DatabaseError {
    enum class Kind {
        PermissionDenied, // the rules refused (401 "Permission denied", a stream's cancel)
        Unauthenticated, // the token was refused even after a refresh
        InvalidRequest, // a bad path, key, body or query (400 and other 4xx), refused locally too
        Network, // no answer: connection refused, timeout, broken transfer
        Offline, // the device is offline
        Server, // 5xx
        Cancelled, // the transfer was cancelled
    };

    Kind kind = Kind::Network;
    long status = 0; // the HTTP status; 0 when no answer arrived
    std::string message;

    // From an HTTP answer: transferError is HttpResponse::error ("" when an answer arrived).
    // nullopt for a 2xx answer.
    static std::optional<DatabaseError> fromAnswer(long status, std::string_view body, std::string_view transferError);
    // The text of a `{"error": text}` body (pretty-printed or not); "" when there is none.
    static std::string errorText(std::string_view body);
    static bool isPermissionDenied(std::string_view text);
};

char const* toString(DatabaseError::Kind kind);

} // namespace vexlo::net

#pragma once
// Calls HTTPS callable functions (the server's "date" function): POST <functionsUrl>/<name> with
// Content-Type application/json, body {"data": ...} and, when someone is signed in,
// "Authorization: Bearer <ID token>"; the answer's "result", or its "error" as a status name,
// message and details.
//
// How an answer is read (the callable protocol's client rules):
// - an "error" object's "status" wins over the HTTP status; an unknown status is INTERNAL;
// - without one, the HTTP status gives the code (400 INVALID_ARGUMENT, 401 UNAUTHENTICATED, 404
//   NOT_FOUND, 503 UNAVAILABLE, ...; an unlisted one UNKNOWN); an "error" member on a 2xx answer
//   without a status is still a failure: INTERNAL;
// - a 2xx answer that is not a JSON object, or has neither "result" nor "error": INTERNAL;
// - no answer at all: UNAVAILABLE (offline, refused, reset), or DEADLINE_EXCEEDED when the 70 s
//   limit ran out.
//
// Not for: streaming callables; retrying (the caller decides).
// Traps: the callback runs from the loop, never inside call(), and not after the client is
// destroyed. The ID token is looked up per call, so a token refreshed elsewhere is used at once.

#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vexlo::net {

struct CallableResult {
    std::optional<nlohmann::json> result; // set on success (null when the function returned nothing)
    std::string errorStatus; // a canonical name such as "UNAUTHENTICATED"; "" on success
    std::string errorMessage;
    nlohmann::json errorDetails; // null unless the function sent details
    // The server answered (whatever it said); false when the request got no answer at all.
    bool answered = false;

    bool ok() const { return result.has_value(); }
};

class FunctionsClient final : public Trackable {
public:
    using Callback = std::function<void(CallableResult)>;

    static constexpr double TIMEOUT_MS = 70000;

    // tokens may be null (calls go without a user); functionsBaseUrl "" means no backend.
    FunctionsClient(EventLoop& loop, HttpClient& http, IdTokenSource* tokens, std::string functionsBaseUrl);

    void call(std::string const& name, nlohmann::json data, Callback callback);

    // How an answer (or its absence) reads under the callable protocol.
    static CallableResult interpret(HttpResponse const& response);
    // The canonical status for an HTTP status when the body names none.
    static std::string statusForHttp(long status);

private:
    // An answer that arrived.
    static CallableResult interpretAnswer(HttpResponse const& response);
    void send(std::string const& name, nlohmann::json const& data, std::string const& idToken, Callback callback);

    EventLoop& _loop;
    HttpClient& _http;
    IdTokenSource* _tokens;
    std::string _baseUrl;
};

} // namespace vexlo::net

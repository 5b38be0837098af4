/*
 * Turns a named call with JSON data into an HTTP POST, and the outcome into a CallableResult.
 * call() picks the path: without a base URL it fails from the loop, without a signed-in user it
 * goes straight to send(), otherwise it asks for an ID token first. send() posts the request and
 * passes the response to interpret(), which handles transport errors itself and leaves answers to
 * interpretAnswer(). Weak handles guard both waits, so a callback is dropped when the client is
 * destroyed first.
 */
#include "net/FunctionsClient.h"

#include "net/BoundedJson.h"

#include <array>
#include <string_view>
#include <utility>

namespace vexlo::net {

namespace {

using nlohmann::json;

// "OK" must stay in the list: interpretAnswer() checks a status here before it looks for "OK", so
// without it an explicit OK would turn into INTERNAL. The comparison is case-sensitive.
constexpr std::array<std::string_view, 17> CANONICAL_STATUSES = {"OK", "CANCELLED", "UNKNOWN", "INVALID_ARGUMENT",
    "DEADLINE_EXCEEDED", "NOT_FOUND", "ALREADY_EXISTS", "PERMISSION_DENIED", "UNAUTHENTICATED", "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION", "ABORTED", "OUT_OF_RANGE", "UNIMPLEMENTED", "INTERNAL", "UNAVAILABLE", "DATA_LOSS"};

bool isCanonical(std::string const& status)
{
    for (auto const known : CANONICAL_STATUSES) {
        if (status == known)
            return true;
    }
    return false;
}

// Leaves result unset, which is what makes ok() false. answered stays false too; interpret() sets
// it afterwards for answers that arrived.
CallableResult failure(std::string status, std::string message, json details = nullptr)
{
    CallableResult result;
    result.errorStatus = std::move(status);
    result.errorMessage = std::move(message);
    result.errorDetails = std::move(details);
    return result;
}

} // namespace

FunctionsClient::FunctionsClient(EventLoop& loop, HttpClient& http, IdTokenSource* tokens, std::string functionsBaseUrl)
    : _loop(loop)
    , _http(http)
    , _tokens(tokens)
    , _baseUrl(std::move(functionsBaseUrl))
{
}

std::string FunctionsClient::statusForHttp(long status)
{
    if (status >= 200 && status < 300)
        return "OK";
    switch (status) {
    case 400:
        return "INVALID_ARGUMENT";
    case 401:
        return "UNAUTHENTICATED";
    case 403:
        return "PERMISSION_DENIED";
    case 404:
        return "NOT_FOUND";
    case 409:
        return "ABORTED";
    case 429:
        return "RESOURCE_EXHAUSTED";
    case 499:
        return "CANCELLED";
    case 500:
        return "INTERNAL";
    case 501:
        return "UNIMPLEMENTED";
    case 503:
        return "UNAVAILABLE";
    case 504:
        return "DEADLINE_EXCEEDED";
    default:
        return "UNKNOWN";
    }
}

CallableResult FunctionsClient::interpret(HttpResponse const& response)
{
    // A transport error wins even if a status line had already come in. "timeout" is the exact
    // text HttpClient gives a transfer that ran out of time; other errors become UNAVAILABLE with
    // their text as the message.
    if (!response.error.empty()) {
        if (response.error == "timeout")
            return failure("DEADLINE_EXCEEDED", "deadline-exceeded");
        return failure("UNAVAILABLE", response.error);
    }
    CallableResult result = interpretAnswer(response);
    result.answered = true;
    return result;
}

CallableResult FunctionsClient::interpretAnswer(HttpResponse const& response)
{
    std::string problem;
    json const body = parseBoundedJson(response.body, &problem);
    std::string const httpStatus = statusForHttp(response.status);
    auto const error = body.is_object() ? body.find("error") : body.end();
    bool const hasError = body.is_object() && error != body.end();
    // The body's own status goes first: HTTP 500 with {"error":{"status":"NOT_FOUND"}} gives
    // NOT_FOUND, and the empty message is replaced by that name.
    if (hasError && error->is_object()) {
        auto const status = error->find("status");
        std::string const message
            = error->value("message", json()).is_string() ? (*error)["message"].get<std::string>() : std::string();
        json const details = error->value("details", json());
        if (status != error->end() && status->is_string()) {
            std::string const name = status->get<std::string>();
            if (!isCanonical(name))
                return failure("INTERNAL", "INTERNAL", details);
            // An explicit OK is no error: the answer is read as a success.
            if (name != "OK")
                return failure(name, message.empty() ? name : message, details);
        } else {
            // An error object without a status string cannot be a success, so a 2xx code becomes
            // INTERNAL here, while a 404 keeps NOT_FOUND.
            std::string const code = httpStatus == "OK" ? "INTERNAL" : httpStatus;
            return failure(code, message.empty() ? code : message, details);
        }
    }
    // Checked before the body's shape, so a 503 with an HTML page reads as UNAVAILABLE and not as
    // a JSON problem. An explicit OK in the body does not rescue a failed HTTP status.
    if (httpStatus != "OK")
        return failure(httpStatus, httpStatus);
    if (hasError && !error->is_object())
        return failure("INTERNAL", "Response has an error member that is not an object.");
    if (body.is_discarded() && problem != "not JSON")
        return failure("INTERNAL", "Response is " + problem + ".");
    if (!body.is_object())
        return failure("INTERNAL", "Response is not a JSON object.");
    CallableResult result;
    // "result" wins over "data" when both are there. A null value still counts as success, because
    // the optional then holds a JSON null.
    if (auto it = body.find("result"); it != body.end())
        result.result = *it;
    else if (auto legacy = body.find("data"); legacy != body.end())
        result.result = *legacy;
    else
        return failure("INTERNAL", "Response is missing data field.");
    return result;
}

void FunctionsClient::call(std::string const& name, json data, Callback callback)
{
    if (_baseUrl.empty()) {
        _loop.after(*this, 0, [callback = std::move(callback)] { callback(failure("UNAVAILABLE", "no backend")); });
        return;
    }
    if (!_tokens || _tokens->uid().empty()) {
        send(name, data, {}, std::move(callback));
        return;
    }
    WeakHandle<FunctionsClient> self(this);
    _tokens->getIdToken(false,
        [self, name, data = std::move(data), callback = std::move(callback)](std::string const& idToken) mutable {
            // Without a token (a failed refresh) the call still goes, as nobody's.
            if (FunctionsClient* client = self.get())
                client->send(name, data, idToken, std::move(callback));
        });
}

void FunctionsClient::send(std::string const& name, json const& data, std::string const& idToken, Callback callback)
{
    HttpRequest request;
    request.method = "POST";
    request.url = _baseUrl + "/" + name;
    request.headers = {{"Content-Type", "application/json"}};
    if (!idToken.empty())
        request.headers.emplace_back("Authorization", "Bearer " + idToken);
    // dump() throws if a string in data is not valid UTF-8, so callers must pass valid text.
    request.body = json {{"data", data}}.dump();
    request.timeoutMs = TIMEOUT_MS;
    WeakHandle<FunctionsClient> self(this);
    _http.send(std::move(request), [self, callback = std::move(callback)](HttpResponse response) {
        if (self)
            callback(interpret(response));
    });
}

} // namespace vexlo::net

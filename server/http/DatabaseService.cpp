/*
 * Turns HTTP requests on database locations into reads, streams and writes of the tree store,
 * subject to the access rules. A request first passes the checks that need no stored data: path,
 * method, parameters, identity and body. What they produce goes into a shared job that the poster
 * runs on the database's queue, where rules and store are consulted. A read answers at once, opens
 * a stream or leaves a slow query to a callback; a write answers when the store reports it
 * durable. The steps that answer also return, so that a request gets one response.
 */
#include "http/DatabaseService.h"

#include "http/JsonText.h"
#include "http/ServerLog.h"
#include "store/JsonBody.h"
#include "store/StoreError.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>

namespace vexlo::server {

namespace {

// Parameters that only a read may carry; on a write they are refused with 400.
const std::set<std::string, std::less<>> READ_PARAMETERS = {"shallow", "orderBy", "limitToFirst", "limitToLast",
    "startAt", "endAt", "equalTo", "format", "download", "timeout"};
// The part of the read parameters that selects or orders children; a stream accepts none of them.
const std::set<std::string, std::less<>> FILTER_PARAMETERS
    = {"orderBy", "limitToFirst", "limitToLast", "startAt", "endAt", "equalTo"};
const std::set<std::string, std::less<>> WRITE_SIZE_LIMITS = {"tiny", "small", "medium", "large", "unlimited"};

std::string upperCase(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "<n>ms", "<n>s" or "<n>min", above zero and at most 15 minutes.
bool validTimeout(const std::string& text)
{
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // Nine digits at most keep both the conversion and the multiplication by 60000 far inside the
    // range of long long.
    if (digits == 0 || digits > 9)
        return false;
    long long value = std::stoll(text.substr(0, digits));
    std::string unit = text.substr(digits);
    // An unknown or missing unit gives -1 and fails the range check. "15min" is 900000 ms and
    // passes; "16min" and "0s" do not.
    long long ms = unit == "ms" ? value : unit == "s" ? value * 1000 : unit == "min" ? value * 60000 : -1;
    return ms > 0 && ms <= 15 * 60000;
}

// A request path alone does not show what a write touches: the reserved key may be the first step
// of an entry's path, or a member of an object written at the root. Both forms are looked for.
bool touchesReservedKey(const PreparedWrite& write)
{
    for (auto& entry : write.entries()) {
        if (!entry.path.empty() && entry.path[0] == DatabaseService::RESERVED_KEY)
            return true;
        if (entry.path.empty() && entry.value.is_object() && entry.value.contains(DatabaseService::RESERVED_KEY))
            return true;
    }
    return false;
}

std::string render(const nlohmann::json& value, const std::string* print)
{
    return jsonText(value, print && *print == "pretty" ? 2 : -1);
}

// What a read answers with its value: the parameters are copies, as a deferred query answers
// after its request is gone.
HttpResponse readResponse(const nlohmann::json& value, const std::optional<std::string>& print,
    const std::optional<std::string>& etag, const std::optional<std::string>& download)
{
    if (print && *print == "silent")
        return HttpResponse {204, "", "", {}};
    HttpResponse response = HttpResponse::json(200, render(value, print ? &*print : nullptr));
    if (etag)
        response.headers.emplace_back("ETag", *etag);
    if (download) {
        // The name comes from the query: keep only plain file-name characters, so that no quote
        // or line break can reach the header.
        std::string name;
        for (char c : *download)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
                name += c;
        // The name "a b/c.json" becomes "abc.json"; if no character is left, "data.json" stands
        // in.
        response.headers.emplace_back(
            "Content-Disposition", "attachment; filename=\"" + (name.empty() ? std::string("data.json") : name) + "\"");
    }
    return response;
}

// Turns a pointer into the request's parameters into an owned value that a deferred answer can
// keep.
std::optional<std::string> copyOf(const std::string* text)
{
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

} // namespace

// The store, rules, hub, authenticator and clock are kept by reference and must outlive the
// service and the tasks it has posted.
DatabaseService::DatabaseService(TreeStore& store, const RulesEngine& rules, StreamHub& hub,
    RequestAuthenticator& authenticator, const ServerClock& clock, std::shared_ptr<LoopPoster> poster)
    : _store(store)
    , _rules(rules)
    , _hub(hub)
    , _authenticator(authenticator)
    , _clock(clock)
    , _poster(std::move(poster))
{
}

HttpResponse DatabaseService::error(int status, const std::string& text)
{
    return HttpResponse::json(status, jsonText(nlohmann::json {{"error", text}}));
}

// What a request carries from handle to the queue. It owns its data, because handle has returned
// by the time it may run. The body stays null for reads and DELETE, and the query stays unset for
// writes and shallow reads.
struct DatabaseService::Job {
    HttpRequest request;
    RequestTarget target;
    std::string method;
    Path path;
    bool isRead = false;
    std::shared_ptr<const RequestIdentity> identity;
    nlohmann::json body;
    std::optional<QuerySpec> query;
};

// Runs on the caller's thread and must not touch the store, whose work belongs on the queue. The
// checks go from cheap to costly, with authentication and body parsing last.
void DatabaseService::handle(HttpRequest&& request, const RequestTarget& target, std::shared_ptr<Responder> responder)
{
    auto job = std::make_shared<Job>();
    try {
        if (!target.valid) {
            responder->respond(error(400, "Invalid query string"));
            return;
        }
        if (!target.repeated.empty()) {
            responder->respond(error(400, "Query parameter " + target.repeated.front() + " given more than once"));
            return;
        }
        auto keys = databaseKeys(target.path);
        if (!keys) {
            responder->respond(error(400, INVALID_PATH_TEXT));
            return;
        }
        std::string text;
        for (auto& key : *keys)
            text += "/" + key;
        // The keys are joined again for the parser: "a" and "b" give "/a/b", and no keys give the
        // root "/".
        job->path = Path::parse(text.empty() ? "/" : text);
        if (!job->path.empty() && job->path[0] == RESERVED_KEY) {
            responder->respond(error(400, "Invalid path: \"static\" is reserved for the server's own files"));
            return;
        }

        std::string method = request.method;
        // A header that is not empty wins over the query parameter of the same name.
        std::string override(request.header("x-http-method-override"));
        if (auto* parameter = target.parameter("x-http-method-override"); parameter && override.empty())
            override = *parameter;
        if (!override.empty()) {
            override = upperCase(override);
            // Only a POST can stand for another method, so a GET can never turn into a write.
            if (method != "POST" || (override != "PUT" && override != "PATCH" && override != "DELETE")) {
                responder->respond(error(400, "Method override is accepted only on POST, for PUT, PATCH or DELETE"));
                return;
            }
            method = override;
        }
        // Answered before parameters and identity are checked, as a browser sends its preflight
        // without credentials.
        if (method == "OPTIONS") {
            HttpResponse response = HttpResponse::json(200, "");
            response.headers.emplace_back("Access-Control-Allow-Methods", "GET, PUT, POST, PATCH, DELETE, OPTIONS");
            response.headers.emplace_back("Access-Control-Allow-Headers",
                "Content-Type, Authorization, X-HTTP-Method-Override, X-Firebase-ETag, If-Match");
            responder->respond(std::move(response));
            return;
        }
        bool isRead = method == "GET" || method == "HEAD";
        bool isWrite = method == "PUT" || method == "POST" || method == "PATCH" || method == "DELETE";
        if (!isRead && !isWrite) {
            responder->respond(error(405, "Method not allowed"));
            return;
        }
        // Parameters are tied to the kind of request: orderBy on a PUT and writeSizeLimit on a GET
        // are refused, callback and access_token on both.
        for (auto& [name, value] : target.query) {
            if ((READ_PARAMETERS.count(name) && !isRead) || (name == "writeSizeLimit" && !isWrite) || name == "callback"
                || name == "access_token") {
                responder->respond(error(400, "The parameter " + name + " is not supported for " + method + " here"));
                return;
            }
        }
        if (auto* print = target.parameter("print"); print && *print != "pretty" && *print != "silent") {
            responder->respond(error(400, "print must be pretty or silent"));
            return;
        }
        if (auto* limit = target.parameter("writeSizeLimit"); limit && !WRITE_SIZE_LIMITS.count(*limit)) {
            responder->respond(error(400, "writeSizeLimit must be tiny, small, medium, large or unlimited"));
            return;
        }
        if (auto* timeout = target.parameter("timeout"); timeout && !validTimeout(*timeout)) {
            responder->respond(error(400, "timeout must be a positive time of at most 15min, as 100ms, 5s or 2min"));
            return;
        }

        // An identity that came with the request is used as it is; otherwise the auth parameter,
        // the Authorization header and the remote address decide.
        if (request.identity) {
            job->identity = std::move(request.identity);
        } else {
            auto authenticated = _authenticator.authenticateRequest(
                target.parameter("auth"), request.header("authorization"), request.remoteAddress);
            if (auto* failure = std::get_if<std::string>(&authenticated)) {
                responder->respond(error(401, *failure));
                return;
            }
            job->identity = std::get<std::shared_ptr<const RequestIdentity>>(std::move(authenticated));
        }
        // Parsing is the costly part of a write and needs no shared state: do it here, not on
        // the database's queue.
        if (method == "PUT" || method == "POST" || method == "PATCH")
            job->body = parseBody(request.body, method == "PATCH" ? BodyKind::Update : BodyKind::Value);
        // A shallow read takes its own branch in read, which refuses filters beside it, so no
        // query is parsed here.
        if (isRead && !target.parameter("shallow"))
            job->query = QuerySpec::fromParameters(target.query);
        job->method = std::move(method);
        job->isRead = isRead;
        job->target = target;
        // Moved last, since the lines above still read the headers, the body and the identity.
        job->request = std::move(request);
    } catch (const StoreError& e) {
        // A StoreError describes a fault in the request and its text goes to the client; other
        // exceptions are logged and answered with a general message.
        responder->respond(error(400, e.what()));
        return;
    } catch (const std::exception& e) {
        logLine(LogLevel::Error, std::string("database request failed: ") + e.what());
        responder->respond(error(500, "Internal server error"));
        return;
    }
    // The task shares ownership of job and responder, which keeps both alive until it has run. A
    // false result means the task was not taken, so the answer must come from here.
    if (!_poster->run([this, job, responder] { execute(*job, responder); }))
        responder->respond(error(503, "The server is shutting down"));
}

// The entry point on the queue. It needs its own handlers, because those in handle no longer cover
// code that runs later. A conditional write that had to wait comes through here a second time.
void DatabaseService::execute(Job& job, const std::shared_ptr<Responder>& responder)
{
    try {
        if (job.isRead)
            read(job, responder);
        else
            write(job, responder);
    } catch (const StoreError& e) {
        responder->respond(error(400, e.what()));
    } catch (const std::exception& e) {
        logLine(LogLevel::Error, std::string("database request failed: ") + e.what());
        responder->respond(error(500, "Internal server error"));
    }
}

void DatabaseService::read(Job& job, const std::shared_ptr<Responder>& responder)
{
    const HttpRequest& request = job.request;
    const RequestTarget& target = job.target;
    const Path& path = job.path;
    auto& identity = job.identity;
    if (request.hasHeader("if-match")) {
        responder->respond(error(400, "if-match is not supported for reads"));
        return;
    }
    // Checked before streams, shallow reads and queries, so a caller without permission learns
    // nothing about the data or its indexes.
    if (!_rules.canRead(path, identity->auth, *_store.view(), _clock.nowMs())) {
        responder->respond(error(401, PERMISSION_DENIED_TEXT));
        return;
    }
    const std::string* print = target.parameter("print");
    bool hasFilter = std::any_of(target.query.begin(), target.query.end(),
        [](auto& parameter) { return FILTER_PARAMETERS.count(parameter.first) > 0; });

    // Searched as a part of the header, so a list of accepted types that includes event streams
    // also opens one.
    if (request.header("accept").find("text/event-stream") != std::string_view::npos) {
        if (hasFilter || target.parameter("shallow")) {
            responder->respond(error(400, "Streams are offered for plain locations only, without queries"));
            return;
        }
        // The identity is handed over to the hub; nothing after this line uses the job.
        _hub.open(path, std::move(identity), *responder, request.remoteAddress);
        return;
    }

    std::optional<std::string> printMode = copyOf(print);
    std::optional<std::string> download = copyOf(target.parameter("download"));
    bool wantEtag = request.header("x-firebase-etag") == "true";
    nlohmann::json value;
    if (auto* shallow = target.parameter("shallow")) {
        // The parameter's presence selects this branch, so even "shallow=false" is refused and
        // does not fall back to a full read.
        if (*shallow != "true") {
            responder->respond(error(400, "shallow must be true"));
            return;
        }
        // Only auth, print and ns may stand beside shallow.
        bool mixed = std::any_of(target.query.begin(), target.query.end(), [](auto& parameter) {
            return parameter.first != "shallow" && parameter.first != "auth" && parameter.first != "print"
                && parameter.first != "ns";
        });
        if (mixed) {
            responder->respond(error(400, "Mixing shallow with other query parameters is not supported"));
            return;
        }
        value = _store.get(path, Shallow::Yes);
    } else if (job.query) {
        // The rules can refuse a query, with the text for the client, before any scan starts.
        if (auto indexError = _rules.checkQuery(path, *job.query)) {
            responder->respond(error(400, *indexError));
            return;
        }
        // A query on an index still being built is scanned off this thread (the ETag is of the
        // state it reads), so that the writes and reads queued behind it go on.
        std::optional<std::string> etag = wantEtag ? std::optional<std::string>(_store.etag(path)) : std::nullopt;
        // The result is either returned here or passed to the callback later. The callback
        // captures copies and the shared responder, since the job may be gone by then.
        std::optional<nlohmann::json> now
            = _store.queryOrDefer(path, *job.query, [responder, printMode, etag, download](nlohmann::json later) {
                  responder->respond(readResponse(later, printMode, etag, download));
              });
        if (now)
            responder->respond(readResponse(*now, printMode, etag, download));
        // Returns in both cases: falling through would send a second answer.
        return;
    } else {
        value = _store.get(path);
    }
    std::optional<std::string> etag = wantEtag ? std::optional<std::string>(_store.etag(path)) : std::nullopt;
    responder->respond(readResponse(value, printMode, etag, download));
}

// The order matters: form checks, the if-match condition, preparation, the write rules, then
// apply. Nothing is handed to the store for writing before the rules have agreed.
void DatabaseService::write(Job& job, const std::shared_ptr<Responder>& responder)
{
    const std::string& method = job.method;
    const HttpRequest& request = job.request;
    const RequestTarget& target = job.target;
    const Path& path = job.path;
    const RequestIdentity& identity = *job.identity;
    const nlohmann::json& body = job.body;
    // An update of nothing but null removes the location, as a PUT of null does (the command-line
    // tools remove a node so).
    bool removes = method == "DELETE" || (method == "PATCH" && body.is_null());
    bool wantEtag = request.header("x-firebase-etag") == "true";
    bool hasIfMatch = request.hasHeader("if-match");
    if (method == "PATCH" && (wantEtag || hasIfMatch)) {
        responder->respond(error(400, "ETags are not supported for PATCH"));
        return;
    }
    if (method == "POST" && hasIfMatch) {
        responder->respond(error(400, "if-match is supported only for PUT and DELETE"));
        return;
    }
    // A bare number, string or array has no paths to update; null was already taken as a removal.
    if (method == "PATCH" && !removes && !body.is_object()) {
        responder->respond(error(400, "Invalid data; an update must be an object of paths and values."));
        return;
    }

    if (hasIfMatch && _store.hasPendingWrites(path)) {
        // The ETag speaks of acknowledged data, but the write would land on the latest: until
        // the writes pending here are acknowledged the two differ, so the check waits for them.
        Path at = path;
        // path, request and the other references point into job, so the path is copied before the
        // move and none of them may be used after it.
        auto again = std::make_shared<Job>(std::move(job));
        // The whole write starts again from execute, so permission and ETag are judged on the
        // state at that time, and it waits again if new writes are pending.
        _store.afterPendingWrites(at, [this, again, responder] { execute(*again, responder); });
        return;
    }
    if (hasIfMatch) {
        // A failed condition answers with the stored value and its ETag (a hash that gives away
        // short values such as a room's secret numbers), so the condition is only for those who
        // may read there: anyone else is refused before anything is compared.
        if (!_rules.canRead(path, identity.auth, *_store.view(), _clock.nowMs())) {
            responder->respond(error(401, PERMISSION_DENIED_TEXT));
            return;
        }
        std::string expected(request.header("if-match"));
        std::string current = _store.etag(path);
        // "null_etag" matches when nothing is stored at the path; other values must equal the
        // current ETag exactly.
        bool matches = expected == "null_etag" ? _store.get(path).is_null() : expected == current;
        if (!matches) {
            // The 412 carries the current value with its ETag, so the client can redo its change
            // and try again without another read.
            HttpResponse response = HttpResponse::json(412, jsonText(_store.get(path)));
            response.headers.emplace_back("ETag", current);
            responder->respond(std::move(response));
            return;
        }
    }

    // removes is tested before the update case, because a PATCH of null has to become a set of
    // null and not an update.
    PreparedWrite prepared = method == "PUT" ? _store.prepareSet(path, body)
        : removes                            ? _store.prepareSet(path, nullptr)
        : method == "POST"                   ? _store.preparePush(path, body)
                                             : _store.prepareUpdate(path, body);
    // Needs the prepared write: a PATCH at the root can name the reserved key in its body although
    // the request path does not.
    if (touchesReservedKey(prepared)) {
        responder->respond(error(400, "Invalid path: \"static\" is reserved for the server's own files"));
        return;
    }
    // `data` is the tree the write lands on: acknowledged writes and those still on their way.
    auto before = _store.view({}, Reading::Latest);
    // The rules judge the tree as it would be after the write, beside the one before it.
    auto after = _store.afterView(prepared);
    if (!_rules.canWrite(prepared, identity.auth, *before, *after, _clock.nowMs())) {
        responder->respond(error(401, PERMISSION_DENIED_TEXT));
        return;
    }
    before.reset();
    after.reset();

    const std::string* print = target.parameter("print");
    // Built now because it needs the prepared write's echo, and the write is moved into apply
    // below; it is sent only on acknowledgement.
    HttpResponse response;
    if (print && *print == "silent")
        response = HttpResponse {204, "", "", {}};
    else
        response = HttpResponse::json(200, removes ? std::string("null") : render(prepared.echo(), print));
    // Also taken before the move; the ETag at the end is asked for this path.
    Path written = prepared.path();

    auto batch = _hub.beginBatch();
    // Ends the batch on each way out of this method, including an exception from apply or from the
    // ETag lookup.
    struct BatchEnd {
        StreamHub& hub;
        ~BatchEnd() { hub.endBatch(); }
    } batchEnd {_hub};
    // Shared between the callback, which sends it, and the last lines of this method, which may
    // still add a header.
    auto reply = std::make_shared<HttpResponse>(std::move(response));
    // The store acknowledges on this queue, its listeners (the streams) having heard of the write
    // just before: answered at once, the writer hears of it with them, never before it is safe.
    _store.apply(std::move(prepared), [batch, responder, reply](std::error_code ec) {
        if (ec) {
            logLine(LogLevel::Error, "a write could not be made durable: " + ec.message());
            responder->respond(error(500, "The write could not be saved"));
            return;
        }
        // The streams' batch is released first and the writer answered after it.
        batch->release();
        responder->respond(std::move(*reply));
    });
    // The ETag is that of the new state, so it can only be asked for after apply, and with
    // Reading::Latest because the write is not acknowledged yet. The callback must therefore not
    // run before this method returns. A conditional write gets no ETag here.
    if (wantEtag && !hasIfMatch)
        reply->headers.emplace_back("ETag", _store.etag(written, Reading::Latest));
}

} // namespace vexlo::server

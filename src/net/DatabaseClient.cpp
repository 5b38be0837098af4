/*
 * Talks to a JSON database over HTTP: single requests for reads, queries and writes, and one
 * long-lived event stream for each path that has listeners. A request goes from start() through
 * withToken() and send() to finish(), which may send it once more with a fresh token. A stream
 * goes from openStream() to connectStream(); its events pass through onStreamData() and
 * applyEvent() into the stream's local copy, and deliver() hands that to the listeners. Generation
 * numbers tell callbacks of an older connection from the current one, and weak handles drop
 * answers that arrive after the client is gone.
 */
#include "net/DatabaseClient.h"

#include "net/BoundedJson.h"
#include "net/DatabasePath.h"
#include "net/EventStreamParser.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"

#include <algorithm>

namespace vexlo::net {

// One read, query or write while it is under way. The token callback and the HTTP handler share
// it, and it holds everything needed to send the same request a second time.
struct DatabaseClient::Request {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string body;
    // Gets the error, or the answer's body.
    std::function<void(std::optional<DatabaseError>, std::string)> done;
    // Set by finish() before the second try, so that another Unauthenticated answer reaches the
    // caller and does not start a further round.
    bool retried = false;
};

// The state of one path's stream, which outlives its connections: copy, delivered, listeners and
// backoffMs carry over a reconnect, while connectStream() starts each connection with a new
// parser, token and openedAtMs.
struct DatabaseClient::Stream {
    std::string path;
    LocalCopy copy;
    // Stays true over reconnects, so a first event that only repeats the known value is not
    // delivered again.
    bool delivered = false; // listeners have seen a value of this stream
    std::vector<ListenerId> listeners; // in the order they were added
    HttpTransferId transfer = 0;
    // Bumped whenever the stream (re)opens, so callbacks of an older connection do nothing.
    std::uint64_t generation = 0;
    // The token this connection was opened with; checkTokens() compares it with the one the source
    // gives now.
    std::string token;
    EventStreamParser parser;
    // The step for the next reconnect. scheduleReconnect() doubles it up to maxBackoffMs and puts
    // it back to initialBackoffMs once a connection has stayed open for healthyStreamMs.
    double backoffMs = 0;
    EventId retryTimer = 0;
    double openedAtMs = -1; // loop time of the 2xx answer; -1 while not open
    // Allows one forced refresh until a 2xx answer clears it; a second refusal in a row ends in
    // cancelStream().
    bool refreshedAfter401 = false;
    // Connected (or connecting) and the node's value has not arrived yet: a virtual loop waits
    // for it, so a scripted run sees the first value at the moment it listened.
    bool awaitingFirstEvent = false;
};

namespace {

// A seed other than 0 is used as it is and makes jitter and push ids repeatable; 0 asks for a
// random one, put together from two 32-bit draws.
std::uint64_t seedFrom(std::uint64_t seed)
{
    return seed != 0 ? seed : (std::uint64_t(std::random_device {}()) << 32) ^ std::random_device {}();
}

DatabaseError invalid(std::string message)
{
    return DatabaseError {DatabaseError::Kind::InvalidRequest, 0, std::move(message)};
}

// The body of a read's answer as JSON; the error when it is not JSON.
std::optional<DatabaseError> parseAnswer(std::string const& body, nlohmann::json& value)
{
    // A body of null is valid JSON and gives no error: only a discarded value, from bad or too
    // deeply nested text, does.
    std::string problem;
    value = parseBoundedJson(body, &problem);
    if (value.is_discarded())
        return DatabaseError {DatabaseError::Kind::Server, 200, "unreadable answer (" + problem + ")"};
    return std::nullopt;
}

} // namespace

// The first draw of _random seeds _pushIds, so _random has to be initialized before it. Trailing
// slashes come off the address because url() puts a slash before each segment.
DatabaseClient::DatabaseClient(
    EventLoop& loop, HttpClient& http, IdTokenSource* tokens, std::string databaseUrl, Options options)
    : _loop(loop)
    , _http(http)
    , _tokens(tokens)
    , _databaseUrl(std::move(databaseUrl))
    , _options(options)
    , _random(seedFrom(options.randomSeed))
    , _pushIds(_random())
{
    while (!_databaseUrl.empty() && _databaseUrl.back() == '/')
        _databaseUrl.pop_back();
    _loop.addSource(*this);
}

// Cancels the requests and streams still under way. Callbacks of unfinished requests are not
// called from here, so a caller that destroys the client must not wait for them.
DatabaseClient::~DatabaseClient()
{
    _loop.removeSource(*this);
    for (auto id : _requests)
        _http.cancel(id);
    for (auto& [path, stream] : _streams) {
        if (stream->transfer)
            _http.cancel(stream->transfer);
    }
    // Timers were made with this client as their owner and die with it.
}

// Counts only streams that are connected and still owe their first event. A stream that has
// delivered its value stays open for as long as it has listeners and would otherwise keep a
// virtual loop waiting; one between connections has no transfer and does not count either.
bool DatabaseClient::hasPendingWork() const
{
    return std::any_of(_streams.begin(), _streams.end(),
        [](auto const& entry) { return entry.second->transfer != 0 && entry.second->awaitingFirstEvent; });
}

DatabaseReference DatabaseClient::ref(std::string_view path)
{
    return DatabaseReference(this, std::string(path));
}

DatabaseReference DatabaseClient::root()
{
    return DatabaseReference(this, "");
}

std::string DatabaseClient::nextPushId()
{
    return _pushIds.next(_loop.timeMs());
}

// ---- requests -------------------------------------------------------------------------------

void DatabaseClient::failLater(std::function<void(DatabaseError)> callback, DatabaseError error)
{
    // Even with a delay of 0 the callback runs from the loop, after the calling method has
    // returned, so callers never see their callback run inside the call. The timer belongs to the
    // client: if the client goes first, the callback is dropped.
    _loop.after(*this, 0, [callback = std::move(callback), error = std::move(error)] { callback(error); });
}

// Sends the body with the given method. The callback may be empty, in which case a failure is not
// reported to anyone.
void DatabaseClient::write(std::string method, std::string const& path, std::string body, WriteCallback callback)
{
    if (auto problem = DatabasePath::problem(path)) {
        if (callback)
            failLater([callback](DatabaseError error) { callback(error); }, invalid(*problem));
        return;
    }
    auto request = std::make_shared<Request>();
    request->method = std::move(method);
    request->path = path;
    // The echo of a write is of no use to the game.
    request->parameters.emplace_back("print", "silent");
    request->body = std::move(body);
    request->done = [callback = std::move(callback)](std::optional<DatabaseError> error, std::string) {
        if (callback)
            callback(std::move(error));
    };
    start(std::move(request), false);
}

// Checks everything before anything is sent: each key is normalized, joined to the base path and
// validated there, and the first problem fails the whole update through the callback. The body is
// rebuilt with the normalized keys, so what is sent is what was checked.
void DatabaseClient::update(std::string const& path, nlohmann::json const& values, WriteCallback callback)
{
    auto fail = [&](std::string message) {
        if (callback)
            failLater([callback](DatabaseError error) { callback(error); }, invalid(std::move(message)));
    };
    if (auto problem = DatabasePath::problem(path))
        return fail(*problem);
    if (!values.is_object())
        return fail("update: the values must be an object of relative paths");
    nlohmann::json body = nlohmann::json::object();
    std::vector<std::string> paths;
    for (auto const& [key, value] : values.items()) {
        auto relative = DatabasePath::normalize(key);
        auto full = DatabasePath::join(path, relative);
        if (relative.empty())
            return fail("update: an empty path");
        if (auto problem = DatabasePath::problem(full))
            return fail("update: " + *problem);
        paths.push_back(relative);
        body[relative] = value;
    }
    // Sorted, an ancestor comes right before its descendants (or an equal path).
    std::sort(paths.begin(), paths.end());
    for (std::size_t i = 1; i < paths.size(); ++i) {
        if (DatabasePath::overlaps(paths[i - 1], paths[i]))
            return fail("update: \"" + paths[i - 1] + "\" and \"" + paths[i] + "\" overlap");
    }
    // An update of nothing succeeds without a request, but still reports through the loop like the
    // other outcomes.
    if (values.empty()) {
        if (callback)
            _loop.after(*this, 0, [callback] { callback(std::nullopt); });
        return;
    }
    write("PATCH", path, body.dump(), std::move(callback));
}

// Fetches a node once. The callback has to be set, since it is called without a check. The key is
// taken from the path up front, so the snapshot carries it on failure as well as on success. Only
// reads whose path is valid are counted in _readsByPath.
void DatabaseClient::read(std::string const& path, ReadCallback callback)
{
    std::string key = DatabasePath::lastSegment(path);
    if (auto problem = DatabasePath::problem(path)) {
        failLater(
            [callback, key](DatabaseError error) { callback(error, DataSnapshot::absent(key)); }, invalid(*problem));
        return;
    }
    ++_readsByPath[path];
    auto request = std::make_shared<Request>();
    request->method = "GET";
    request->path = path;
    request->done = [callback = std::move(callback), key](std::optional<DatabaseError> error, std::string body) {
        nlohmann::json value;
        if (!error)
            error = parseAnswer(body, value);
        if (error)
            return callback(std::move(error), DataSnapshot::absent(key));
        callback(std::nullopt, DataSnapshot(key, std::move(value)));
    };
    start(std::move(request), false);
}

// Runs a query once; its callback, too, must be set. The answer is an object of the matching
// children, which the keyless snapshot splits into one snapshot for each child, in key order. An
// answer that is null or a scalar gives an empty list.
void DatabaseClient::query(DatabaseQuery const& query, QueryCallback callback)
{
    if (auto problem = query.problem()) {
        failLater([callback](DatabaseError error) { callback(error, {}); }, invalid(*problem));
        return;
    }
    ++_readsByPath[query.path()];
    auto request = std::make_shared<Request>();
    request->method = "GET";
    request->path = query.path();
    request->parameters = query.parameters();
    request->done = [callback = std::move(callback)](std::optional<DatabaseError> error, std::string body) {
        nlohmann::json value;
        if (!error)
            error = parseAnswer(body, value);
        if (error)
            return callback(std::move(error), {});
        callback(std::nullopt, DataSnapshot("", std::move(value)).children());
    };
    start(std::move(request), false);
}

// Calls then with a token, or at once with "" when the client has no token source. The callbacks
// passed in use a bare this; the weak handle here is what keeps them from running after the client
// is destroyed, so a token should be asked for through this method.
void DatabaseClient::withToken(bool forceRefresh, std::function<void(std::string const&)> then)
{
    if (!_tokens) {
        then("");
        return;
    }
    WeakHandle<DatabaseClient> self(this);
    _tokens->getIdToken(forceRefresh, [self, then = std::move(then)](std::string const& token) {
        if (self)
            then(token);
    });
}

void DatabaseClient::start(std::shared_ptr<Request> request, bool forceRefresh)
{
    withToken(forceRefresh, [this, request](std::string const& token) { send(request, token); });
}

// Builds the REST address of a node. Path "a/b" with print=silent and token "t" gives
// <base>/a/b.json?print=silent&auth=t, and the root gives <base>/.json. Segments are escaped one
// at a time, so the slashes between them stay. The token is part of the result, so the address
// must not be logged.
std::string DatabaseClient::url(std::string const& path,
    std::vector<std::pair<std::string, std::string>> const& parameters, std::string const& token) const
{
    std::string result = _databaseUrl;
    for (auto const& segment : DatabasePath::split(path))
        result.append("/").append(HttpClient::escape(segment));
    result.append(path.empty() ? "/.json" : ".json");
    char separator = '?';
    auto add = [&](std::string const& name, std::string const& value) {
        result.push_back(separator);
        result.append(name).append("=").append(HttpClient::escape(value));
        separator = '&';
    };
    for (auto const& [name, value] : parameters)
        add(name, value);
    if (!token.empty())
        add("auth", token);
    return result;
}

void DatabaseClient::send(std::shared_ptr<Request> request, std::string const& token)
{
    HttpRequest http;
    http.method = request->method;
    http.url = url(request->path, request->parameters, token);
    http.body = request->body;
    if (!http.body.empty())
        http.headers.emplace_back("Content-Type", "application/json");
    http.timeoutMs = _options.requestTimeoutMs;
    WeakHandle<DatabaseClient> self(this);
    // The handler needs the transfer's id, which is known only once _http.send() returns; the
    // shared cell lets the handler read it later.
    auto id = std::make_shared<HttpTransferId>(0);
    *id = _http.send(std::move(http), [self, request, id](HttpResponse response) {
        if (auto* client = self.get()) {
            // Taken off the list before finish(), whose callback may destroy the client and with
            // it _requests.
            client->_requests.erase(*id);
            client->finish(request, std::move(response));
        }
    });
    _requests.insert(*id);
}

void DatabaseClient::finish(std::shared_ptr<Request> request, HttpResponse response)
{
    auto error = DatabaseError::fromAnswer(response.status, response.body, response.error);
    // Without a token source there is nothing to refresh, so the refusal goes straight to the
    // caller.
    if (error && error->kind == DatabaseError::Kind::Unauthenticated && _tokens && !request->retried) {
        // An expired or refused token: one forced refresh and one more try.
        request->retried = true;
        start(std::move(request), true);
        return;
    }
    // NOTE: the callback may destroy this client.
    request->done(std::move(error), std::move(response.body));
}

// ---- listeners ------------------------------------------------------------------------------

DatabaseClient::Stream* DatabaseClient::findStream(std::string const& path, std::uint64_t generation)
{
    auto it = _streams.find(path);
    return it != _streams.end() && it->second->generation == generation ? it->second.get() : nullptr;
}

// Listeners of the same path share one stream: the first opens it, and later ones join it. An
// invalid path still gets an id, but nothing is registered under it, so onCancel is the only call
// that follows and unlisten() on that id does nothing.
ListenerId DatabaseClient::listen(std::string const& path, ValueHandler onValue, CancelHandler onCancel)
{
    ListenerId id = _nextListenerId++;
    if (auto problem = DatabasePath::problem(path)) {
        if (onCancel)
            failLater([onCancel](DatabaseError error) { onCancel(error); }, invalid(*problem));
        return id;
    }
    Listener listener {
        path, std::make_shared<ValueHandler>(std::move(onValue)), std::make_shared<CancelHandler>(std::move(onCancel))};
    auto it = _streams.find(path);
    if (it != _streams.end()) {
        it->second->listeners.push_back(id);
        if (it->second->delivered) {
            // The stream already has the node: this listener gets it as an event of its own.
            listener.wantsCurrent = true;
            _loop.after(*this, 0, [this, id] { deliverCurrent(id); });
        }
        _listeners.emplace(id, std::move(listener));
        return id;
    }
    // Listener and stream are both registered before openStream(), because without a token source
    // the connection is made within that call.
    _listeners.emplace(id, std::move(listener));
    auto stream = std::make_unique<Stream>();
    stream->path = path;
    stream->listeners.push_back(id);
    stream->backoffMs = _options.initialBackoffMs;
    auto& opened = *_streams.emplace(path, std::move(stream)).first->second;
    if (!_tokenTimer)
        _tokenTimer = _loop.every(*this, _options.tokenCheckIntervalMs, [this] { checkTokens(); });
    openStream(opened, false);
    return id;
}

// Unknown ids, and listeners already ended by cancelStream(), are ignored. The last listener of a
// path takes the stream with it, along with its local copy, so a later listen() starts from
// nothing.
void DatabaseClient::unlisten(ListenerId id)
{
    auto it = _listeners.find(id);
    if (it == _listeners.end())
        return;
    std::string path = it->second.path;
    _listeners.erase(it);
    auto streamIt = _streams.find(path);
    if (streamIt == _streams.end())
        return;
    auto& listeners = streamIt->second->listeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), id), listeners.end());
    if (listeners.empty()) {
        closeStream(*streamIt->second);
        _streams.erase(streamIt);
    }
}

// Stops the connection and a pending reconnect, and raises the generation so that callbacks still
// on their way find no stream. Call it before erasing the stream from _streams: a size of 1 is how
// it recognizes the last one.
void DatabaseClient::closeStream(Stream& stream)
{
    if (stream.transfer)
        _http.cancel(stream.transfer);
    stream.transfer = 0;
    if (stream.retryTimer)
        _loop.cancel(stream.retryTimer);
    stream.retryTimer = 0;
    ++stream.generation;
    if (_streams.size() == 1 && _tokenTimer) {
        // The last stream is going: nothing left to keep tokens fresh for.
        _loop.cancel(_tokenTimer);
        _tokenTimer = 0;
    }
}

// Drops the current connection and asks for a token. The generation is raised here for the wait
// and again in connectStream() for the connection: a new stream waits as 1 and connects as 2. If
// the stream is closed or reopened while the token is on its way, the number no longer matches and
// the token is ignored.
void DatabaseClient::openStream(Stream& stream, bool forceRefresh)
{
    if (stream.transfer)
        _http.cancel(stream.transfer);
    stream.transfer = 0;
    stream.retryTimer = 0;
    std::uint64_t generation = ++stream.generation;
    withToken(forceRefresh, [this, path = stream.path, generation](std::string const& token) {
        if (auto* current = findStream(path, generation))
            connectStream(*current, token);
    });
}

// Opens the connection and binds its handlers to a new generation. checkTokens() calls it directly
// on a live stream, which is why it cancels the old transfer itself. The copy is left alone, so
// listeners keep the last known value until the new connection's first event.
void DatabaseClient::connectStream(Stream& stream, std::string const& token)
{
    if (stream.transfer)
        _http.cancel(stream.transfer);
    std::uint64_t generation = ++stream.generation;
    stream.token = token;
    stream.parser = EventStreamParser();
    stream.openedAtMs = -1;
    stream.awaitingFirstEvent = true;

    HttpRequest request;
    request.url = url(stream.path, {}, token);
    request.headers.emplace_back("Accept", "text/event-stream");
    // A stream may stay open for as long as it is listened to, so it gets an idle limit and not
    // requestTimeoutMs.
    request.timeoutMs = 0;
    request.idleTimeoutMs = _options.streamIdleTimeoutMs;
    request.followRedirects = true;

    WeakHandle<DatabaseClient> self(this);
    StreamHandlers handlers;
    handlers.onOpen = [self, path = stream.path, generation](long status, HttpHeaders const&) {
        auto* client = self.get();
        auto* current = client ? client->findStream(path, generation) : nullptr;
        // Only a 2xx answer counts as open; a refusal leaves openedAtMs at -1, so it cannot reset
        // the backoff.
        if (current && status >= 200 && status < 300) {
            current->openedAtMs = client->_loop.timeMs();
            current->refreshedAfter401 = false;
        }
    };
    handlers.onData = [self, path = stream.path, generation](std::string_view chunk) {
        if (auto* client = self.get())
            client->onStreamData(path, generation, chunk);
    };
    handlers.onEnd = [self, path = stream.path, generation](HttpResponse response) {
        if (auto* client = self.get())
            client->onStreamEnd(path, generation, std::move(response));
    };
    stream.transfer = _http.openStream(std::move(request), std::move(handlers));
}

bool DatabaseClient::onStreamData(std::string const& path, std::uint64_t generation, std::string_view chunk)
{
    auto* stream = findStream(path, generation);
    if (!stream)
        return true;
    // The events are a local list because handling one may reopen the stream, which replaces its
    // parser. After an auth_revoked, for example, the generation has moved on and the rest of this
    // list is skipped.
    auto events = stream->parser.feed(chunk);
    if (stream->parser.failed()) {
        // Framing the parser cannot follow: drop this connection and start over.
        _http.cancel(stream->transfer);
        stream->transfer = 0;
        scheduleReconnect(*stream);
        return true;
    }
    WeakHandle<DatabaseClient> self(this);
    for (auto const& event : events) {
        // A handler may have removed the stream, reopened it or destroyed the client.
        if (!findStream(path, generation))
            return true;
        if (!applyEvent(path, generation, event.name, event.data) || !self)
            return false;
    }
    return true;
}

// Applies one event to the stream's copy and passes the outcome on. Returns false only when a
// handler destroyed the client, after which the caller must not touch any member.
bool DatabaseClient::applyEvent(
    std::string const& path, std::uint64_t generation, std::string const& name, std::string const& data)
{
    auto* stream = findStream(path, generation);
    if (name == "put" || name == "patch") {
        std::string problem;
        auto message = parseBoundedJson(data, &problem);
        if (message.is_discarded() && problem != "not JSON") {
            // The value cannot be taken, and skipping it would leave the copy wrong for good.
            WeakHandle<DatabaseClient> self(this);
            cancelStream(path, DatabaseError {DatabaseError::Kind::Server, 0, "unreadable event (" + problem + ")"});
            return bool(self);
        }
        // Text that is not JSON gives a discarded value, which is not an object, so such an event
        // is ignored here too.
        if (!message.is_object() || !message.contains("path") || !message["path"].is_string())
            return true;
        auto at = message["path"].get<std::string>();
        stream->awaitingFirstEvent = false;
        bool changed = name == "put" ? stream->copy.applyPut(at, std::move(message["data"]))
                                     : stream->copy.applyPatch(at, message["data"]);
        // The first event is delivered even when it changes nothing: for a node that does not
        // exist the copy stays empty, and listeners still have to learn that. After that only
        // changes are delivered.
        if (!changed && stream->delivered)
            return true;
        stream->delivered = true;
        return deliver(path);
    }
    if (name == "cancel") {
        // The reason may come as a JSON string or as plain text: a string loses its quotes,
        // anything else is used as it arrived.
        auto text = parseBoundedJson(data);
        std::string message = text.is_string() ? text.get<std::string>() : data;
        if (message.empty())
            message = "Permission denied";
        // "Permission denied", or a server's own wording of it.
        auto kind = message.find("ermission") != std::string::npos ? DatabaseError::Kind::PermissionDenied
                                                                   : DatabaseError::Kind::Server;
        WeakHandle<DatabaseClient> self(this);
        cancelStream(path, DatabaseError {kind, 0, message});
        return bool(self);
    }
    if (name == "auth_revoked") {
        // The token on this stream expired: a fresh one, and the stream again.
        openStream(*stream, true);
        return true;
    }
    // keep-alive, and anything unknown, changes nothing.
    return true;
}

// Gives the stream's current value to its listeners in the order they were added. The list of ids
// is copied because handlers may add or remove listeners; one added meanwhile is not in the copy
// and gets its value from deliverCurrent().
bool DatabaseClient::deliver(std::string const& path)
{
    auto streamIt = _streams.find(path);
    if (streamIt == _streams.end())
        return true;
    DataSnapshot const snapshot = snapshotOf(*streamIt->second);
    auto ids = streamIt->second->listeners;
    WeakHandle<DatabaseClient> self(this);
    for (auto id : ids) {
        auto it = _listeners.find(id);
        if (it == _listeners.end())
            continue; // taken off by an earlier handler of this event
        // This value is the current one, so a deliverCurrent() still waiting for this listener has
        // nothing left to do.
        it->second.wantsCurrent = false;
        // Holding the shared pointer keeps the function alive while it runs, even if it takes its
        // own listener off.
        auto handler = it->second.onValue;
        if (*handler)
            (*handler)(snapshot);
        if (!self)
            return false;
    }
    return true;
}

// Gives the known value to a listener that joined a stream already delivering. If an event reached
// the listener before this timer ran, deliver() has cleared wantsCurrent and the value is not
// handed over twice.
void DatabaseClient::deliverCurrent(ListenerId id)
{
    auto it = _listeners.find(id);
    if (it == _listeners.end() || !it->second.wantsCurrent)
        return;
    auto streamIt = _streams.find(it->second.path);
    if (streamIt == _streams.end())
        return;
    it->second.wantsCurrent = false;
    auto handler = it->second.onValue;
    if (*handler)
        (*handler)(snapshotOf(*streamIt->second));
}

DataSnapshot DatabaseClient::snapshotOf(Stream const& stream)
{
    // One copy of the node per change, shared by every listener that gets it.
    return DataSnapshot(
        DatabasePath::lastSegment(stream.path), std::make_shared<nlohmann::json const>(stream.copy.value()));
}

// Decides what follows the end of a connection. A transport error, a 2xx stream that simply ended
// and a Server error lead to a reconnect; a first Unauthenticated answer leads to a forced
// refresh; other refusals end the stream for its listeners.
void DatabaseClient::onStreamEnd(std::string const& path, std::uint64_t generation, HttpResponse response)
{
    auto* stream = findStream(path, generation);
    if (!stream)
        return;
    // The transfer is over, so its id is cleared before openStream() or closeStream() could cancel
    // it.
    stream->transfer = 0;
    stream->awaitingFirstEvent = false;
    if (response.error.empty() && (response.status < 200 || response.status >= 300)) {
        auto error = DatabaseError::fromAnswer(response.status, response.body, "");
        if (error->kind == DatabaseError::Kind::Unauthenticated && _tokens && !stream->refreshedAfter401) {
            stream->refreshedAfter401 = true;
            openStream(*stream, true);
            return;
        }
        if (error->kind != DatabaseError::Kind::Server) {
            // The server will not stream this path to this user: reconnecting would not help.
            cancelStream(path, *error);
            return;
        }
    }
    scheduleReconnect(*stream);
}

// Waits and then opens the stream again. A connection that opens but drops before healthyStreamMs
// does not reset the step, so a server that accepts and hangs up at once still sees growing
// pauses.
void DatabaseClient::scheduleReconnect(Stream& stream)
{
    if (stream.openedAtMs >= 0 && _loop.timeMs() - stream.openedAtMs >= _options.healthyStreamMs)
        stream.backoffMs = _options.initialBackoffMs;
    // Jitter in [0.5, 1) of the step, so that many clients dropped at once do not return at once.
    double delay = stream.backoffMs * (0.5 + 0.5 * std::uniform_real_distribution<double>(0, 1)(_random));
    // The delay above used the step before doubling: a step of 1000 ms waits 500 to 1000 ms, and
    // the next one starts from 2000 ms unless maxBackoffMs is lower.
    stream.backoffMs = std::min(stream.backoffMs * 2, _options.maxBackoffMs);
    stream.openedAtMs = -1;
    std::uint64_t generation = ++stream.generation;
    stream.retryTimer = _loop.after(*this, delay, [this, path = stream.path, generation] {
        if (auto* current = findStream(path, generation))
            openStream(*current, false);
    });
}

// Ends a stream for good and tells its listeners why. There is no reconnect afterwards; whoever
// still wants the path has to call listen() again.
void DatabaseClient::cancelStream(std::string const& path, DatabaseError error)
{
    auto streamIt = _streams.find(path);
    if (streamIt == _streams.end())
        return;
    auto ids = streamIt->second->listeners;
    closeStream(*streamIt->second);
    _streams.erase(streamIt);
    // Stream and listeners are gone before the first handler runs, so a handler may listen to the
    // same path again and gets a new stream. The handlers are collected first, which means that
    // calling unlisten() in one does not stop the others from being told.
    std::vector<std::shared_ptr<CancelHandler>> handlers;
    for (auto id : ids) {
        auto it = _listeners.find(id);
        if (it == _listeners.end())
            continue;
        handlers.push_back(it->second.onCancel);
        _listeners.erase(it);
    }
    WeakHandle<DatabaseClient> self(this);
    for (auto const& handler : handlers) {
        if (*handler)
            (*handler)(error);
        if (!self)
            return;
    }
}

// Runs every tokenCheckIntervalMs while there are streams. The refresh is not forced: the source
// decides whether its token is still good, and an unchanged token leaves the connection as it is.
void DatabaseClient::checkTokens()
{
    if (!_tokens)
        return;
    for (auto& [path, stream] : _streams) {
        if (!stream->transfer)
            continue; // waiting to reconnect: it asks for a token then
        WeakHandle<DatabaseClient> self(this);
        // The answer may come later, so path and generation are copied: a stream that was closed
        // or reopened in the meantime is left alone.
        _tokens->getIdToken(false, [self, path = path, generation = stream->generation](std::string const& token) {
            auto* client = self.get();
            auto* current = client ? client->findStream(path, generation) : nullptr;
            // A new token (refreshed ahead of its expiry): the stream moves to it now, so it
            // never outlives the token it was opened with.
            if (current && token != current->token)
                client->connectStream(*current, token);
        });
    }
}

} // namespace vexlo::net

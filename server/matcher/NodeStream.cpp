/*
 * Keeps one streaming HTTP request open and turns its bytes into lists of puts for the change
 * handler. start() calls open(), whose two callbacks lead to onData() and onEnd(); every way a
 * connection can finish goes through reopenLater(), and its timer calls open() again. The ids
 * _transfer and _retry tell which phase the stream is in: zero means nothing is pending, and each
 * path clears one before it sets the other. All of this state is touched without locks, so calls
 * belong on the loop's thread.
 */
#include "matcher/NodeStream.h"

#include "net/BoundedJson.h"
#include "net/DatabasePath.h"

#include <algorithm>

namespace vexlo::matcher {

NodeStream::NodeStream(EventLoop& loop, net::HttpClient& http, std::string databaseUrl, std::string path,
    std::string credential, ChangeHandler onChange, LogHandler onProblem, NodeStreamOptions options)
    : _loop(loop)
    , _http(http)
    , _path(std::move(path))
    , _onChange(std::move(onChange))
    , _onProblem(std::move(onProblem))
    , _options(options)
    , _backoffMs(options.initialBackoffMs)
{
    while (!databaseUrl.empty() && databaseUrl.back() == '/')
        databaseUrl.pop_back();
    _url = databaseUrl;
    for (const std::string& segment : net::DatabasePath::split(_path))
        _url += "/" + net::HttpClient::escape(segment);
    _url += "/.json?auth=" + net::HttpClient::escape(credential);
}

NodeStream::~NodeStream()
{
    if (_transfer)
        _http.cancel(_transfer);
    if (_retry)
        _loop.cancel(_retry);
}

void NodeStream::start()
{
    // Does nothing while a connection is open or a retry is waiting, so a repeated call cannot
    // create a second connection.
    if (!_transfer && !_retry)
        open();
}

void NodeStream::open()
{
    // Also reached from the retry timer, which has fired by then; clearing its id keeps the
    // destructor from cancelling a spent timer. The new parser below drops any half-read event of
    // the previous connection.
    _retry = 0;
    _live = false;
    // The first event holds the whole location (all open friend rooms of a mode, for one).
    _parser = std::make_unique<net::EventStreamParser>(MAX_EVENT_BYTES);
    ++_connections;
    net::HttpRequest request;
    request.url = _url;
    request.headers = {{"Accept", "text/event-stream"}};
    request.timeoutMs = 0;
    // A healthy stream has no end to wait for, so a dead one is recognised by its silence.
    request.idleTimeoutMs = _options.idleTimeoutMs;
    // The first put carries the whole location; the watchwords of a mode hold friend rooms too.
    request.maxBodyBytes = SIZE_MAX;
    // The client and the loop outlive this object, so their callbacks check a weak handle before
    // they touch it.
    WeakHandle<NodeStream> self(this);
    net::StreamHandlers handlers;
    handlers.onData = [self](std::string_view chunk) {
        if (self)
            self->onData(chunk);
    };
    handlers.onEnd = [self](net::HttpResponse response) {
        if (self)
            self->onEnd(std::move(response));
    };
    _transfer = _http.openStream(std::move(request), std::move(handlers));
}

// Treats each name other than "put" as a patch, so onData() filters names first. A patch at "/"
// with {"x/y": 1, "z": null} gives two puts: [x, y] = 1 and [z] = null.
std::optional<std::vector<StreamPut>> NodeStream::putsOf(
    const std::string& name, const std::string& data, std::string* problem)
{
    std::string why;
    auto event = net::parseBoundedJson(data, &why);
    // Text that does not parse yields a discarded value, which is no object either, so this one
    // test catches both cases.
    if (!event.is_object() || !event.contains("path") || !event["path"].is_string() || !event.contains("data")) {
        if (problem)
            *problem = event.is_discarded() ? why : "not a change";
        return std::nullopt;
    }
    auto base = net::DatabasePath::split(event["path"].get<std::string>());
    std::vector<StreamPut> puts;
    if (name == "put") {
        puts.push_back({std::move(base), std::move(event["data"])});
        return puts;
    }
    if (!event["data"].is_object()) {
        if (problem)
            *problem = "a patch without an object";
        return std::nullopt;
    }
    // Keys may be paths themselves: the base [rooms] and the key "a/b" give [rooms, a, b]. An
    // empty patch gives an empty list, not a failure.
    for (auto& [key, value] : event["data"].items()) {
        StreamPut put {base, std::move(value)};
        for (std::string& segment : net::DatabasePath::split(key))
            put.path.push_back(std::move(segment));
        puts.push_back(std::move(put));
    }
    return puts;
}

void NodeStream::onData(std::string_view chunk)
{
    // One chunk may complete several events or none. If feed() fails, events already taken from
    // this chunk are dropped; the next connection's first put covers them.
    std::vector<net::EventStreamEvent> events;
    if (!_parser->feed(chunk, events)) {
        _http.cancel(_transfer);
        _transfer = 0;
        reopenLater(Severity::Problem, "the stream could not be read (" + _parser->error() + ")");
        return;
    }
    WeakHandle<NodeStream> self(this);
    for (const net::EventStreamEvent& event : events) {
        if (event.name == "cancel" || event.name == "auth_revoked") {
            _http.cancel(_transfer);
            _transfer = 0;
            reopenLater(Severity::Problem, "the backend ended the stream (" + event.name + ")");
            return;
        }
        if (event.name != "put" && event.name != "patch")
            continue; // keep-alive, and names this reader does not know
        std::string problem;
        auto puts = putsOf(event.name, event.data, &problem);
        if (!puts) {
            // A change that cannot be read leaves the picture of the node unknown: start afresh.
            _http.cancel(_transfer);
            _transfer = 0;
            reopenLater(Severity::Problem, "the backend sent an event that could not be read (" + problem + ")");
            return;
        }
        // Only a readable change counts as success. A backend that accepts connections but ends
        // them before that keeps the back-off growing. The flag is set before the handler runs, so
        // the handler already sees live() as true.
        if (!_live) {
            _live = true;
            _backoffMs = _options.initialBackoffMs;
        }
        _onChange(*puts);
        // The handler may have destroyed this stream; from here on no member may be touched, and
        // the remaining events are dropped.
        if (!self)
            return;
    }
}

void NodeStream::onEnd(net::HttpResponse response)
{
    // The transfer is over, so its id is only cleared, not cancelled. Each outcome below reopens,
    // even a 401.
    _transfer = 0;
    if (!response.error.empty())
        reopenLater(Severity::Problem, "the stream failed (" + response.error + ")");
    else if (response.status == 401)
        reopenLater(Severity::Problem, "the backend refused the operator credential");
    else if (response.status != 200)
        reopenLater(Severity::Problem, "the backend answered " + std::to_string(response.status));
    else
        reopenLater(Severity::Note, "the backend closed the stream");
}

void NodeStream::reopenLater(Severity severity, const std::string& why)
{
    // The message names the wait about to begin; doubling comes after scheduling. With the
    // defaults the waits run 250, 500, 1000 and so on to 16000, then stay at 30000.
    _live = false;
    if (_onProblem)
        _onProblem(
            severity, "watching /" + _path + ": " + why + "; reopening in " + std::to_string(int(_backoffMs)) + " ms");
    WeakHandle<NodeStream> self(this);
    _retry = _loop.after(*this, _backoffMs, [self] {
        if (self)
            self->open();
    });
    _backoffMs = std::min(_backoffMs * 2, _options.maxBackoffMs);
}

} // namespace vexlo::matcher

/*
 * Turns stream changes into conditional writes of whole waiting lists. The copy kept from the
 * streams decides when a list deserves a look, while the new value is planned against a fresh
 * read. A round runs from reconcile() through onRead(), write() and onWrite() and ends in done()
 * or failed(); stream changes, the retry timer and the periodic stale check start one. The busy
 * flag admits one round per list at a time, and changes arriving meanwhile set again. Empty idle
 * lists are erased from _lists, so callbacks carry a path and look the list up anew.
 */
#include "matcher/Matcher.h"

#include "net/BoundedJson.h"
#include "net/DatabasePath.h"

#include <algorithm>

namespace vexlo::matcher {

namespace {

// An empty prefix must add no slash: "" gives "matchmaking", "itemMode" gives
// "itemMode/matchmaking".
std::string join(const std::string& prefix, const std::string& rest)
{
    return prefix.empty() ? rest : prefix + "/" + rest;
}

} // namespace

// The seed is read from _options because the parameter has been moved from by then; this relies on
// _options being declared before _random.
Matcher::Matcher(EventLoop& loop, net::HttpClient& http, MatcherOptions options)
    : _loop(loop)
    , _http(http)
    , _options(std::move(options))
    , _random(_options.randomSeed ? _options.randomSeed : std::random_device {}())
{
    while (!_options.databaseUrl.empty() && _options.databaseUrl.back() == '/')
        _options.databaseUrl.pop_back();
    auto problem = [this](Severity severity, const std::string& line) { log(severity, line); };
    // The callbacks capture their path by value, since the strings end with each turn of the loop.
    for (const char* prefix : PREFIXES) {
        std::string plain = join(prefix, "matchmaking");
        _streams.push_back(std::make_unique<NodeStream>(
            _loop, _http, _options.databaseUrl, plain, _options.credential,
            [this, plain](const std::vector<StreamPut>& puts) { onPlainChange(plain, puts); }, problem,
            _options.stream));
        std::string watchwords = join(prefix, "watchwords");
        _streams.push_back(std::make_unique<NodeStream>(
            _loop, _http, _options.databaseUrl, watchwords, _options.credential,
            [this, watchwords](const std::vector<StreamPut>& puts) { onWatchwordsChange(watchwords, puts); }, problem,
            _options.stream));
    }
}

Matcher::~Matcher()
{
    // Only timers are cancelled here; a reply still on its way is stopped by the WeakHandle its
    // callback checks.
    if (_staleTimer)
        _loop.cancel(_staleTimer);
    for (auto& [path, list] : _lists)
        if (list->retry)
            _loop.cancel(list->retry);
}

void Matcher::start()
{
    for (auto& stream : _streams)
        stream->start();
    // A second call must not leave two timers running, as the destructor knows only one id.
    if (!_staleTimer)
        _staleTimer = _loop.every(*this, _options.staleCheckIntervalMs, [this] { checkStale(); });
}

bool Matcher::watching() const
{
    for (const auto& stream : _streams)
        if (!stream->live())
            return false;
    return true;
}

// Finds the list or creates it. friendList matters only on creation, where it picks the stale
// limit (by default 600000 ms instead of 60000). The reference survives changes to other lists,
// because the map holds pointers, but not forgetIfIdle() on this one.
Matcher::List& Matcher::list(const std::string& path, bool friendList)
{
    auto it = _lists.find(path);
    if (it == _lists.end()) {
        auto list = std::make_unique<List>(
            List {path, WaitingList(friendList ? _options.friendStaleAfterMs : _options.staleAfterMs)});
        it = _lists.emplace(path, std::move(list)).first;
    }
    return *it->second;
}

void Matcher::onPlainChange(const std::string& listPath, const std::vector<StreamPut>& puts)
{
    List& waiting = list(listPath, false);
    bool changed = false;
    // The |= has no short circuit, so the remaining puts are applied even after one has reported a
    // change.
    for (const StreamPut& put : puts)
        changed |= waiting.waiting.applyPut(put.path, put.data, now());
    // Either branch may destroy the list, so waiting must not be used after it.
    if (changed)
        touched(waiting);
    else
        forgetIfIdle(waiting);
}

void Matcher::onWatchwordsChange(const std::string& watchwordsPath, const std::vector<StreamPut>& puts)
{
    // Every list of this stream is P/watchwords/W/matchmaking; anything else below a watchword
    // (its rooms) is of no concern.
    std::vector<std::string> changed;
    // Applies one value to the list of one watchword; below is the path inside that list, empty
    // for the whole of it. Paths are collected rather than references, because a later put in the
    // same call may erase the list again.
    auto apply = [&](const std::string& word, const std::vector<std::string>& below, const nlohmann::json& data) {
        std::string path = watchwordsPath + "/" + word + "/matchmaking";
        if (data.is_null() && !_lists.count(path))
            return; // nothing known there and nothing new
        List& waiting = list(path, true);
        if (!waiting.waiting.applyPut(below, data, now()))
            forgetIfIdle(waiting); // a value that stands for nothing, such as {}
        else if (std::find(changed.begin(), changed.end(), path) == changed.end())
            changed.push_back(path);
    };
    static const nlohmann::json NOTHING;
    for (const StreamPut& put : puts) {
        if (put.path.empty()) {
            // The whole node: every list known under it is replaced, also by nothing.
            const std::string base = watchwordsPath + "/";
            // The words are gathered before any is applied, since apply() can erase from _lists
            // and would upset a walk over it. With base "watchwords/", the known path
            // "watchwords/W/matchmaking" yields "W". A word both known and in the new data appears
            // twice, which the search in changed absorbs.
            std::vector<std::string> words;
            for (const auto& [path, entry] : _lists)
                if (path.compare(0, base.size(), base) == 0)
                    words.push_back(net::DatabasePath::split(path.substr(base.size())).front());
            if (put.data.is_object())
                for (const auto& [word, node] : put.data.items())
                    words.push_back(word);
            for (const std::string& word : words) {
                // A known word absent from the new data keeps pointing at null, which clears its
                // list.
                const nlohmann::json* node = &NOTHING;
                if (put.data.is_object() && put.data.contains(word) && put.data[word].is_object()
                    && put.data[word].contains("matchmaking"))
                    node = &put.data[word]["matchmaking"];
                apply(word, {}, *node);
            }
        } else if (put.path.size() == 1) {
            // The watchword's whole node was replaced, so a value without a matchmaking child
            // means its list is gone.
            const nlohmann::json& node = put.data;
            apply(put.path[0], {}, node.is_object() && node.contains("matchmaking") ? node["matchmaking"] : NOTHING);
        } else if (put.path[1] == "matchmaking") {
            // The put W/matchmaking/uid reaches list W with below = {uid}; W/matchmaking itself
            // gives an empty below.
            apply(put.path[0], std::vector<std::string>(put.path.begin() + 2, put.path.end()), put.data);
        }
    }
    for (const std::string& path : changed)
        if (auto it = _lists.find(path); it != _lists.end())
            touched(*it->second);
}

// Decides what a change leads to: a note for later while a round is running, a new round if there
// is work, otherwise a chance to drop the list. May destroy the list.
void Matcher::touched(List& waiting)
{
    if (waiting.busy) {
        waiting.again = true;
        return;
    }
    if (waiting.waiting.hasWork(now())) {
        reconcile(waiting.path);
        return;
    }
    forgetIfIdle(waiting);
}

void Matcher::forgetIfIdle(List& waiting)
{
    // A list with a request out or a retry pending stays, since the end of that round needs its
    // flags.
    if (waiting.waiting.empty() && !waiting.busy && !waiting.retry)
        _lists.erase(waiting.path);
}

std::string Matcher::url(const std::string& path) const
{
    // Segments are escaped one by one so that the slashes between them remain separators. The
    // query is already begun, so further parameters are added with "&".
    std::string url = _options.databaseUrl;
    for (const std::string& segment : net::DatabasePath::split(path))
        url += "/" + net::HttpClient::escape(segment);
    return url + "/.json?auth=" + net::HttpClient::escape(_options.credential);
}

// Starts a round with a fresh read. Callers may name a list that no longer exists or is busy; the
// first is ignored, the second is only marked.
void Matcher::reconcile(const std::string& path)
{
    auto it = _lists.find(path);
    if (it == _lists.end())
        return;
    List& waiting = *it->second;
    if (waiting.busy) {
        waiting.again = true;
        return;
    }
    // This round replaces the pending retry. busy and retry are thus never both set, and failed()
    // can store a new timer id without losing an old one.
    if (waiting.retry) {
        _loop.cancel(waiting.retry);
        waiting.retry = 0;
    }
    waiting.busy = true;
    waiting.again = false;
    // Read afresh, with the ETag the write will be conditional on: the stream's copy may lag.
    net::HttpRequest request;
    request.url = url(path);
    request.headers = {{"X-Firebase-ETag", "true"}};
    WeakHandle<Matcher> self(this);
    _http.send(std::move(request), [self, path](net::HttpResponse response) {
        if (self)
            self->onRead(path, std::move(response));
    });
}

void Matcher::onRead(const std::string& path, net::HttpResponse response)
{
    auto it = _lists.find(path);
    if (it == _lists.end())
        return;
    List& waiting = *it->second;
    if (!response.ok()) {
        failed(waiting,
            response.error.empty() ? "reading it was answered " + std::to_string(response.status)
                                   : "reading it failed (" + response.error + ")");
        return;
    }
    std::string etag = response.header("ETag");
    // Without an ETag the write could not be conditional, so the round ends here. The log tells it
    // once, but each attempt still counts as a failure and is retried.
    if (etag.empty()) {
        if (!_warnedNoEtag)
            log(Severity::Problem, "the backend gives no ETag, so entries cannot be paired safely: nothing is paired");
        _warnedNoEtag = true;
        failed(waiting, "");
        return;
    }
    std::string problem;
    auto current = net::parseBoundedJson(response.body, &problem);
    if (current.is_discarded()) {
        failed(waiting, "its value could not be read (" + problem + ")");
        return;
    }
    write(waiting, current, etag);
}

// Needs busy to be set already, and keeps it set until the reply. Called after a read and again
// after a 412 that brought a usable list, so a conflict leads to a new plan without another read.
void Matcher::write(List& waiting, const nlohmann::json& current, const std::string& etag)
{
    waiting.waiting.observe(current, now());
    WaitingPlan plan = waiting.waiting.plan(current, now(), _random);
    if (!plan.changes()) {
        done(waiting, false);
        return;
    }
    if (_options.beforeWrite)
        _options.beforeWrite(waiting.path);

    net::HttpRequest request;
    request.method = "PUT";
    request.url = url(waiting.path) + "&print=silent";
    request.headers = {{"if-match", etag}, {"Content-Type", "application/json"}};
    // The body is taken from the plan before the plan moves into the callback, which needs it for
    // counting and logging.
    request.body = plan.value.dump();
    WeakHandle<Matcher> self(this);
    _http.send(std::move(request), [self, path = waiting.path, plan = std::move(plan)](net::HttpResponse response) {
        if (self)
            self->onWrite(path, plan, std::move(response));
    });
}

void Matcher::onWrite(const std::string& path, const WaitingPlan& plan, net::HttpResponse response)
{
    auto it = _lists.find(path);
    if (it == _lists.end())
        return;
    List& waiting = *it->second;
    // Tested ahead of the general failure, so that a conflict neither counts as one nor waits for
    // the retry delay.
    if (response.error.empty() && response.status == 412) {
        // The list changed since it was read. The refusal carries the list as it is now and its
        // ETag: plan anew from them, or read again when they are not usable.
        ++_stats.conflicts;
        std::string etag = response.header("ETag");
        auto current = net::parseBoundedJson(response.body);
        if (etag.empty() || current.is_discarded())
            done(waiting, true);
        else
            write(waiting, current, etag);
        return;
    }
    if (!response.ok()) {
        failed(waiting,
            response.error.empty() ? "writing it was answered " + std::to_string(response.status)
                                   : "writing it failed (" + response.error + ")");
        return;
    }
    // Pairs and removals are counted only now: a refused plan has changed nothing and is thrown
    // away.
    ++_stats.writes;
    _stats.pairs += plan.pairs.size();
    _stats.removedStale += plan.removed.size();
    for (const Pairing& pairing : plan.pairs)
        log(Severity::Note, "/" + path + ": paired as " + pairing.roomId());
    for (const std::string& uid : plan.removed)
        log(Severity::Note, "/" + path + ": removed the stale entry of " + uid);
    done(waiting, false);
}

// Ends a round that did not fail; lookAgain forces a new read whatever the stream's copy shows.
// May destroy the list.
void Matcher::done(List& waiting, bool lookAgain)
{
    // Must come before reconcile(), which would only mark a list that is still busy.
    waiting.busy = false;
    // Changes streamed meanwhile matter only if the stream's copy now shows work: most of them
    // are the echo of the matcher's own write.
    if (lookAgain || (waiting.again && waiting.waiting.hasWork(now()))) {
        reconcile(waiting.path);
        return;
    }
    waiting.again = false;
    forgetIfIdle(waiting);
}

// Ends a round that failed and schedules the next. An empty what logs nothing but still counts and
// retries.
void Matcher::failed(List& waiting, const std::string& what)
{
    ++_stats.failures;
    if (!what.empty())
        log(Severity::Problem, "/" + waiting.path + ": " + what + "; trying again");
    waiting.busy = false;
    // The retry reads the whole list afresh, which covers changes noted meanwhile.
    waiting.again = false;
    WeakHandle<Matcher> self(this);
    std::string path = waiting.path;
    waiting.retry = _loop.after(*this, _options.retryAfterMs, [self, path] {
        if (!self)
            return;
        auto it = self->_lists.find(path);
        if (it == self->_lists.end())
            return;
        // The timer has fired, so its id is cleared before reconcile() could try to cancel it.
        it->second->retry = 0;
        self->reconcile(path);
    });
}

// Entries grow stale by time alone, with no stream event to report it. Lists awaiting a retry are
// skipped, because reconcile() would cut their delay short.
void Matcher::checkStale()
{
    // Paths are collected first so that the walk over _lists does not depend on what reconcile()
    // does to the map.
    std::vector<std::string> due;
    for (auto& [path, waiting] : _lists)
        if (!waiting->busy && !waiting->retry && waiting->waiting.hasWork(now()))
            due.push_back(path);
    for (const std::string& path : due)
        reconcile(path);
}

void Matcher::log(Severity severity, const std::string& line) const
{
    if (_options.log)
        _options.log(severity, line);
}

} // namespace vexlo::matcher

#include "http/StreamHub.h"

#include "http/EventText.h"
#include "http/JsonText.h"

namespace vexlo::server {

namespace {
// How long a serialised first "put" is kept for more streams opening on the same, unchanged
// location: a burst of readers shares one serialisation; a quiet location does not keep a copy
// of its value around.
constexpr int64_t FIRST_PUT_KEEP_MS = 1000;

// Whether `value` is small enough to serialise on the spot: a hop to another thread and back
// costs more than a room of a few dozen members takes to print. Looks at most at `budget` nodes.
bool smallValue(const nlohmann::json& value, size_t& budget, size_t& textBytes)
{
    if (budget == 0)
        return false;
    --budget;
    if (value.is_string()) {
        textBytes += value.get_ref<const std::string&>().size();
        return textBytes <= 16 * 1024;
    }
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            textBytes += it.key().size();
            if (!smallValue(it.value(), budget, textBytes))
                return false;
        }
    } else if (value.is_array()) {
        for (auto& child : value)
            if (!smallValue(child, budget, textBytes))
                return false;
    }
    return textBytes <= 16 * 1024;
}
} // namespace

struct StreamHub::Stream {
    uint64_t id = 0;
    ListenerId listener = 0;
    bool subscribed = false;
    bool closed = false;
    Path path;
    std::shared_ptr<const RequestIdentity> identity;
    std::shared_ptr<EventStreamSink> sink;
    int64_t lastSentMs = 0;
    bool dynamicRead = true;
    // Its count in _streamsPerOwner (elements of an unordered_map stay where they are when it
    // grows); null when it is not counted.
    std::pair<const std::string, size_t>* owner = nullptr;
    // Its first "put" went out; until then its events wait in `held`, in order.
    bool started = false;
    std::vector<std::shared_ptr<const std::string>> held;
};

struct StreamHub::FirstPut {
    std::string key;
    ListenerId listener = 0;
    bool subscribed = false;
    // The whole event, once serialised.
    std::shared_ptr<const std::string> text;
    int64_t readyAtMs = 0;
    std::vector<std::weak_ptr<Stream>> waiting;
};

void EventBatch::release()
{
    auto items = std::move(_items);
    _items.clear();
    for (auto& item : items) {
        if (auto stream = std::static_pointer_cast<StreamHub::Stream>(item.stream.lock()))
            _hub.deliver(stream, item.text);
    }
}

StreamHub::StreamHub(TreeStore& store, const RulesEngine& rules, const ServerClock& clock, StreamHubOptions options,
    std::shared_ptr<LoopPoster> poster)
    : _store(store)
    , _rules(rules)
    , _clock(clock)
    , _options(options)
    , _poster(std::move(poster))
{
}

StreamHub::~StreamHub()
{
    for (auto& [id, stream] : _streams) {
        if (stream->subscribed)
            _store.unsubscribe(stream->listener);
        stream->closed = true;
    }
    for (auto& [key, entry] : _firstPuts) {
        if (entry->subscribed)
            _store.unsubscribe(entry->listener);
        entry->subscribed = false;
    }
}

void StreamHub::open(const Path& path, std::shared_ptr<const RequestIdentity> identity, Responder& responder,
    const std::string& remoteAddress)
{
    std::string owner;
    const RulesAuth& auth = identity->auth;
    if (!auth.isOperator() && _options.maxStreamsPerUser > 0) {
        owner = auth.kind == RulesAuth::Kind::User ? "user:" + auth.uid : "address:" + remoteAddress;
        if (auto it = _streamsPerOwner.find(owner);
            it != _streamsPerOwner.end() && it->second >= _options.maxStreamsPerUser) {
            responder.respond(HttpResponse::json(429, jsonText(nlohmann::json {{"error", TOO_MANY_STREAMS_TEXT}})));
            return;
        }
    }
    auto stream = std::make_shared<Stream>();
    stream->id = ++_nextId;
    stream->path = path;
    stream->identity = std::move(identity);
    stream->dynamicRead = !stream->identity->auth.isOperator() && readDependsOnData(path);
    std::weak_ptr<Stream> weak = stream;
    stream->sink = responder.openEventStream([this, weak, poster = _poster] {
        // Called on the connection's thread: the hub's own queue does the removing.
        poster->post([this, weak] {
            if (auto alive = weak.lock())
                remove(alive);
        });
    });
    if (!stream->sink)
        return;
    _streams.emplace(stream->id, stream);
    _openCount = _streams.size();
    if (!owner.empty()) {
        auto counted = _streamsPerOwner.try_emplace(std::move(owner), 0).first;
        ++counted->second;
        stream->owner = &*counted;
    }
    stream->lastSentMs = _clock.nowMs();
    // Subscribed in the same turn as the first "put" is taken: no write falls between the two.
    stream->listener = _store.subscribe(path, [this, weak](const StreamEvent& event) {
        if (auto alive = weak.lock())
            onEvent(alive, event);
    });
    stream->subscribed = true;
    std::string small;
    auto entry = firstPut(path, small);
    if (!entry)
        start(stream, small);
    else if (entry->text)
        start(stream, *entry->text);
    else
        entry->waiting.push_back(stream);
}

std::shared_ptr<StreamHub::FirstPut> StreamHub::firstPut(const Path& path, std::string& smallText)
{
    std::string key = path.toString();
    if (auto it = _firstPuts.find(key); it != _firstPuts.end())
        return it->second;
    // Reading the tree belongs to this queue; turning it into text does not, and for a large
    // location that is most of the work. A small one (a room) is printed here at once and not
    // kept: sharing it would save less than its bookkeeping costs.
    nlohmann::json data = _store.get(path);
    auto print = [](const nlohmann::json& value) {
        return eventText("put", "{\"data\":" + jsonText(value) + ",\"path\":\"/\"}");
    };
    size_t budget = 256;
    size_t textBytes = 0;
    if (!_options.offload || smallValue(data, budget, textBytes)) {
        smallText = print(data);
        return nullptr;
    }
    auto entry = std::make_shared<FirstPut>();
    entry->key = key;
    _firstPuts.emplace(key, entry);
    std::weak_ptr<FirstPut> weakEntry = entry;
    // Any write at, above or below the location makes this value old: later streams take a new one.
    entry->listener = _store.subscribe(path, [this, weakEntry](const StreamEvent&) {
        if (auto alive = weakEntry.lock())
            forget(alive);
    });
    entry->subscribed = true;
    _options.offload([this, entry, data = std::move(data), print, poster = _poster]() mutable {
        auto text = std::make_shared<const std::string>(print(data));
        poster->post([this, entry, text = std::move(text)] { firstPutReady(entry, text); });
    });
    return entry;
}

void StreamHub::firstPutReady(const std::shared_ptr<FirstPut>& entry, std::shared_ptr<const std::string> text)
{
    entry->text = std::move(text);
    entry->readyAtMs = _clock.nowMs();
    auto waiting = std::move(entry->waiting);
    entry->waiting.clear();
    for (auto& weak : waiting) {
        if (auto stream = weak.lock(); stream && !stream->closed)
            start(stream, *entry->text);
    }
}

void StreamHub::forget(const std::shared_ptr<FirstPut>& entry)
{
    if (entry->subscribed) {
        _store.unsubscribe(entry->listener);
        entry->subscribed = false;
    }
    // Streams still waiting for it keep it: their events after its value are held for them.
    if (auto it = _firstPuts.find(entry->key); it != _firstPuts.end() && it->second == entry)
        _firstPuts.erase(it);
}

void StreamHub::start(const std::shared_ptr<Stream>& stream, const std::string& firstPut)
{
    stream->started = true;
    stream->lastSentMs = _clock.nowMs();
    if (!stream->sink->send(firstPut, true)) {
        remove(stream);
        return;
    }
    auto held = std::move(stream->held);
    stream->held.clear();
    for (auto& text : held) {
        deliver(stream, text);
        if (stream->closed)
            return;
    }
}

std::shared_ptr<EventBatch> StreamHub::beginBatch()
{
    _batch = std::make_shared<EventBatch>(*this);
    return _batch;
}

void StreamHub::endBatch()
{
    _batch.reset();
}

void StreamHub::onEvent(const std::shared_ptr<Stream>& stream, const StreamEvent& event)
{
    if (stream->closed)
        return;
    // Every stream at one location receives the same event: the first serialises it for all.
    if (!event.text) {
        // Written by hand rather than through a json object, which would copy the data once
        // more; the member order is the one a serialised object has.
        std::string payload = "{\"data\":" + event.data.dump() + ",\"path\":" + nlohmann::json(event.path).dump() + "}";
        event.text = std::make_shared<const std::string>(eventText(event.name(), payload));
    }
    if (_batch)
        _batch->_items.push_back({std::weak_ptr<void>(stream), event.text});
    else
        deliver(stream, event.text);
}

bool StreamHub::readDependsOnData(const Path& path) const
{
    if (!_options.rulesTree)
        return true;
    // A .read on the way down that mentions data, root or now may change its answer with any
    // write (or with time); one that does not can change only with auth, which the sweep checks.
    auto mentionsState = [](const std::optional<Expression>& rule) {
        if (!rule)
            return false;
        const std::string& text = rule->text();
        return text.find("data") != std::string::npos || text.find("root") != std::string::npos
            || text.find("now") != std::string::npos;
    };
    const RuleNode* node = _options.rulesTree.get();
    for (size_t i = 0; node; ++i) {
        if (mentionsState(node->read))
            return true;
        if (i == path.size())
            break;
        node = node->child(path[i]);
    }
    return false;
}

bool StreamHub::stillReadable(const Stream& stream) const
{
    if (!stream.dynamicRead)
        return true;
    return _rules.canRead(stream.path, stream.identity->auth, *_store.view(), _clock.nowMs()).allowed;
}

void StreamHub::deliver(const std::shared_ptr<Stream>& stream, const std::shared_ptr<const std::string>& text)
{
    if (stream->closed)
        return;
    if (!stream->started) {
        stream->held.push_back(text);
        return;
    }
    // The rules may depend on data that this very write changed (a room deleted, a grant
    // withdrawn), so every event is judged again before it leaves.
    if (!stillReadable(*stream)) {
        end(stream, PERMISSION_CANCEL_EVENT);
        return;
    }
    stream->lastSentMs = _clock.nowMs();
    if (!stream->sink->sendShared(text))
        remove(stream);
}

void StreamHub::end(const std::shared_ptr<Stream>& stream, const char* lastEvent)
{
    if (stream->closed)
        return;
    // A cancel or a revoked credential ends the stream at once: what is still queued for the
    // reader was judged before its right went away.
    if (lastEvent)
        stream->sink->cancel(lastEvent);
    else
        stream->sink->finish();
    remove(stream);
}

void StreamHub::remove(const std::shared_ptr<Stream>& stream)
{
    if (stream->closed)
        return;
    stream->closed = true;
    stream->held.clear();
    if (stream->subscribed) {
        _store.unsubscribe(stream->listener);
        stream->subscribed = false;
    }
    if (stream->owner) {
        if (--stream->owner->second == 0)
            _streamsPerOwner.erase(_streamsPerOwner.find(stream->owner->first));
        stream->owner = nullptr;
    }
    _streams.erase(stream->id);
    _openCount = _streams.size();
}

void StreamHub::sweep()
{
    int64_t now = _clock.nowMs();
    for (auto it = _firstPuts.begin(); it != _firstPuts.end();) {
        auto entry = it->second;
        ++it;
        if (entry->text && now - entry->readyAtMs >= FIRST_PUT_KEEP_MS)
            forget(entry);
    }
    std::vector<std::shared_ptr<Stream>> streams;
    streams.reserve(_streams.size());
    for (auto& [id, stream] : _streams)
        streams.push_back(stream);
    for (auto& stream : streams) {
        if (stream->closed)
            continue;
        if (stream->identity->expiresAtMs <= now) {
            end(stream, AUTH_REVOKED_EVENT);
        } else if (stream->started && now - stream->lastSentMs >= _options.keepAliveMs) {
            stream->lastSentMs = now;
            if (!stream->sink->send(KEEP_ALIVE_EVENT))
                remove(stream);
        }
    }
}

void StreamHub::closeAll()
{
    std::vector<std::shared_ptr<Stream>> streams;
    for (auto& [id, stream] : _streams)
        streams.push_back(stream);
    for (auto& stream : streams)
        end(stream, nullptr);
}

} // namespace vexlo::server

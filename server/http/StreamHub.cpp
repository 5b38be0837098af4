#include "http/StreamHub.h"

#include "http/EventText.h"

namespace vexlo::server {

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
}

void StreamHub::open(const Path& path, std::shared_ptr<const RequestIdentity> identity, Responder& responder)
{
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
    nlohmann::json first = {{"path", "/"}, {"data", _store.get(path)}};
    stream->lastSentMs = _clock.nowMs();
    if (!stream->sink->send(eventText("put", first.dump()), true)) {
        remove(stream);
        return;
    }
    stream->listener = _store.subscribe(path, [this, weak](const StreamEvent& event) {
        if (auto alive = weak.lock())
            onEvent(alive, event);
    });
    stream->subscribed = true;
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
    // Written by hand rather than through a json object, which would copy the data once more;
    // the member order is the one a serialised object has.
    std::string payload = "{\"data\":" + event.data.dump() + ",\"path\":" + nlohmann::json(event.path).dump() + "}";
    std::string text = eventText(event.name(), payload);
    if (_batch)
        _batch->_items.push_back({std::weak_ptr<void>(stream), std::move(text)});
    else
        deliver(stream, text);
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

void StreamHub::deliver(const std::shared_ptr<Stream>& stream, const std::string& text)
{
    if (stream->closed)
        return;
    // The rules may depend on data that this very write changed (a room deleted, a grant
    // withdrawn), so every event is judged again before it leaves.
    if (!stillReadable(*stream)) {
        end(stream, PERMISSION_CANCEL_EVENT);
        return;
    }
    stream->lastSentMs = _clock.nowMs();
    if (!stream->sink->send(text))
        remove(stream);
}

void StreamHub::end(const std::shared_ptr<Stream>& stream, const char* lastEvent)
{
    if (stream->closed)
        return;
    if (lastEvent)
        stream->sink->send(lastEvent, true);
    stream->sink->finish();
    remove(stream);
}

void StreamHub::remove(const std::shared_ptr<Stream>& stream)
{
    if (stream->closed)
        return;
    stream->closed = true;
    if (stream->subscribed) {
        _store.unsubscribe(stream->listener);
        stream->subscribed = false;
    }
    _streams.erase(stream->id);
    _openCount = _streams.size();
}

void StreamHub::sweep()
{
    int64_t now = _clock.nowMs();
    std::vector<std::shared_ptr<Stream>> streams;
    streams.reserve(_streams.size());
    for (auto& [id, stream] : _streams)
        streams.push_back(stream);
    for (auto& stream : streams) {
        if (stream->closed)
            continue;
        if (stream->identity->expiresAtMs <= now) {
            end(stream, AUTH_REVOKED_EVENT);
        } else if (now - stream->lastSentMs >= _options.keepAliveMs) {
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

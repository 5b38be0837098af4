#pragma once

#include "auth/ServerClock.h"
#include "http/HttpMessage.h"
#include "http/LoopPoster.h"
#include "http/RequestAuthenticator.h"
#include "rules/RuleTree.h"
#include "rules/RulesEngine.h"
#include "store/TreeStore.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlo::server {

class StreamHub;

// The events one write produced, held back until that write is durable so that no reader ever
// sees data a crash could take away. Released (delivered) on the database's queue, in the order
// the writes were applied.
class EventBatch {
public:
    explicit EventBatch(StreamHub& hub)
        : _hub(hub)
    {
    }
    void release();

private:
    friend class StreamHub;
    struct Item {
        std::weak_ptr<void> stream;
        std::shared_ptr<const std::string> text;
    };
    StreamHub& _hub;
    std::vector<Item> _items;
};

struct StreamHubOptions {
    int64_t keepAliveMs = 30000;
    // The loaded rules tree, to tell which streams' read rules can change with the data. Without
    // it every event is judged again.
    std::shared_ptr<const RuleNode> rulesTree;
    // Open streams per signed-in player, and per address for streams without sign-in; the
    // operator has no limit. 0: no limit.
    size_t maxStreamsPerUser = 0;
    // Runs work on another thread (serialising a first "put" of a large value); empty: inline.
    std::function<void(std::function<void()>)> offload;
};

// The open event streams of the database: sends each stream its first "put" with the current
// value (a large one serialised off the database's queue, once per version of the location
// however many streams open on it meanwhile, with events that come first held behind it), then,
// per write that touches its location, the
// store's "put"/"patch" event, after checking that the rules still let the stream's identity read there ("cancel"
// otherwise). A stream whose read rules look only at auth, the path and its $variables is not judged again per event:
// only its token's expiry can change the answer. A sweep driven by a timer sends "keep-alive" to streams that were
// quiet for keepAliveMs and "auth_revoked" to streams whose ID token expired (both judged on the injected clock). Not
// for: deciding whether a stream may open (the caller checks the first read) or queries. Traps: every call belongs to
// the database's serial queue. Writes made outside beginBatch/endBatch (by code in the server that bypasses
// DatabaseService) are streamed at once, before they are durable. The hub must outlive every EventBatch it handed out.
class StreamHub {
public:
    // `poster` reaches the queue the hub lives on (streams close on their connection's thread).
    StreamHub(TreeStore& store, const RulesEngine& rules, const ServerClock& clock, StreamHubOptions options,
        std::shared_ptr<LoopPoster> poster);
    ~StreamHub();
    StreamHub(const StreamHub&) = delete;
    StreamHub& operator=(const StreamHub&) = delete;

    // `remoteAddress` counts the streams of callers without sign-in. Over the per-user limit the
    // responder gets 429 and no stream opens.
    void open(const Path& path, std::shared_ptr<const RequestIdentity> identity, Responder& responder,
        const std::string& remoteAddress = {});

    static constexpr const char* TOO_MANY_STREAMS_TEXT = "Too many open streams for one user";

    // Events of the writes applied between the two calls go into the returned batch.
    std::shared_ptr<EventBatch> beginBatch();
    void endBatch();

    void sweep();
    // Ends every stream (shutdown).
    void closeAll();
    // Safe from any thread (tests and monitoring read it).
    size_t openStreams() const { return _openCount.load(); }

private:
    friend class EventBatch;
    struct Stream;
    struct FirstPut;

    void onEvent(const std::shared_ptr<Stream>& stream, const StreamEvent& event);
    void deliver(const std::shared_ptr<Stream>& stream, const std::shared_ptr<const std::string>& text);
    bool stillReadable(const Stream& stream) const;
    bool readDependsOnData(const Path& path) const;
    void end(const std::shared_ptr<Stream>& stream, const char* lastEvent);
    void remove(const std::shared_ptr<Stream>& stream);
    // The shared first "put" of `path`, or null with `smallText` set for a small value.
    std::shared_ptr<FirstPut> firstPut(const Path& path, std::string& smallText);
    void firstPutReady(const std::shared_ptr<FirstPut>& entry, std::shared_ptr<const std::string> text);
    void start(const std::shared_ptr<Stream>& stream, const std::string& firstPut);
    void forget(const std::shared_ptr<FirstPut>& entry);

    TreeStore& _store;
    const RulesEngine& _rules;
    const ServerClock& _clock;
    StreamHubOptions _options;
    std::shared_ptr<LoopPoster> _poster;
    uint64_t _nextId = 0;
    std::unordered_map<uint64_t, std::shared_ptr<Stream>> _streams;
    std::unordered_map<std::string, size_t> _streamsPerOwner;
    // The first "put" of each location with a stream opening on it, while no write has changed it.
    std::unordered_map<std::string, std::shared_ptr<FirstPut>> _firstPuts;
    std::shared_ptr<EventBatch> _batch;
    std::atomic<size_t> _openCount {0};
};

} // namespace vexlo::server

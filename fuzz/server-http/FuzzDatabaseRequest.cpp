// Whole requests through the database service, on an in-memory store under the repository's
// rules and under open rules, as the operator and as nobody: parsing, rules, store and streams
// together, everything run inline.
#include "auth/ServerClock.h"
#include "auth/TokenVerifier.h"
#include "http/DatabaseService.h"
#include "http/HttpServer.h"
#include "http/LoopPoster.h"
#include "http/RequestAuthenticator.h"
#include "http/RequestTarget.h"
#include "http/StreamHub.h"
#include "rules/RulesEngine.h"
#include "store/TreeStore.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace vexlo::server;

// Like the server's queue: posted work runs after the poster returns, in order.
class DeferredQueue final : public SerialQueue {
public:
    void post(std::function<void()> fn) override { _pending.push_back(std::move(fn)); }
    void drain()
    {
        // Work run here may post more work. The pending list is moved out and emptied first, so
        // such a post goes into a fresh list instead of the one being iterated, and the outer loop
        // repeats until a round adds nothing.
        while (!_pending.empty()) {
            auto batch = std::move(_pending);
            _pending.clear();
            for (auto& fn : batch)
                fn();
        }
    }

private:
    std::vector<std::function<void()>> _pending;
};

class NullSink final : public EventStreamSink {
public:
    bool send(std::string_view, bool) override { return open; }
    void finish() override { open = false; }
    void cancel(std::string_view) override { open = false; }
    bool isOpen() const override { return open; }
    size_t backlogBytes() const override { return 0; }
    bool open = true;
};

// Status stays 0 until respond() runs, and the sink stays null unless a stream is opened, which is
// how the entry point tells a stream from a plain answer.
class RecordingResponder final : public Responder {
public:
    void respond(HttpResponse response) override { status = response.status; }
    std::shared_ptr<EventStreamSink> openEventStream(std::function<void()> onClosed) override
    {
        closed = std::move(onClosed);
        sink = std::make_shared<NullSink>();
        return sink;
    }
    bool isHead() const override { return false; }
    int status = 0;
    std::shared_ptr<NullSink> sink;
    std::function<void()> closed;
};

// Members are built from top to bottom and destroyed in reverse. The hub and the database service
// are constructed from members above them, so those must stay declared first.
struct World {
    SystemClock clock;
    TokenVerifier verifier {"vexlo-local"};
    TreeStore store;
    RulesEngine rules;
    std::shared_ptr<LoopPoster> poster = std::make_shared<LoopPoster>();
    RequestAuthenticator authenticator {verifier, "fuzz-admin-secret-0123456789", clock};
    StreamHub hub {store, rules, clock, {}, poster};
    DatabaseService database {store, rules, hub, authenticator, clock, poster};
    std::vector<std::shared_ptr<RecordingResponder>> streams;
    std::shared_ptr<DeferredQueue> queue = std::make_shared<DeferredQueue>();

    explicit World(RulesEngine engine)
        : rules(std::move(engine))
    {
        poster->attach(queue);
    }
    ~World()
    {
        // The close callbacks come first because they may post work; the drain then runs it while
        // the store, hub and service still exist, and only after that is the poster detached.
        for (auto& stream : streams)
            if (stream->closed)
                stream->closed();
        queue->drain();
        poster->detach();
    }
};

std::unique_ptr<World> makeWorld(bool open)
{
    if (open)
        return std::make_unique<World>(
            RulesEngine::fromText(R"({"rules": {".read": true, ".write": true, "q": {".indexOn": ["s", ".value"]}}})"));
    return std::make_unique<World>(RulesEngine::fromFile(VEXLO_RULES_FILE));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::unique_ptr<World> worlds[2];
    // The test below reads the count before raising it: call 1 sees 0 and builds both worlds
    // before they are used, and call 2001 replaces them.
    static int runs = 0;
    // A fresh tree now and then keeps memory flat over a long run.
    if (runs++ % 2000 == 0) {
        worlds[0] = makeWorld(true);
        worlds[1] = makeWorld(false);
    }
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto request = parseHttpRequest(bytes, 1 << 20, 64 << 10);
    if (!request)
        return 0;
    for (auto& world : worlds) {
        for (bool asOperator : {true, false}) {
            HttpRequest copy = *request;
            // A target that already has a query gets "&auth=", otherwise "?auth=". The value must
            // equal the one World gives its authenticator.
            if (asOperator)
                copy.target += (copy.target.find('?') == std::string::npos ? "?" : "&")
                    + std::string("auth=fuzz-admin-secret-0123456789");
            RequestTarget target = RequestTarget::parse(copy.target);
            auto responder = std::make_shared<RecordingResponder>();
            world->database.handle(std::move(copy), target, responder);
            // Posted work has to run before the sink is checked and before the next request
            // starts.
            world->queue->drain();
            // Keeping the responder holds its sink and close callback for ~World(). At most 64 are
            // kept per world.
            if (responder->sink && world->streams.size() < 64)
                world->streams.push_back(responder);
        }
    }
    return 0;
}

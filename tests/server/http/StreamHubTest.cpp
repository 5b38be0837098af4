// The hub's first "put": taken from the tree on the database's queue, serialised elsewhere, once
// per version of a location for all the streams opening on it, with events that come meanwhile
// held behind it.
#include "http/StreamHub.h"

#include "auth/ServerClock.h"
#include "http/LoopPoster.h"
#include "rules/RulesEngine.h"
#include "store/TreeStore.h"

#include <deque>

#include <gtest/gtest.h>

namespace vexlo::server::test {
namespace {

// Runs posted work only when told, as the database's queue and the worker would, later.
class ManualQueue final : public SerialQueue {
public:
    // Only stores the work, so a test can look at the state between posting and running.
    void post(std::function<void()> fn) override { pending.push_back(std::move(fn)); }
    // Also runs what the tasks post while it works. Each task is taken out before it is called,
    // because it may add to the queue itself. The count tells settle() whether anything happened.
    size_t runAll()
    {
        size_t ran = 0;
        while (!pending.empty()) {
            auto fn = std::move(pending.front());
            pending.pop_front();
            fn();
            ++ran;
        }
        return ran;
    }
    std::deque<std::function<void()>> pending;
};

// A stream's receiving end that keeps all texts in events, in order. Those handed over through
// sendShared are also kept as pointers, so a test can tell one shared text from two equal copies.
class RecordingSink final : public EventStreamSink {
public:
    bool send(std::string_view text, bool) override
    {
        events.emplace_back(text);
        return open;
    }
    bool sendShared(const std::shared_ptr<const std::string>& text) override
    {
        shared.push_back(text);
        events.emplace_back(*text);
        return open;
    }
    void finish() override { open = false; }
    void cancel(std::string_view last) override
    {
        events.emplace_back(last);
        open = false;
    }
    bool isOpen() const override { return open; }
    // Acts as a reader that is never behind.
    size_t backlogBytes() const override { return 0; }
    std::vector<std::string> events;
    // The texts that came through sendShared, as handed over.
    std::vector<std::shared_ptr<const std::string>> shared;
    bool open = true;
};

// Records how an open request ended: 200 when the hub opened the stream, or the status of the
// response it gave instead.
class StreamResponder final : public Responder {
public:
    void respond(HttpResponse response) override { status = response.status; }
    std::shared_ptr<EventStreamSink> openEventStream(std::function<void()>) override
    {
        status = 200;
        return sink;
    }
    bool isHead() const override { return false; }
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    int status = 0;
};

// A hub whose two places of work, the database's queue and the worker, are both run by hand.
// open() leaves the first put waiting, and settle() carries it through.
struct HubFixture {
    ManualClock clock {1'800'000'000'000};
    TreeStore store;
    RulesEngine rules = RulesEngine::fromText(R"({"rules": {".read": true, ".write": true}})");
    std::shared_ptr<ManualQueue> database = std::make_shared<ManualQueue>();
    ManualQueue worker;
    std::shared_ptr<LoopPoster> poster = std::make_shared<LoopPoster>();
    std::unique_ptr<StreamHub> hub;
    size_t offloaded = 0;

    explicit HubFixture(size_t maxStreamsPerUser = 0)
    {
        poster->attach(database);
        StreamHubOptions options;
        options.maxStreamsPerUser = maxStreamsPerUser;
        // Counts each piece of work handed to the worker, which is how the tests see the number of
        // serialisations. It captures this, so the fixture must stay where it is.
        options.offload = [this](std::function<void()> work) {
            ++offloaded;
            worker.post(std::move(work));
        };
        hub = std::make_unique<StreamHub>(store, rules, clock, options, poster);
    }
    ~HubFixture()
    {
        // The hub goes first, while the poster it was given is still attached.
        hub.reset();
        poster->detach();
    }
    std::shared_ptr<StreamResponder> open(
        const std::string& path, const RulesAuth& auth = RulesAuth::operatorCredential())
    {
        auto responder = std::make_shared<StreamResponder>();
        hub->open(Path::parse(path), std::make_shared<RequestIdentity>(RequestIdentity {auth, INT64_MAX}), *responder,
            "127.0.0.1");
        return responder;
    }
    // What the worker and then the database's queue have waiting, until both are empty.
    void settle()
    {
        // Work on one queue may put new work on the other, so the passes go on until one runs
        // nothing at all.
        while (worker.runAll() + database->runAll() > 0) { }
    }
};

TEST(StreamHubTest, StreamsOpeningOnOneLocationShareOneSerialisation)
{
    HubFixture f;
    // About 1.4 MB of values, a text worth building only once.
    nlohmann::json big = nlohmann::json::object();
    for (int i = 0; i < 2000; ++i)
        big["k" + std::to_string(i)] = std::string(700, 'v');
    f.store.set(Path::parse("/big"), big);

    std::vector<std::shared_ptr<StreamResponder>> readers;
    // Neither queue runs during these opens, so all 300 streams wait for the same version of /big.
    for (int i = 0; i < 300; ++i)
        readers.push_back(f.open("/big"));
    EXPECT_EQ(f.offloaded, 1u) << "one serialisation for every stream on the same version";
    for (auto& reader : readers)
        EXPECT_TRUE(reader->sink->events.empty()) << "nothing is sent before the text exists";

    // A write before the text is ready reaches each stream after its first put, not before.
    f.store.set(Path::parse("/big/k0"), "changed");
    auto late = f.open("/big");
    EXPECT_EQ(f.offloaded, 2u) << "a changed location is serialised anew";
    f.settle();
    for (auto& reader : readers) {
        ASSERT_EQ(reader->sink->events.size(), 2u);
        // rfind with position 0 tests the start of the text. The first put still shows the old k0,
        // although the write came before anything was sent: it holds the value as of the opening,
        // and the change follows as an event.
        EXPECT_EQ(reader->sink->events[0].rfind("event: put\ndata: {\"data\":{\"k0\":\"vvv", 0), 0u);
        EXPECT_EQ(reader->sink->events[1], "event: put\ndata: {\"data\":\"changed\",\"path\":\"/k0\"}\n\n");
    }
    // This stream opened after the write, so its first put already contains the change and no
    // second event may repeat it.
    ASSERT_EQ(late->sink->events.size(), 1u);
    EXPECT_NE(late->sink->events[0].find("\"k0\":\"changed\""), std::string::npos);
}

TEST(StreamHubTest, StreamsAtOneLocationShareEachEventsText)
{
    HubFixture f;
    f.store.set(Path::parse("/rooms/a"), {{"x", 1}});
    auto one = f.open("/rooms/a");
    auto two = f.open("/rooms/a");
    auto parent = f.open("/rooms");
    // Gets the first puts out of the way. The counts of 2 below cover just the two writes, so
    // first puts do not come through sendShared.
    f.settle();
    f.store.set(Path::parse("/rooms/a/x"), 2);
    f.store.set(Path::parse("/rooms/a/x"), 3);
    f.settle();
    ASSERT_EQ(one->sink->shared.size(), 2u);
    ASSERT_EQ(two->sink->shared.size(), 2u);
    ASSERT_EQ(parent->sink->shared.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Compares the pointers, not the characters: both streams must hold the very same string.
        // The parent's text differs because its path starts one level higher, /a/x instead of /x.
        EXPECT_EQ(one->sink->shared[i], two->sink->shared[i]) << "one text for every stream at the location";
        EXPECT_NE(one->sink->shared[i], parent->sink->shared[i]) << "another location has its own path";
    }
    EXPECT_EQ(*one->sink->shared[0], "event: put\ndata: {\"data\":2,\"path\":\"/x\"}\n\n");
    EXPECT_EQ(*one->sink->shared[1], "event: put\ndata: {\"data\":3,\"path\":\"/x\"}\n\n");
    EXPECT_EQ(*parent->sink->shared[1], "event: put\ndata: {\"data\":3,\"path\":\"/a/x\"}\n\n");
}

TEST(StreamHubTest, PlayerOverHisShareIsAnsweredTooManyRequests)
{
    // Two streams for each user. The streams are on different locations, so the limit counts per
    // user and not per path.
    HubFixture f(2);
    RulesAuth player = RulesAuth::user("p1");
    auto first = f.open("/a", player);
    auto second = f.open("/b", player);
    auto third = f.open("/c", player);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(third->status, 429);
    // Another user has a count of his own, so the location that was refused to p1 opens for p2.
    EXPECT_EQ(f.open("/c", RulesAuth::user("p2"))->status, 200);
    EXPECT_EQ(f.open("/c")->status, 200) << "the operator is not counted";
}

} // namespace
} // namespace vexlo::server::test

/*
 * Pins down which events a listener receives for a write, with which path and data, and in what
 * order. The fixture fills a store before anyone listens, then records each event as one line of
 * text. A table of cases pairs listeners and a write with the exact lines expected. Separate tests
 * cover unsubscribing during dispatch, rebuilding a value from its events, and writes among
 * thousands of unrelated listeners.
 */
#include "store/TreeStore.h"

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;

namespace {

// Records every event a set of listeners hears, as "name path data" lines.
class StreamEventTest : public ::testing::Test {
protected:
    // Runs before any listener is added, so these two writes are never recorded.
    void SetUp() override
    {
        store.set(Path::parse("/a"), json::parse(R"({"b": {"c": 1, "d": 2}, "e": 3})"));
        store.set(Path::parse("/z"), 1);
    }

    void listen(const std::string& path)
    {
        // The path is captured by value, because the callback runs long after listen has returned.
        store.subscribe(Path::parse(path), [this, path](const StreamEvent& event) {
            heard.push_back(path + " " + event.name() + " " + event.payload());
        });
    }

    TreeStore store;
    std::vector<std::string> heard;
};

struct Case {
    const char* name;
    std::vector<std::string> listeners;
    // Stored as a function so that the write happens after the listeners have been added.
    std::function<void(TreeStore&)> write;
    std::vector<std::string> expected;
};

// GoogleTest finds this by argument type and shows the case name where it would otherwise dump raw
// bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class StreamEventCases : public StreamEventTest, public ::testing::WithParamInterface<Case> { };

TEST_P(StreamEventCases, EachListenerGetsTheEventThatUpdatesItsCopy)
{
    for (const std::string& path : GetParam().listeners)
        listen(path);
    GetParam().write(store);
    // Compares the whole list, so extra events and a wrong order fail too. Listeners nearer the
    // root come first whatever the order they were added in: "/" is heard before "/a" in
    // SetBelowListener.
    EXPECT_EQ(heard, GetParam().expected);
}

auto set(const char* path, json value)
{
    // The value is copied into the closure, which outlives this call. The path is kept as a bare
    // pointer, so it must be a string literal or live as long.
    return [path, value](TreeStore& store) { store.set(Path::parse(path), value); };
}

auto update(const char* path, json value)
{
    return [path, value](TreeStore& store) { store.update(Path::parse(path), value); };
}

// A write above a listener arrives as a put at "/" with the listener's own part, or null if that
// part is gone. In UpdateBelowListenerBetweenPaths, /a/b gets one patch with keys relative to
// itself ("c" and "x"), and /a/b/c gets a put because an entry names it exactly. /a/e stays silent
// since 3 was already stored, and /a/b/d because no entry touches it.
INSTANTIATE_TEST_SUITE_P(Writes, StreamEventCases,
    ::testing::Values(Case {"SetBelowListener", {"/a", "/", "/a/b/c", "/z"}, set("/a/b/c", 5),
                          {R"(/ put {"data":5,"path":"/a/b/c"})", R"(/a put {"data":5,"path":"/b/c"})",
                              R"(/a/b/c put {"data":5,"path":"/"})"}},
        Case {"SetAboveListenerGivesTheListenersPart", {"/a/b", "/a/b/c", "/a/e"}, set("/a", {{"b", {{"c", 9}}}}),
            {R"(/a/b put {"data":{"c":9},"path":"/"})", R"(/a/b/c put {"data":9,"path":"/"})",
                R"(/a/e put {"data":null,"path":"/"})"}},
        Case {"SetAboveSkipsListenersWhoseValueDidNotChange", {"/a/b/c", "/a/e"}, set("/a", {{"b", {{"c", 1}}}}),
            {R"(/a/e put {"data":null,"path":"/"})"}},
        Case {"WriteAtRootReachesEveryone", {"/a/b", "/z"}, set("/", {{"z", 2}}),
            {R"(/a/b put {"data":null,"path":"/"})", R"(/z put {"data":2,"path":"/"})"}},
        Case {
            "DeletedListenerRootSendsPutNull", {"/a/b"}, set("/a", nullptr), {R"(/a/b put {"data":null,"path":"/"})"}},
        Case {"UnchangedValueSendsNothing", {"/a", "/a/b/c"}, set("/a/b/c", 1), {}},
        Case {"OtherSubtreeSendsNothing", {"/a", "/a/b"}, set("/z", 7), {}},
        Case {"UpdateAboveListenerIsOnePatch", {"/", "/a"}, update("/a", {{"b/c", 7}, {"e", nullptr}, {"f", 1}}),
            {R"(/ patch {"data":{"b/c":7,"e":null,"f":1},"path":"/a"})",
                R"(/a patch {"data":{"b/c":7,"e":null,"f":1},"path":"/"})"}},
        Case {"UpdateBelowListenerBetweenPaths", {"/a/b", "/a/b/c", "/a/e", "/a/b/d"},
            update("/a", {{"b/c", 7}, {"b/x", 8}, {"e", 3}}),
            {R"(/a/b patch {"data":{"c":7,"x":8},"path":"/"})", R"(/a/b/c put {"data":7,"path":"/"})"}},
        Case {"UpdateLeavesOutUnchangedEntries", {"/a"}, update("/a", {{"e", 3}, {"b/d", 4}}),
            {R"(/a patch {"data":{"b/d":4},"path":"/"})"}},
        Case {"ArraysReadBackAsArrays", {"/a"}, set("/a/list", json::array({"x", "y"})),
            {R"(/a put {"data":["x","y"],"path":"/list"})"}}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST_F(StreamEventTest, ListenerMayUnsubscribeItselfAndOthersDuringDispatch)
{
    // Both ids are declared before the callbacks that capture them by reference, and are filled in
    // before the first write triggers a call.
    ListenerId second = 0;
    int firstCalls = 0;
    ListenerId first = 0;
    first = store.subscribe(Path::parse("/a"), [&](const StreamEvent&) {
        ++firstCalls;
        store.unsubscribe(first);
        // The second listener matches the same write and is still waiting its turn, so dispatch
        // must notice the removal midway.
        store.unsubscribe(second);
    });
    second = store.subscribe(Path::parse("/a"), [&](const StreamEvent&) { ADD_FAILURE() << "removed listener ran"; });
    store.set(Path::parse("/a/e"), 4);
    // Nobody is left to hear this write, so the count stays at 1.
    store.set(Path::parse("/a/e"), 5);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(store.listenerCount(), 0u);
}

TEST_F(StreamEventTest, EventsReplayedOnACopyReproduceTheStore)
{
    // A client copy kept up to date from the events alone ends equal to the stored value.
    json copy = store.get(Path::parse("/a"));
    store.subscribe(Path::parse("/a"), [&](const StreamEvent& event) {
        auto apply = [&](const std::string& path, const json& data) {
            json::json_pointer pointer(path == "/" ? "" : path);
            if (data.is_null()) {
                // Deleting something the copy never had is skipped, as its parent may be missing
                // too.
                if (copy.contains(pointer))
                    copy[pointer.parent_pointer()].erase(pointer.back());
            } else {
                copy[pointer] = data;
            }
        };
        if (event.type == StreamEvent::Type::Put) {
            apply(event.path, event.data);
        } else {
            for (auto it = event.data.begin(); it != event.data.end(); ++it)
                apply((event.path == "/" ? "" : event.path) + "/" + it.key(), it.value());
        }
    });
    store.set(Path::parse("/a/b/c"), 10);
    // One update at the root mixes a deletion and a new object inside /a with an entry outside it.
    // The listener must receive the first two with "a/" removed, and "z" not at all.
    store.update(Path::parse("/"), {{"a/b/d", nullptr}, {"a/n", {{"m", 1}}}, {"z", 5}});
    store.update(Path::parse("/a/b"), {{"c", 11}, {"q/r", true}});
    store.push(Path::parse("/a/list"), "pushed");
    // Storing an empty object deletes /a/e, so the event has to carry null for the copy to match.
    store.set(Path::parse("/a/e"), json::object());
    EXPECT_EQ(copy, store.get(Path::parse("/a")));
}

TEST_F(StreamEventTest, ManyListenersElsewhereAreNotVisited)
{
    int calls = 0;
    for (int i = 0; i < 10000; ++i)
        store.subscribe(Path::parse("/rooms/r" + std::to_string(i)), [&](const StreamEvent&) { ++calls; });
    // Of the 10000 listeners, the one at /rooms/r42 lies on the written path.
    store.set(Path::parse("/rooms/r42/players/u1"), "placeholder");
    EXPECT_EQ(calls, 1);
    // Two more calls, for r1 and r2, bring the total from 1 to 3. No listener sits at "nobody".
    store.update(Path::parse("/rooms"), {{"r1/x", 1}, {"r2/x", 2}, {"nobody/x", 3}});
    EXPECT_EQ(calls, 3);
}

} // namespace

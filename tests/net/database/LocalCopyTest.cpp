/*
 * Replays sequences of put and patch events on a LocalCopy and checks the value it ends up with.
 * Each table row holds the events in order, whether each one should report a change, and the final
 * JSON. A single loop feeds the rows through applyPut and applyPatch, so new behaviour is covered
 * by adding a row. Later events depend on the state left by earlier ones, which is why their order
 * within a row matters.
 */
#include "net/LocalCopy.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vexlo::net::LocalCopy;

namespace {

struct StreamEvent {
    char const* name; // "put" or "patch"
    char const* path;
    char const* data;
    // The expected return value of the apply call: true only when the event leaves the stored
    // value different from before.
    bool changes;
};

struct CopyCase {
    char const* title;
    std::vector<StreamEvent> events;
    char const* expected;
};

TEST(LocalCopyTest, EventSequencesLeaveTheNodeTheServerHolds)
{
    // In the pruning row, removing c leaves b empty, which in turn leaves a empty, so both vanish
    // and only k remains. For patches, a key such as "p/x" sent to /r writes /r/p/x and keeps its
    // sibling y, while the key "a" with {"x":7} replaces the whole of a and loses y.
    std::vector<CopyCase> cases = {
        {"the streaming guide's example",
            {{"put", "/", R"({"a":1,"b":2})", true}, {"put", "/c", R"({"foo":true,"bar":false})", true},
                {"patch", "/c", R"({"foo":3,"baz":4})", true}},
            R"({"a":1,"b":2,"c":{"foo":3,"bar":false,"baz":4}})"},
        // The client delivers a first value whatever it is; the copy itself did not change.
        {"a first put of nothing", {{"put", "/", "null", false}}, "null"},
        {"a put at the root resets everything",
            {{"put", "/", R"({"a":{"x":1}})", true}, {"put", "/", R"({"b":2})", true}}, R"({"b":2})"},
        {"an identical reset changes nothing",
            {{"put", "/", R"({"a":{"x":1}})", true}, {"put", "/", R"({"a":{"x":1}})", false}}, R"({"a":{"x":1}})"},
        {"deleting the last leaf prunes its empty ancestors",
            {{"put", "/", R"({"a":{"b":{"c":1}},"k":1})", true}, {"put", "/a/b/c", "null", true}}, R"({"k":1})"},
        {"deleting everything leaves nothing", {{"put", "/", R"({"a":{"b":1}})", true}, {"put", "/a/b", "null", true}},
            "null"},
        {"deleting what is not there changes nothing",
            {{"put", "/", R"({"a":1})", true}, {"put", "/x/y", "null", false}, {"put", "/a/z", "null", false}},
            R"({"a":1})"},
        {"a put below a primitive makes it an object", {{"put", "/", "5", true}, {"put", "/a/b", "1", true}},
            R"({"a":{"b":1}})"},
        {"a put below nothing creates the ancestors", {{"put", "/", "null", false}, {"put", "/a/b/c", "\"x\"", true}},
            R"({"a":{"b":{"c":"x"}}})"},
        {"patch keys are relative paths",
            {{"put", "/", R"({"r":{"p":{"x":1,"y":2}}})", true}, {"patch", "/r", R"({"p/x":5,"q/z":1})", true}},
            R"({"r":{"p":{"x":5,"y":2},"q":{"z":1}}})"},
        {"patch replaces each named child wholesale",
            {{"put", "/", R"({"a":{"x":1,"y":2}})", true}, {"patch", "/", R"({"a":{"x":7}})", true}},
            R"({"a":{"x":7}})"},
        {"patch nulls delete and prune",
            {{"put", "/", R"({"a":{"x":1},"b":1})", true}, {"patch", "/", R"({"a/x":null,"b":null,"c":3})", true}},
            R"({"c":3})"},
        {"a patch with the same values changes nothing",
            {{"put", "/", R"({"a":1,"b":2})", true}, {"patch", "/", R"({"a":1})", false}}, R"({"a":1,"b":2})"},
        {"arrays become objects keyed by index, null elements dropped",
            {{"put", "/", R"({"list":["a",null,"c"]})", true}, {"put", "/list/1", "\"b\"", true}},
            R"({"list":{"0":"a","1":"b","2":"c"}})"},
        {"an array at the root is addressable by index", {{"put", "/", R"([1,2])", true}, {"put", "/0", "null", true}},
            R"({"1":2})"},
        {"empty containers are absent", {{"put", "/", R"({"a":{},"b":[],"c":{"d":{}}})", false}}, "null"},
        {"a patch that is not an object is ignored", {{"put", "/", R"({"a":1})", true}, {"patch", "/", "3", false}},
            R"({"a":1})"},
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(testCase.title);
        // A new copy for each row, so no state leaks from one sequence into the next.
        LocalCopy copy;
        for (auto const& event : testCase.events) {
            // Names the event in a failure message, since a row may fail at its second event only.
            SCOPED_TRACE(std::string(event.name) + " " + event.path + " " + event.data);
            // The name is a C string, so it is wrapped in a string_view to compare characters; a
            // bare == would compare pointers. Any name other than "put" is applied as a patch.
            bool changed = std::string_view(event.name) == "put" ? copy.applyPut(event.path, json::parse(event.data))
                                                                 : copy.applyPatch(event.path, json::parse(event.data));
            EXPECT_EQ(changed, event.changes);
        }
        // Compares parsed JSON and not text, so spacing and key order in the expected string do
        // not matter.
        EXPECT_EQ(copy.value(), json::parse(testCase.expected));
    }
}

} // namespace

// How a stream's events become the puts the matcher applies.
#include "matcher/NodeStream.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace vexlo::matcher;

namespace {

TEST(NodeStreamTest, EventsBecomePutsRelativeToTheStream)
{
    struct Case {
        const char* name;
        const char* data;
        std::vector<std::pair<std::vector<std::string>, json>> puts;
    };
    const std::vector<Case> cases = {
        {"put", R"({"path":"/","data":{"u":"placeholder"}})", {{{}, {{"u", "placeholder"}}}}},
        {"put", R"({"path":"/w/matchmaking/u","data":null})", {{{"w", "matchmaking", "u"}, nullptr}}},
        // A patch is the puts of its keys, each a relative path below the patch's own.
        {"patch", R"({"path":"/w","data":{"matchmaking/a":"a_b","games/a_b/players/a/state":"ready"}})",
            {{{"w", "games", "a_b", "players", "a", "state"}, "ready"}, {{"w", "matchmaking", "a"}, "a_b"}}},
        {"patch", R"({"path":"/","data":{}})", {}},
    };
    for (const Case& c : cases) {
        auto puts = NodeStream::putsOf(c.name, c.data);
        // The test must stop here, since the loop below dereferences puts.
        ASSERT_TRUE(puts) << c.data;
        std::vector<std::pair<std::vector<std::string>, json>> got;
        for (const StreamPut& put : *puts)
            got.emplace_back(put.path, put.data);
        // Both sides are sorted, so the order in which a patch yields its puts is left open: the
        // third case names matchmaking before games in its data and the other way round in its
        // expected puts.
        std::sort(got.begin(), got.end());
        auto expected = c.puts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected) << c.data;
    }
}

TEST(NodeStreamTest, EventsThatCannotBeReadAreRefused)
{
    // A missing data key is refused, unlike an explicit null, which the test above accepts as a
    // put of null.
    for (const char* data : {"", "null", "{\"path\":\"/\"}", "{\"path\":1,\"data\":2}", "{\"data\":2}"})
        EXPECT_FALSE(NodeStream::putsOf("put", data)) << data;
    // A patch needs an object, because its keys supply the paths of the puts.
    EXPECT_FALSE(NodeStream::putsOf("patch", R"({"path":"/","data":"not an object"})"));
}

} // namespace

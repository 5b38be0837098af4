/*
 * Compares answers taken from sorted indexes with a plain scan, and checks that the set of indexes
 * stays within its limits. The first test sends seeded random writes and queries through a whole
 * store and rebuilds the queried node from JSON as the reference for runQuery. The other two call
 * QueryIndex directly on hand-built trees, because they need its size and entry count.
 */
#include "store/QueryIndex.h"

#include "RandomQueries.h"
#include "store/Node.h"
#include "store/QueryRunner.h"
#include "store/TreeStore.h"

#include <random>

#include <gtest/gtest.h>

using namespace vexlo::server;
using json = nlohmann::json;
using vexlo::server::test::randomKey;
using vexlo::server::test::randomSpec;
using vexlo::server::test::sortValue;

namespace {

json child(std::mt19937& random)
{
    json value = {{"s", sortValue(random)}, {"n", {{"x", sortValue(random)}}}, {"pad", 1}};
    return value;
}

std::string key(std::mt19937& random)
{
    return randomKey(random, 500);
}

} // namespace

// The indexed answers must equal a full scan's, also while writes change the indexed node.
TEST(QueryIndexTest, IndexedQueriesEqualAFullScanAcrossWrites)
{
    std::mt19937 random(2024);
    TreeStore store;
    json initial = json::object();
    // 500 draws from 500 possible keys repeat some, which leaves roughly 316 distinct children.
    // That is above the 256 a node needs for an index.
    for (int i = 0; i < 500; ++i)
        initial[key(random)] = child(random);
    store.set(Path::parse("/r"), initial);
    const Path at = Path::parse("/r");
    for (int step = 0; step < 600; ++step) {
        // Writes of every kind that touch the indexed node: below a child, a whole child, a
        // delete, an update of several children, the node's parent.
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0:
            store.set(Path::parse("/r/" + key(random)), nullptr);
            break;
        case 1:
            store.update(at, {{key(random) + "/s", sortValue(random)}, {key(random), child(random)}});
            break;
        case 2:
            store.set(Path::parse("/r/" + key(random) + "/n/x"), sortValue(random));
            break;
        case 3:
            // Writing the root puts /r back to its starting children. It can happen at the twelve
            // steps 3, 53, ... 553, and then just when the draw is 3.
            if (step % 50 == 3)
                store.set(Path::parse("/"), {{"r", initial}});
            break;
        default:
            store.set(Path::parse("/r/" + key(random)), child(random));
            break;
        }
        QuerySpec spec = randomSpec(random, 500);
        // Rebuilt from JSON at each step, so the reference shares no nodes with the store and
        // cannot profit from a stale index.
        NodePtr reference = nodeFromJson(store.get(at));
        ASSERT_EQ(store.query(at, spec), runQuery(reference.get(), spec)) << "step " << step;
    }
}

TEST(QueryIndexTest, OnlyLargeNodesGetAnIndexAndTheirNumberIsBounded)
{
    TreeStore store;
    QueryIndex index;
    json small = json::object();
    for (int i = 0; i < 10; ++i)
        small["c" + std::to_string(i)] = {{"s", i}};
    store.set(Path::parse("/small"), small);
    NodePtr root = nodeFromJson(store.get({}));
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"s\""}, {"limitToLast", "2"}});
    // No value means the node is too small to index, which the caller must tell apart from an
    // empty result.
    EXPECT_FALSE(index.query(root.get(), Path::parse("/small"), spec).has_value());

    json big = json::object();
    // Exactly MIN_CHILDREN children, the smallest node that gets an index.
    for (std::size_t i = 0; i < QueryIndex::MIN_CHILDREN; ++i)
        big["c" + std::to_string(i)] = {{"s", static_cast<int>(i)}};
    json tree = json::object();
    for (std::size_t n = 0; n < QueryIndex::MAX_INDEXES + 5; ++n)
        tree["big" + std::to_string(n)] = big;
    root = nodeFromJson(tree);
    for (std::size_t n = 0; n < QueryIndex::MAX_INDEXES + 5; ++n) {
        std::optional<json> result = index.query(root.get(), Path::parse("/big" + std::to_string(n)), spec);
        ASSERT_TRUE(result.has_value());
        // The two highest of s = 0 to 255, so this text holds as long as MIN_CHILDREN is 256.
        EXPECT_EQ(*result, json::parse(R"({"c254": {"s": 254}, "c255": {"s": 255}})"));
    }
    EXPECT_EQ(index.size(), QueryIndex::MAX_INDEXES);
}

TEST(QueryIndexTest, OlderIndexesGiveWayWhenTheEntryLimitIsReached)
{
    json tree = json::object();
    for (int n = 0; n < 3; ++n) {
        for (std::size_t i = 0; i < QueryIndex::MIN_CHILDREN; ++i)
            tree["n" + std::to_string(n)]["c" + std::to_string(i)] = static_cast<int>(i);
    }
    NodePtr root = nodeFromJson(tree);
    QueryIndex::Options options;
    // Room for two full indexes and nothing more, so the third query has to push one out.
    options.maxEntries = 2 * QueryIndex::MIN_CHILDREN;
    QueryIndex index(std::move(options));
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"$value\""}, {"limitToFirst", "1"}});
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(index.query(root.get(), Path::parse("/n" + std::to_string(n)), spec), json({{"c0", 0}}));
        EXPECT_LE(index.entries(), 2 * QueryIndex::MIN_CHILDREN);
    }
    EXPECT_EQ(index.size(), 2u);
}

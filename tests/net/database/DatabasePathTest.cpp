/*
 * Checks how database paths are cleaned up, joined, validated and compared, and how a snapshot
 * presents the JSON value stored under such a path. The path tests call static functions on plain
 * strings and need no set-up. The snapshot tests build a DataSnapshot from a key and a JSON value,
 * then read it back through child(), children(), value() and exists(). Both halves ignore empty
 * segments, and the snapshot half treats null and empty containers as nodes that do not exist.
 */
#include "net/DatabasePath.h"

#include "net/DataSnapshot.h"

#include <algorithm>

#include <gtest/gtest.h>

using nlohmann::json;
using vexlo::net::DatabasePath;
using vexlo::net::DataSnapshot;

namespace {

TEST(DatabasePathTest, KeysAreRefusedForTheDatabasesForbiddenCharactersAndLength)
{
    struct KeyCase {
        std::string key;
        bool valid;
    };
    // 768 is the longest key accepted and 769 the first refused. The key with a NUL inside is
    // built with an explicit length, since a plain literal would end at the NUL and test "a"
    // instead.
    std::vector<KeyCase> cases = {
        {"abc", true},
        {"-NxPushId_0123456789", true},
        {"with space & ?%+'\"", true},
        {"日本語", true},
        {std::string(768, 'k'), true},
        {std::string(769, 'k'), false},
        {"", false},
        {"a.b", false},
        {"a$", false},
        {"#a", false},
        {"[a", false},
        {"a]", false},
        {"a/b", false},
        {std::string("a\0b", 3), false},
        {"tab\there", false},
        {"del\x7f", false},
    };
    for (auto const& testCase : cases)
        EXPECT_EQ(DatabasePath::isValidKey(testCase.key), testCase.valid) << testCase.key.substr(0, 20);
}

TEST(DatabasePathTest, PathsAreCheckedSegmentBySegmentAndByDepth)
{
    // The empty path is the root and has no problem, although an empty string is refused as a key.
    EXPECT_FALSE(DatabasePath::problem(""));
    EXPECT_FALSE(DatabasePath::problem("a/b c/d"));
    EXPECT_TRUE(DatabasePath::problem("a/b.c"));
    std::string deep;
    // The first join starts from the root, so the loop ends with exactly 31 segments, the deepest
    // path accepted. The last check adds a 32nd and must report a problem.
    for (int i = 0; i < 31; ++i)
        deep = DatabasePath::join(deep, "k");
    EXPECT_FALSE(DatabasePath::problem(deep));
    EXPECT_TRUE(DatabasePath::problem(DatabasePath::join(deep, "k")));
}

TEST(DatabasePathTest, EmptySegmentsVanishAndParentsAndKeysFollowTheSegments)
{
    EXPECT_EQ(DatabasePath::normalize("//a///b/"), "a/b");
    EXPECT_EQ(DatabasePath::join("a", "/b//c/"), "a/b/c");
    EXPECT_EQ(DatabasePath::join("", "b"), "b");
    EXPECT_EQ(DatabasePath::join("a", ""), "a");
    EXPECT_EQ(DatabasePath::parentOf("a/b/c"), "a/b");
    EXPECT_EQ(DatabasePath::parentOf("a"), "");
    EXPECT_EQ(DatabasePath::lastSegment("a/b/c"), "c");
    EXPECT_EQ(DatabasePath::lastSegment(""), "");
}

TEST(DatabasePathTest, OverlapMeansSameAncestorOrDescendantNotASharedPrefix)
{
    EXPECT_TRUE(DatabasePath::overlaps("a", "a/b"));
    EXPECT_TRUE(DatabasePath::overlaps("a/b", "a"));
    EXPECT_TRUE(DatabasePath::overlaps("a/b", "a/b"));
    EXPECT_TRUE(DatabasePath::overlaps("", "a"));
    // "a/b" is a prefix of the text "a/bc", but the segments "b" and "bc" differ, so a match has
    // to end at a slash or at the end of the path.
    EXPECT_FALSE(DatabasePath::overlaps("a/b", "a/bc"));
    EXPECT_FALSE(DatabasePath::overlaps("a/b", "a/c"));
}

TEST(DatabasePathTest, ChildrenComeIntegerKeysFirstNumericallyThenByteWise)
{
    json value = json::object();
    // A json object keeps its keys in byte order, which puts "10" before "2". The numeric order
    // expected below therefore has to come from children().
    for (auto key : {"b", "10", "-3", "2", "A", "2147483648", "-2147483648", "007", "a", "_", "1"})
        value[key] = 1;
    DataSnapshot snapshot("root", value);
    std::vector<std::string> keys;
    for (auto const& child : snapshot.children())
        keys.push_back(child.key());
    // 2147483648 is past the 32-bit range, so it sorts as text; "007" is 7.
    std::vector<std::string> expected = {"-2147483648", "-3", "1", "2", "007", "10", "2147483648", "A", "_", "a", "b"};
    EXPECT_EQ(keys, expected);
}

TEST(DataSnapshotTest, ArraysArriveAsObjectsSoPathsIntoThemWork)
{
    DataSnapshot snapshot("room", json::parse(R"({"turns":["123",null,"456"],"empty":{}})"));
    EXPECT_EQ(snapshot.child("turns/2").value(), "456");
    EXPECT_FALSE(snapshot.child("turns/1").exists());
    // Dropping the null at index 1 leaves two children, and "456" keeps its index 2 instead of
    // moving up to 1.
    EXPECT_EQ(snapshot.child("turns").childCount(), 2u);
    EXPECT_FALSE(snapshot.hasChild("empty"));
    EXPECT_EQ(snapshot.value(), json::parse(R"({"turns":{"0":"123","2":"456"}})"));
}

TEST(DataSnapshotTest, ChildOfAbsentOrPrimitiveIsAbsentWithItsKey)
{
    DataSnapshot snapshot("n", json::parse(R"({"a":{"b":5}})"));
    // b holds the number 5, so nothing can lie below it. The absent snapshot still reports the
    // last segment asked for as its key.
    auto missing = snapshot.child("a/b/c");
    EXPECT_FALSE(missing.exists());
    EXPECT_EQ(missing.key(), "c");
    EXPECT_TRUE(missing.value().is_null());
    EXPECT_TRUE(missing.children().empty());
    EXPECT_EQ(snapshot.child("/a//b").value(), 5);
    EXPECT_FALSE(DataSnapshot().exists());
}

TEST(DataSnapshotTest, ChildrenOutliveTheSnapshotTheyCameFrom)
{
    std::vector<DataSnapshot> children;
    {
        // This scope destroys the parent before its children are read. Children that only pointed
        // into the parent's storage would dangle in the checks that follow.
        DataSnapshot snapshot("n", json::parse(R"({"x":{"deep":1},"y":2})"));
        children = snapshot.children();
    }
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0].child("deep").value(), 1);
    EXPECT_EQ(children[1].value(), 2);
}

} // namespace

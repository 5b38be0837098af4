/*
 * Runs one small set of rules through the engine's decisions on reads, single and multi-path
 * writes, and queries. Each test describes the database as JSON literals, which JsonView turns
 * into the trees before and after a write, and asks as one of four fixed callers. Together the
 * cases pin down how the cascade works: .read and .write grants pass downward, .validate must hold
 * as well for data that remains, and the operator is bound by none of them.
 */
#include "rules/RulesEngine.h"

#include "JsonView.h"

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

using testing::JsonView;

// A small rules file that shows each part of the cascade on its own.
constexpr const char* RULES = R"j({"rules": {
    "open": {".read": true, ".write": true, "locked": {".read": false, ".write": false}},
    "records": {"$rec": {".read": "auth != null", ".write": "auth != null && auth.uid === $rec"}},
    "typed": {
        ".write": true,
        ".validate": "newData.hasChildren(['a', 'b'])",
        "a": {".validate": "newData.isNumber()"},
        "b": {".validate": "newData.isNumber() && newData.val() > newData.parent().child('a').val()"},
        "$other": {".validate": false}},
    "deep": {"$x": {"$y": {".write": "$x + '/' + $y === 'p/q'", ".validate": "root.child('open/flag').val() == true"}}},
    "literal": {"$any": {".write": "true"}, "fixed": {".validate": "newData.isString()"}},
    "shelf": {"$item": {".read": "data.child('public').val() === true && data.parent().child('open').exists()"}},
    "indexed": {".read": true, ".indexOn": ["score", "dims/height"], "$k": {".indexOn": ".value"}}
}})j";

const RulesAuth ALICE = RulesAuth::user("alice");
const RulesAuth BOB = RulesAuth::user("bob");
const RulesAuth NOBODY = RulesAuth::anonymous();
const RulesAuth OPERATOR = RulesAuth::operatorCredential();

// Loads the rules anew for each test and wraps the engine so that a test passes plain JSON and
// gets a bool back.
class RulesEngineTest : public ::testing::Test {
protected:
    RulesEngineTest()
        : _engine(RulesEngine::fromText(RULES, "cascade.rules.json"))
    {
    }

    // The default tree is a JSON null, which JsonView treats as an empty database.
    bool canRead(const std::string& path, const RulesAuth& auth, const nlohmann::json& tree = {})
    {
        auto root = JsonView::root(tree);
        return bool(_engine.canRead(Path::parse(path), auth, *root, 0));
    }

    // One location written: `after` is the whole tree as the write leaves it.
    bool canWrite(
        const std::string& path, const RulesAuth& auth, const nlohmann::json& before, const nlohmann::json& after)
    {
        auto beforeRoot = JsonView::root(before);
        auto afterRoot = JsonView::root(after);
        RulesDecision decision = _engine.canWrite(Path::parse(path), auth, *beforeRoot, *afterRoot, 0);
        // Kept so that a failed expectation can print why the engine decided as it did. It
        // describes the latest canWrite() only.
        _lastDetail = decision.detail;
        return bool(decision);
    }

    RulesEngine _engine;
    std::string _lastDetail;
};

TEST_F(RulesEngineTest, AGrantAboveCannotBeRevokedBelow)
{
    // The .read and .write at open are true, so the false ones at locked are never able to take
    // the grant back.
    nlohmann::json after = {{"open", {{"locked", {{"x", 1}}}}}};
    EXPECT_TRUE(canRead("/open/locked", NOBODY));
    EXPECT_TRUE(canWrite("/open/locked/x", NOBODY, {}, after));
}

TEST_F(RulesEngineTest, RulesAreNotFilters)
{
    // The grant sits at $rec, one level below records. Alice may read each record by itself, but a
    // read of the whole list finds no rule at or above it and is denied instead of being cut down
    // to what she may see.
    nlohmann::json tree = {{"records", {{"r1", 1}, {"r2", 2}}}};
    EXPECT_TRUE(canRead("/records/r1", ALICE, tree));
    EXPECT_FALSE(canRead("/records", ALICE, tree));
    EXPECT_FALSE(canRead("/", ALICE, tree));
}

TEST_F(RulesEngineTest, ReadRulesSeeTheDataAtTheirOwnLocation)
{
    // The rule at $item needs public to be true in the item and open to exist beside it. Item b
    // fails the first part, c has no public at all, and the last tree below has no open.
    nlohmann::json tree = {{"shelf", {{"open", true}, {"a", {{"public", true}}}, {"b", {{"public", false}}}}}};
    EXPECT_TRUE(canRead("/shelf/a", ALICE, tree));
    EXPECT_TRUE(canRead("/shelf/a/deeper", ALICE, tree));
    EXPECT_FALSE(canRead("/shelf/b", ALICE, tree));
    EXPECT_FALSE(canRead("/shelf/c", ALICE, tree));
    EXPECT_FALSE(canRead("/shelf/a", ALICE, {{"shelf", {{"a", {{"public", true}}}}}}));
}

TEST_F(RulesEngineTest, WhatNoRuleGrantsIsDenied)
{
    // Having no rule and having a rule that comes out false both deny: nowhere appears in no rule,
    // while records requires auth.
    EXPECT_FALSE(canRead("/nowhere", ALICE));
    EXPECT_FALSE(canWrite("/nowhere", ALICE, {}, {{"nowhere", 1}}));
    EXPECT_FALSE(canRead("/records/r1", NOBODY));
    EXPECT_FALSE(canWrite("/records/alice", NOBODY, {}, {{"records", {{"alice", 1}}}}));
}

TEST_F(RulesEngineTest, WildcardsCaptureTheKeys)
{
    // $rec captures "alice" from the path, so the same write passes for Alice and fails for Bob.
    // The deeper path passes too, because the grant at $rec covers what lies below it.
    nlohmann::json after = {{"records", {{"alice", 1}}}};
    EXPECT_TRUE(canWrite("/records/alice", ALICE, {}, after));
    EXPECT_FALSE(canWrite("/records/alice", BOB, {}, after));
    EXPECT_TRUE(
        canWrite("/records/alice/deeper/still", ALICE, {}, {{"records", {{"alice", {{"deeper", {{"still", 1}}}}}}}}));

    // The .validate under deep reads open/flag from root, so the flag must be in the tree before
    // the write. With it there, p and q join to 'p/q' and match, while 'p/r' fails the .write.
    nlohmann::json flag = {{"open", {{"flag", true}}}};
    nlohmann::json pq = flag;
    pq["deep"] = {{"p", {{"q", 1}}}};
    EXPECT_TRUE(canWrite("/deep/p/q", ALICE, flag, pq));
    nlohmann::json pr = flag;
    pr["deep"] = {{"p", {{"r", 1}}}};
    EXPECT_FALSE(canWrite("/deep/p/r", ALICE, flag, pr));
    // `root` is the tree before the write.
    EXPECT_FALSE(canWrite("/deep/p/q", ALICE, {}, pq));
}

TEST_F(RulesEngineTest, ALiteralKeyTakesPrecedenceOverTheWildcard)
{
    // The .write under $any is the string "true", an expression, and has the same effect as the
    // literal true.
    EXPECT_TRUE(canWrite("/literal/other", ALICE, {}, {{"literal", {{"other", 1}}}}));
    // "fixed" is not matched by $any, so nothing grants the write there.
    EXPECT_FALSE(canWrite("/literal/fixed", ALICE, {}, {{"literal", {{"fixed", "s"}}}}));
}

// The trees are whole databases, not just the part at path, and what only labels the case in a
// failure.
struct ValidateCase {
    const char* what;
    const char* path;
    nlohmann::json before;
    nlohmann::json after;
    bool allowed;
};

TEST_F(RulesEngineTest, ValidateHoldsAtEveryLevelOfTheNewDataAndNeverForDeletes)
{
    const nlohmann::json stored = {{"typed", {{"a", 1}, {"b", 2}}}};
    // typed grants every write, so each denial here comes from a .validate. Writing b alone still
    // runs the rule of its parent, which sees a and b together: removing b fails hasChildren(['a',
    // 'b']). For b = 0 beside a = 1 the test 0 > 1 fails, while 5 > 1 passes. An unknown c falls
    // to $other, which is always false. Once the whole record is gone there is no new data to
    // validate.
    const ValidateCase cases[] = {
        {"whole record", "/typed", {}, stored, true},
        {"child fails its type", "/typed", {}, {{"typed", {{"a", "1"}, {"b", 2}}}}, false},
        {"unknown child", "/typed", {}, {{"typed", {{"a", 1}, {"b", 2}, {"c", 3}}}}, false},
        {"parent's rule sees the merged record", "/typed/b", stored, {{"typed", {{"a", 1}, {"b", 5}}}}, true},
        {"a rule reads the new data beside it", "/typed/b", stored, {{"typed", {{"a", 1}, {"b", 0}}}}, false},
        {"incomplete record", "/typed", {}, {{"typed", {{"a", 1}}}}, false},
        {"removing a child breaks the parent's rule", "/typed/b", stored, {{"typed", {{"a", 1}}}}, false},
        {"deleting the record runs no .validate", "/typed", stored, nlohmann::json::object(), true},
        {"unknown child written alone", "/typed/c", stored, {{"typed", {{"a", 1}, {"b", 2}, {"c", 3}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(canWrite(c.path, ALICE, c.before, c.after), c.allowed) << _lastDetail;
    }
}

TEST_F(RulesEngineTest, AMultiPathWriteIsAllOrNothing)
{
    auto before = JsonView::root({});
    // Alice may write her own record but not Bob's, so the pair is refused although half of it
    // would pass alone.
    auto after = JsonView::root({{"records", {{"alice", 1}, {"bob", 1}}}});
    std::vector<Path> both = {Path::parse("/records/alice"), Path::parse("/records/bob")};
    EXPECT_FALSE(_engine.canWriteAll(both, ALICE, *before, *after, 0));
    EXPECT_TRUE(_engine.canWriteAll({Path::parse("/records/alice")}, ALICE, *before, *after, 0));
    EXPECT_TRUE(_engine.canWriteAll(both, OPERATOR, *before, *after, 0));
    // An empty list is denied and not taken as allowed for want of a failing path.
    EXPECT_FALSE(_engine.canWriteAll({}, ALICE, *before, *after, 0));
}

TEST_F(RulesEngineTest, TheOperatorBypassesEveryRule)
{
    EXPECT_TRUE(canRead("/", OPERATOR));
    EXPECT_TRUE(canRead("/records", OPERATOR));
    EXPECT_TRUE(canWrite("/nowhere", OPERATOR, {}, {{"nowhere", 1}}));
    // A string in a and no b would break the .validate rules for any other caller, so this shows
    // that the operator skips those as well as the grants.
    EXPECT_TRUE(canWrite("/typed", OPERATOR, {}, {{"typed", {{"a", "not a number"}}}}));
}

TEST_F(RulesEngineTest, AQueryOrderedByAChildNeedsAnIndex)
{
    using OrderBy = QuerySpec::OrderBy;
    // No value means that the query may run. Otherwise the result is the complete message, naming
    // the index to add and the path to add it for.
    EXPECT_EQ(_engine.checkQuery(Path::parse("/indexed"), OrderBy::Child, Path::parse("score")), std::nullopt);
    EXPECT_EQ(_engine.checkQuery(Path::parse("/indexed"), OrderBy::Child, Path::parse("dims/height")), std::nullopt);
    EXPECT_EQ(_engine.checkQuery(Path::parse("/indexed"), OrderBy::Child, Path::parse("rating")),
        R"(Index not defined, add ".indexOn": "rating", for path "/indexed", to the rules)");
    // The ".value" index belongs to $k, one level down, so it serves /indexed/k1 but not /indexed
    // itself.
    EXPECT_EQ(_engine.checkQuery(Path::parse("/indexed"), OrderBy::Value),
        R"(Index not defined, add ".indexOn": ".value", for path "/indexed", to the rules)");
    EXPECT_EQ(_engine.checkQuery(Path::parse("/indexed/k1"), OrderBy::Value), std::nullopt);
    // Ordering by key or priority needs no index, even though records declares none.
    EXPECT_EQ(_engine.checkQuery(Path::parse("/records"), OrderBy::Key), std::nullopt);
    EXPECT_EQ(_engine.checkQuery(Path::parse("/records"), OrderBy::Priority), std::nullopt);
    // A path that no rule mentions gets the same message and not a separate kind of error.
    EXPECT_EQ(_engine.checkQuery(Path::parse("/no/rules/here"), OrderBy::Child, Path::parse("score")),
        R"(Index not defined, add ".indexOn": "score", for path "/no/rules/here", to the rules)");
}

} // namespace
} // namespace vexlo::server

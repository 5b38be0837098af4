/*
 * Asks two readers of the same rules text, the index plan and the rules engine, whether a path may
 * be queried by a given order, and holds both answers against a table. A difference between them
 * would mean that the store keeps an index no query may use, or lacks one a query relies on. One
 * test uses a small rule tree made of edge cases, the other the project's own rules, read from the
 * path in VEXLO_RULES_FILE.
 */
#include "rules/RulesIndexPlan.h"

#include "rules/RulesEngine.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

struct PlanCase {
    const char* path;
    const char* orderBy; // a child path, or "$value"
    bool indexed;
};

IndexOrder orderOf(const std::string& orderBy)
{
    // Must be caught before the parse, or "$value" would be taken for the name of a child.
    // Ordering by value has no child path, so that stays empty.
    if (orderBy == "$value")
        return {QuerySpec::OrderBy::Value, {}};
    return {QuerySpec::OrderBy::Child, Path::parse(orderBy)};
}

// The store keeps exactly the indexes the rules let a query use: the same literal-over-wildcard
// choice of a level, the same child paths and ".value".
void expectPlanMatchesIndexCheck(const std::string& text, const std::vector<PlanCase>& cases)
{
    RulesEngine engine = RulesEngine::fromText(text);
    QueryIndexPlan plan = rulesIndexPlan(*parseRuleTree(text, "test.rules.json"));
    for (const PlanCase& c : cases) {
        Path path = Path::parse(c.path);
        IndexOrder order = orderOf(c.orderBy);
        EXPECT_EQ(plan.declares(path, order), c.indexed) << c.path << " by " << c.orderBy;
        // checkQuery returns a value when it refuses the query, so an empty result counts as
        // indexed.
        EXPECT_EQ(!engine.checkQuery(path, order.orderBy, order.child).has_value(), c.indexed)
            << c.path << " by " << c.orderBy;
    }
}

TEST(RulesIndexPlanTest, DeclaresWhatTheIndexCheckAllows)
{
    // "fixed" lies below $season but does not inherit its orders: /boards/s1/fixed takes ".value"
    // and not "wins".
    const char* rules = R"j({"rules": {
        "boards": {"$season": {".indexOn": ["wins", "stats/rate"], "fixed": {".indexOn": ".value"}}},
        "$other": {"list": {".indexOn": "score"}},
        "users": {".read": true, "list": {".read": true}}
    }})j";
    expectPlanMatchesIndexCheck(rules,
        {
            {"/boards/s1", "wins", true},
            {"/boards/s1", "stats/rate", true},
            {"/boards/s1", "rate", false},
            {"/boards/s1", "$value", false},
            {"/boards/s1/fixed", "$value", true},
            {"/boards/s1/fixed", "wins", false},
            {"/boards/list", "wins", true}, // "list" is a season here
            {"/boards", "wins", false},
            {"/x/list", "score", true},
            {"/users/list", "score", false}, // the literal "users" keeps it from $other
            {"/x/list/y", "score", false},
            {"/", "wins", false},
        });
}

TEST(RulesIndexPlanTest, TheProjectRulesIndexEveryRankingBoard)
{
    std::ifstream in(VEXLO_RULES_FILE);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<PlanCase> cases;
    // Kept alive for the cases' pointers (reserved: they must not move).
    std::vector<std::string> paths;
    // Each of the three modes adds 2 * 3 + 2 = 8 paths and one more follows, 25 in all, so 64 is
    // never exceeded.
    paths.reserve(64);
    auto add = [&](std::string path, const char* order, bool indexed) {
        paths.push_back(std::move(path));
        cases.push_back({paths.back().c_str(), order, indexed});
    };
    for (std::string mode : {"normalMode", "itemMode", "fourMode"}) {
        // The fixedRanking of normalMode sits at the root, as /fixedRanking/season15, while
        // itemMode has /itemMode/fixedRanking/season15. The ranking paths name the mode in all
        // three cases.
        std::string prefix = mode == "normalMode" ? "" : "/" + mode;
        for (const char* order : {"wins", "rating"}) {
            add(prefix + "/fixedRanking/season15", order, true);
            add("/" + mode + "/ranking/season15/allTime", order, true);
            add("/" + mode + "/ranking/season15/today/20261227", order, true);
        }
        add("/" + mode + "/ranking/season15/allTime", "winRate", false);
        add("/" + mode + "/ranking/season15", "wins", false);
    }
    add("/games/a_b", "wins", false);
    expectPlanMatchesIndexCheck(text.str(), cases);
}

} // namespace
} // namespace vexlo::server

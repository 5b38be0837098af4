/*
 * Gathers the indexes that the .indexOn entries of a rule tree call for. collect walks the tree
 * depth first and keeps the keys above each node as a pattern, where a wildcard level appears
 * under its "$" name. declaresBelow tells it beforehand whether a wildcard's subtree declares any
 * index.
 */
#include "rules/RulesIndexPlan.h"

#include "store/StoreError.h"

namespace vexlo::server {

namespace {

bool declaresBelow(const RuleNode& node)
{
    // The node's own entries count as well as those further down.
    if (!node.indexOn.empty())
        return true;
    for (const auto& [key, child] : node.children) {
        if (declaresBelow(*child))
            return true;
    }
    return node.wildcard && declaresBelow(*node.wildcard);
}

void collect(const RuleNode& node, std::vector<std::string>& pattern, QueryIndexPlan& plan)
{
    for (const std::string& indexed : node.indexOn) {
        if (indexed == ".value") {
            plan.add(pattern, IndexOrder {QuerySpec::OrderBy::Value, {}});
            continue;
        }
        try {
            Path child = Path::parse(indexed);
            if (!child.empty())
                plan.add(pattern, IndexOrder {QuerySpec::OrderBy::Child, std::move(child)});
        } catch (const StoreError&) {
            // No query can order by it, so nothing needs its index.
        }
    }
    // Literal keys need a level of their own only when the wildcard beside them brings indexes.
    // With "admin": {} beside a "$uid" that indexes "score", the plan gets a level for "admin", so
    // that key does not pick up the "score" index.
    bool wildcardIndexes = node.wildcard && declaresBelow(*node.wildcard);
    for (const auto& [key, child] : node.children) {
        pattern.push_back(key);
        if (wildcardIndexes)
            plan.addLevel(pattern); // keeps this key from the wildcard, as the rules do
        collect(*child, pattern, plan);
        // Each push is matched by a pop, so the one pattern serves the whole walk.
        pattern.pop_back();
    }
    if (wildcardIndexes) {
        pattern.push_back(node.wildcardName);
        collect(*node.wildcard, pattern, plan);
        pattern.pop_back();
    }
}

} // namespace

QueryIndexPlan rulesIndexPlan(const RuleNode& root)
{
    QueryIndexPlan plan;
    std::vector<std::string> pattern;
    collect(root, pattern, plan);
    return plan;
}

} // namespace vexlo::server

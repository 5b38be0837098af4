/*
 * Keeps a tree of levels saying which orders are indexed where. Patterns go in through levelOf(),
 * which creates missing levels; lookups go through Level::child() and create nothing, so they end
 * in null once no level matches. A level is chosen key by key without going back: a literal that
 * leads nowhere does not fall back to the wildcard beside it.
 */
#include "store/QueryIndexPlan.h"

#include <algorithm>

namespace vexlo::server {

const QueryIndexPlan::Level* QueryIndexPlan::Level::child(std::string_view key) const
{
    auto it = literals.find(key);
    if (it != literals.end())
        return it->second.get();
    return wildcard.get();
}

QueryIndexPlan::QueryIndexPlan()
    : _root(std::make_unique<Level>())
{
}

QueryIndexPlan::QueryIndexPlan(QueryIndexPlan&&) noexcept = default;
QueryIndexPlan& QueryIndexPlan::operator=(QueryIndexPlan&&) noexcept = default;
QueryIndexPlan::~QueryIndexPlan() = default;

namespace {

// Levels own what is below them through unique_ptr, so a copy has to rebuild the tree level by
// level.
std::unique_ptr<QueryIndexPlan::Level> copyLevel(const QueryIndexPlan::Level& level)
{
    auto copy = std::make_unique<QueryIndexPlan::Level>();
    copy->orders = level.orders;
    for (const auto& [key, below] : level.literals)
        copy->literals.emplace(key, copyLevel(*below));
    if (level.wildcard)
        copy->wildcard = copyLevel(*level.wildcard);
    return copy;
}

} // namespace

QueryIndexPlan QueryIndexPlan::copy() const
{
    QueryIndexPlan result;
    result._root = copyLevel(*_root);
    result._empty = _empty;
    return result;
}

QueryIndexPlan::Level& QueryIndexPlan::levelOf(const std::vector<std::string>& pattern)
{
    Level* level = _root.get();
    for (const std::string& key : pattern) {
        // A reference to the owning slot, so filling it below links the new level into the tree.
        // Keys starting with '$' share one slot: "$a" and "$b" lead to the same level.
        std::unique_ptr<Level>& next = !key.empty() && key.front() == '$' ? level->wildcard : level->literals[key];
        if (!next)
            next = std::make_unique<Level>();
        level = next.get();
    }
    return *level;
}

void QueryIndexPlan::add(const std::vector<std::string>& pattern, const IndexOrder& order)
{
    Level& level = levelOf(pattern);
    if (std::find(level.orders.begin(), level.orders.end(), order) == level.orders.end())
        level.orders.push_back(order);
    _empty = false;
}

void QueryIndexPlan::addLevel(const std::vector<std::string>& pattern)
{
    // _empty stays as it is, since a level without orders indexes nothing.
    levelOf(pattern);
}

const QueryIndexPlan::Level* QueryIndexPlan::find(const Path& path) const
{
    const Level* level = _root.get();
    for (std::size_t i = 0; level && i < path.size(); ++i)
        level = level->child(path[i]);
    return level;
}

bool QueryIndexPlan::declares(const Path& path, const IndexOrder& order) const
{
    const Level* level = find(path);
    return level && std::find(level->orders.begin(), level->orders.end(), order) != level->orders.end();
}

} // namespace vexlo::server

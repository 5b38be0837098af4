#pragma once

#include "store/Path.h"
#include "store/QuerySpec.h"

#include <compare>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::server {

// One order a node's children are indexed by: a child path ("wins", "a/b") or the value.
struct IndexOrder {
    QuerySpec::OrderBy orderBy = QuerySpec::OrderBy::Child;
    Path child; // for OrderBy::Child

    friend bool operator==(const IndexOrder&, const IndexOrder&) = default;
    friend auto operator<=>(const IndexOrder& a, const IndexOrder& b)
    {
        if (auto c = static_cast<int>(a.orderBy) <=> static_cast<int>(b.orderBy); c != 0)
            return c;
        return a.child <=> b.child;
    }
};

// Which locations keep ordered indexes, and by what: a tree of locations whose levels are
// literal keys or one wildcard, the shape of a rules file's ".indexOn" declarations. Matching
// follows the rules' own choice of a level: a literal key wins, the wildcard takes every other
// key. A literal level that declares nothing still matters when it has a wildcard sibling: it
// keeps that key away from the wildcard, as in the rules.
//
// Not for: deciding whether a query is allowed; that is the rules' index check.
class QueryIndexPlan {
public:
    struct Level {
        std::vector<IndexOrder> orders;
        std::map<std::string, std::unique_ptr<Level>, std::less<>> literals;
        std::unique_ptr<Level> wildcard;

        // The level for the child `key`, or null when nothing below it is indexed.
        const Level* child(std::string_view key) const;
    };

    QueryIndexPlan();
    QueryIndexPlan(QueryIndexPlan&&) noexcept;
    QueryIndexPlan& operator=(QueryIndexPlan&&) noexcept;
    ~QueryIndexPlan();

    // `pattern` holds literal keys and wildcards ("$season"); an empty one is the root. An order
    // declared twice counts once. Adding a pattern without orders only creates its levels.
    void add(const std::vector<std::string>& pattern, const IndexOrder& order);
    void addLevel(const std::vector<std::string>& pattern);

    QueryIndexPlan copy() const;

    const Level& root() const { return *_root; }
    bool empty() const { return _empty; }
    // The level of `path`, or null when nothing at or below it is indexed.
    const Level* find(const Path& path) const;
    // Whether the children of the node at `path` are indexed by `order`.
    bool declares(const Path& path, const IndexOrder& order) const;

private:
    Level& levelOf(const std::vector<std::string>& pattern);

    std::unique_ptr<Level> _root;
    bool _empty = true;
};

} // namespace vexlo::server

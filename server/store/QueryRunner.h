#pragma once

#include "store/Node.h"
#include "store/QuerySpec.h"

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace vexlo::server {

// Runs a query over the children of one node: sort values by the order of types, bounds,
// limit. Filters before sorting, and keeps only the limit with a partial sort, so a query
// costs O(n) plus O(k log n) for k kept children. Internal to the store.
nlohmann::json runQuery(const Node* node, const QuerySpec& spec);
// The same over `node` with some children replaced: a key of `replaced` stands for that child as
// it is there (null: gone), whatever `node` holds for it. Lets another thread scan a frozen node
// and still answer with the children changed since it froze.
nlohmann::json runQuery(
    const Node* node, const QuerySpec& spec, const std::map<std::string, NodePtr, KeyLess>& replaced);
// Throws StoreError(InvalidQuery) for a "$key" query with a bound that is not a string.
void checkKeyBounds(const QuerySpec& spec);

} // namespace vexlo::server

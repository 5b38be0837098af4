#pragma once

#include "store/Node.h"
#include "store/QuerySpec.h"

#include <nlohmann/json.hpp>

namespace vexlo::server {

// Runs a query over the children of one node: sort values by the order of types, bounds,
// limit. Filters before sorting, and keeps only the limit with a partial sort, so a query
// costs O(n) plus O(k log n) for k kept children. Internal to the store.
nlohmann::json runQuery(const Node* node, const QuerySpec& spec);
// Throws StoreError(InvalidQuery) for a "$key" query with a bound that is not a string.
void checkKeyBounds(const QuerySpec& spec);

} // namespace vexlo::server

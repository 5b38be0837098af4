/*
 * Answers a query by scanning the children of one node. Each child becomes a Candidate of pointers
 * into the tree, keep() filters it against the bounds, a partial selection cuts the survivors to
 * the limit, and only those are turned into JSON. Values compare by type rank first, then by
 * value, then by key, so the two rank() functions must agree. The nodes must stay unchanged while
 * runQuery() runs, because candidates own nothing.
 */
#include "store/QueryRunner.h"

#include "store/StoreError.h"

#include <algorithm>
#include <vector>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

// Places a value in the order of types: null 1, false 2, true 3, numbers 4, strings 5, objects 6.
// A missing node ranks as null, so children lacking the ordered path sort first. Booleans need no
// further comparison, as the rank already holds their value.
int rank(const Node* node)
{
    if (!node)
        return 1;
    if (const auto* b = std::get_if<bool>(&node->value))
        return *b ? 3 : 2;
    if (std::holds_alternative<int64_t>(node->value) || std::holds_alternative<double>(node->value))
        return 4;
    if (std::holds_alternative<std::string>(node->value))
        return 5;
    return 6;
}

int rank(const json& value)
{
    if (value.is_null())
        return 1;
    if (value.is_boolean())
        return value.get<bool>() ? 3 : 2;
    if (value.is_number())
        return 4;
    if (value.is_string())
        return 5;
    return 6;
}

// Call only on a number node: std::get throws for any other type.
double numberOf(const Node* node)
{
    if (const auto* i = std::get_if<int64_t>(&node->value))
        return static_cast<double>(*i);
    return std::get<double>(node->value);
}

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares two sort values of the same rank; 0 when they tie (then keys decide).
int compareSameRank(const Node* a, const Node* b)
{
    // Both nodes have the same rank, so looking at a is enough. Ranks 1 to 3 and 6 tie here and
    // leave the order to the keys.
    switch (rank(a)) {
    case 4: {
        // Exact for integers beyond 2^53, where doubles would call two different numbers equal.
        const auto* ia = std::get_if<int64_t>(&a->value);
        const auto* ib = std::get_if<int64_t>(&b->value);
        if (ia && ib)
            return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
        double x = numberOf(a);
        double y = numberOf(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 5:
        return sign(std::get<std::string>(a->value).compare(std::get<std::string>(b->value)));
    default:
        return 0;
    }
}

int compareToBoundValue(const Node* node, const json& bound)
{
    int ra = rank(node);
    int rb = rank(bound);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (ra == 4) {
        // Unsigned bounds are what the JSON parser makes of positive integers.
        bool integralBound = bound.is_number_integer()
            && (!bound.is_number_unsigned() || bound.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX));
        // Two integers compare exactly. An unsigned bound above INT64_MAX does not fit int64_t, so
        // it takes the double path below.
        if (const auto* i = std::get_if<int64_t>(&node->value); i && integralBound) {
            int64_t b = bound.get<int64_t>();
            return *i < b ? -1 : (*i > b ? 1 : 0);
        }
        double x = numberOf(node);
        double y = bound.get<double>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ra == 5)
        return sign(std::get<std::string>(node->value).compare(bound.get_ref<const std::string&>()));
    return 0;
}

struct Candidate {
    const std::string* key;
    const Node* sortValue;
    const Node* child;
};

const Node* sortValueOf(const QuerySpec& spec, const Node* child)
{
    switch (spec.orderBy) {
    case QuerySpec::OrderBy::Value:
        return child;
    case QuerySpec::OrderBy::Child:
        return findNode(child, spec.child);
    default:
        return nullptr; // priorities are not kept: every child sorts as "no priority"
    }
}

// Where a candidate stands against a bound: the sort value first, then (if the bound names one)
// the key.
int compareToBound(const QuerySpec& spec, const Candidate& c, const QuerySpec::Bound& bound)
{
    // get_ref throws on a bound that is not a string; checkKeyBounds() has ruled that out before a
    // candidate is compared.
    if (spec.orderBy == QuerySpec::OrderBy::Key)
        return compareKeys(*c.key, bound.value.get_ref<const std::string&>());
    int byValue = compareToBoundValue(c.sortValue, bound.value);
    // The bound's key matters only on a tie. With startAt 5 and key "m", a child worth 6 passes
    // whatever its key, while one worth 5 passes only if its key does not sort before "m".
    if (byValue != 0 || !bound.key)
        return byValue;
    return compareKeys(*c.key, *bound.key);
}

bool keep(const QuerySpec& spec, const Candidate& c)
{
    if (spec.equalTo)
        return compareToBound(spec, c, *spec.equalTo) == 0;
    if (spec.startAt && compareToBound(spec, c, *spec.startAt) < 0)
        return false;
    if (spec.endAt && compareToBound(spec, c, *spec.endAt) > 0)
        return false;
    return true;
}

} // namespace

void checkKeyBounds(const QuerySpec& spec)
{
    if (spec.orderBy != QuerySpec::OrderBy::Key)
        return;
    for (const auto* bound : {&spec.startAt, &spec.endAt, &spec.equalTo}) {
        if (*bound && !(*bound)->value.is_string())
            throw StoreError(StoreError::Kind::InvalidQuery, KEY_INDEX_TYPE_TEXT);
    }
}

json runQuery(const Node* node, const QuerySpec& spec)
{
    return runQuery(node, spec, {});
}

json runQuery(const Node* node, const QuerySpec& spec, const std::map<std::string, NodePtr, KeyLess>& replaced)
{
    checkKeyBounds(spec);
    json result = json::object();
    bool object = node && node->isObject();
    // A leaf or missing node has no children of its own, but replaced ones may still make up an
    // answer.
    if (!object && replaced.empty())
        return result;
    std::vector<Candidate> kept;
    auto consider = [&](const std::string& key, const Node* child) {
        Candidate c {&key, sortValueOf(spec, child), child};
        if (keep(spec, c))
            kept.push_back(c);
    };
    if (object) {
        for (const auto& [key, child] : node->children()) {
            // A replaced child is left to the loop below, so it is neither taken in its old state
            // nor considered twice.
            if (replaced.empty() || !replaced.contains(key))
                consider(key, child.get());
        }
    }
    for (const auto& [key, child] : replaced) {
        if (child)
            consider(key, child.get());
    }
    auto less = [&spec](const Candidate& a, const Candidate& b) {
        if (spec.orderBy != QuerySpec::OrderBy::Key) {
            int ra = rank(a.sortValue);
            int rb = rank(b.sortValue);
            if (ra != rb)
                return ra < rb;
            if (int c = compareSameRank(a.sortValue, b.sortValue); c != 0)
                return c < 0;
        }
        return compareKeys(*a.key, *b.key) < 0;
    };
    // Children iterate in key order already; other orders sort only what the limit keeps.
    bool keyOrder = spec.orderBy == QuerySpec::OrderBy::Key || spec.orderBy == QuerySpec::OrderBy::Priority;
    // The replaced children were appended after the node's own, which breaks the key order that
    // the limit relies on.
    if (keyOrder && !replaced.empty()) {
        std::sort(kept.begin(), kept.end(),
            [](const Candidate& a, const Candidate& b) { return compareKeys(*a.key, *b.key) < 0; });
    }
    std::size_t limit = spec.limitToFirst ? *spec.limitToFirst : (spec.limitToLast ? *spec.limitToLast : kept.size());
    limit = std::min(limit, kept.size());
    auto first = kept.begin();
    auto last = kept.end();
    if (spec.limitToLast) {
        if (!keyOrder) {
            // Moves the largest candidates to the end without sorting them, which is enough
            // because the result is keyed by child key. With 10 kept and limitToLast 3, the split
            // is at index 7 and indexes 7 to 9 are returned.
            std::nth_element(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(limit), kept.end(), less);
        }
        first = kept.end() - static_cast<std::ptrdiff_t>(limit);
    } else {
        // When the limit covers all candidates there is nothing to separate, and the selection is
        // skipped.
        if (!keyOrder && limit < kept.size())
            std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end(), less);
        last = kept.begin() + static_cast<std::ptrdiff_t>(limit);
    }
    for (auto it = first; it != last; ++it)
        result[*it->key] = nodeToJson(it->child);
    return result;
}

} // namespace vexlo::server

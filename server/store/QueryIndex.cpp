#include "store/QueryIndex.h"

#include "store/KeyOrder.h"

#include <algorithm>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

QueryIndex::SortKey QueryIndex::sortKeyOf(const Node* node)
{
    SortKey key;
    if (!node)
        return key;
    std::visit(
        [&key](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                key.rank = value ? 3 : 2;
            } else if constexpr (std::is_same_v<T, int64_t>) {
                key.rank = 4;
                key.integral = true;
                key.integer = value;
                key.number = static_cast<double>(value);
            } else if constexpr (std::is_same_v<T, double>) {
                key.rank = 4;
                key.number = value;
            } else if constexpr (std::is_same_v<T, std::string>) {
                key.rank = 5;
                key.text = value;
            } else {
                key.rank = 6;
            }
        },
        node->value);
    return key;
}

QueryIndex::SortKey QueryIndex::sortKeyOf(const json& value)
{
    NodePtr node = nodeFromJson(value);
    return sortKeyOf(node.get());
}

int QueryIndex::compareSort(const SortKey& a, const SortKey& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 4) {
        if (a.integral && b.integral)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    }
    if (a.rank == 5)
        return sign(a.text.compare(b.text));
    return 0;
}

bool QueryIndex::EntryLess::operator()(const Entry& a, const Entry& b) const
{
    if (int c = compareSort(a.sort, b.sort); c != 0)
        return c < 0;
    if (a.bound != KeyBound::Exact || b.bound != KeyBound::Exact) {
        // A bound without a key sits before (or after) every key of its sort value.
        if (a.bound == b.bound)
            return false;
        if (a.bound == KeyBound::Lowest || b.bound == KeyBound::Highest)
            return true;
        return false;
    }
    return compareKeys(a.key, b.key) < 0;
}

const Node* QueryIndex::sortNode(const Index& index, const Node* child) const
{
    return index.orderBy == QuerySpec::OrderBy::Value ? child : findNode(child, index.child);
}

void QueryIndex::refreshChild(Index& index, const Node* parent, const std::string& key)
{
    const Node* child = nullptr;
    if (parent && parent->isObject()) {
        auto it = parent->children().find(key);
        if (it != parent->children().end())
            child = it->second.get();
    }
    auto old = index.byKey.find(key);
    if (!child) {
        if (old != index.byKey.end()) {
            index.ordered.erase(Entry {old->second, key});
            index.byKey.erase(old);
        }
        return;
    }
    SortKey sort = sortKeyOf(sortNode(index, child));
    if (old != index.byKey.end()) {
        if (compareSort(old->second, sort) == 0)
            return; // same place in the order
        index.ordered.erase(Entry {old->second, key});
        old->second = sort;
    } else {
        index.byKey.emplace(key, sort);
    }
    index.ordered.insert(Entry {std::move(sort), key});
}

std::optional<json> QueryIndex::query(const Node* root, const Path& path, const QuerySpec& spec)
{
    if (spec.orderBy != QuerySpec::OrderBy::Child && spec.orderBy != QuerySpec::OrderBy::Value)
        return std::nullopt;
    const Node* node = findNode(root, path);
    auto found = std::find_if(_indexes.begin(), _indexes.end(), [&](const Index& index) {
        return index.path == path && index.orderBy == spec.orderBy && index.child == spec.child;
    });
    if (found == _indexes.end()) {
        if (!node || !node->isObject() || node->children().size() < MIN_CHILDREN)
            return std::nullopt;
        if (_indexes.size() >= _maxIndexes)
            _indexes.pop_back();
        _indexes.push_front(Index {path, spec.orderBy, spec.child, {}, {}});
        Index& index = _indexes.front();
        for (const auto& [key, child] : node->children()) {
            SortKey sort = sortKeyOf(sortNode(index, child.get()));
            index.byKey.emplace(key, sort);
            index.ordered.insert(Entry {std::move(sort), key});
        }
        // Older indexes make room; the new one stays even if it alone is over the limit.
        while (_indexes.size() > 1 && entries() > _maxEntries)
            _indexes.pop_back();
        found = _indexes.begin();
    } else if (found != _indexes.begin()) {
        _indexes.splice(_indexes.begin(), _indexes, found);
        found = _indexes.begin();
    }
    const Index& index = *found;

    auto lowerOf = [](const QuerySpec::Bound& b) {
        return Entry {sortKeyOf(b.value), b.key.value_or(""), b.key ? KeyBound::Exact : KeyBound::Lowest};
    };
    auto upperOf = [](const QuerySpec::Bound& b) {
        return Entry {sortKeyOf(b.value), b.key.value_or(""), b.key ? KeyBound::Exact : KeyBound::Highest};
    };
    auto first = index.ordered.begin();
    auto last = index.ordered.end();
    if (spec.equalTo) {
        first = index.ordered.lower_bound(lowerOf(*spec.equalTo));
        last = index.ordered.upper_bound(upperOf(*spec.equalTo));
    } else {
        if (spec.startAt)
            first = index.ordered.lower_bound(lowerOf(*spec.startAt));
        if (spec.endAt)
            last = index.ordered.upper_bound(upperOf(*spec.endAt));
    }
    json result = json::object();
    // An empty range, also when the bounds cross (startAt after endAt).
    if (first == index.ordered.end() || (last != index.ordered.end() && !EntryLess()(*first, *last)))
        return result;
    auto emit = [&](const std::string& key) { result[key] = nodeToJson(node->children().find(key)->second.get()); };
    if (spec.limitToLast) {
        uint32_t left = *spec.limitToLast;
        for (auto it = last; it != first && left > 0; --left)
            emit((--it)->key);
    } else {
        uint32_t left = spec.limitToFirst.value_or(UINT32_MAX);
        for (auto it = first; it != last && left > 0; ++it, --left)
            emit(it->key);
    }
    return result;
}

std::size_t QueryIndex::entries() const
{
    std::size_t total = 0;
    for (const Index& index : _indexes)
        total += index.byKey.size();
    return total;
}

void QueryIndex::afterWrite(const Node* root, const PreparedWrite& write)
{
    for (auto it = _indexes.begin(); it != _indexes.end();) {
        Index& index = *it;
        bool dropped = false;
        for (const PreparedWrite::Entry& entry : write.entries()) {
            if (entry.path.isPrefixOf(index.path)) {
                dropped = true; // the node itself was replaced: rebuild on the next query
                break;
            }
            if (index.path.isPrefixOf(entry.path))
                refreshChild(index, findNode(root, index.path), entry.path[index.path.size()]);
        }
        it = dropped ? _indexes.erase(it) : std::next(it);
    }
}

} // namespace vexlo::server

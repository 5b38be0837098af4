#pragma once

#include "store/Node.h"
#include "store/PreparedWrite.h"
#include "store/QuerySpec.h"

#include <cstdint>
#include <list>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>

namespace vexlo::server {

// Ordered indexes for queries by a child or by value on large nodes (a ranking of many players
// read with limitToLast), so such a query costs O(log n + k) instead of a scan of every child.
// An index is built on the first query that needs it, kept up to date by every later write
// below its node, and dropped when a write replaces the node itself or one of its ancestors
// (the next query rebuilds it). Only nodes with many children get one, and at most
// MAX_INDEXES exist holding at most MAX_ENTRIES children between them, the least recently used
// going first.
//
// NOTE: the answers must equal runQuery's; the randomized test holds the two against each other.
// Internal to the store, store thread only.
class QueryIndex {
public:
    static constexpr std::size_t MIN_CHILDREN = 256;
    static constexpr std::size_t MAX_INDEXES = 64;
    // About 200 bytes each: this bounds the indexes' memory near 400 MB.
    static constexpr std::size_t MAX_ENTRIES = 2'000'000;

    // The query's answer, using (and if worthwhile building) an index; nullopt when the query
    // is better served by a scan (small node, key or priority order).
    explicit QueryIndex(std::size_t maxIndexes = MAX_INDEXES, std::size_t maxEntries = MAX_ENTRIES)
        : _maxIndexes(maxIndexes)
        , _maxEntries(maxEntries)
    {
    }

    std::optional<nlohmann::json> query(const Node* root, const Path& path, const QuerySpec& spec);
    // Call after the write's entries are applied to root.
    void afterWrite(const Node* root, const PreparedWrite& write);
    std::size_t size() const { return _indexes.size(); }
    std::size_t entries() const;

private:
    struct SortKey {
        int rank = 1;
        bool integral = false;
        int64_t integer = 0;
        double number = 0;
        std::string text;
    };
    enum class KeyBound { Exact, Lowest, Highest };
    struct Entry {
        SortKey sort;
        std::string key;
        KeyBound bound = KeyBound::Exact;
    };
    struct EntryLess {
        bool operator()(const Entry& a, const Entry& b) const;
    };
    struct Index {
        Path path;
        QuerySpec::OrderBy orderBy;
        Path child;
        std::set<Entry, EntryLess> ordered;
        std::unordered_map<std::string, SortKey> byKey;
    };

    static SortKey sortKeyOf(const Node* node);
    static SortKey sortKeyOf(const nlohmann::json& value);
    static int compareSort(const SortKey& a, const SortKey& b);
    const Node* sortNode(const Index& index, const Node* child) const;
    void refreshChild(Index& index, const Node* parent, const std::string& key);

    std::size_t _maxIndexes;
    std::size_t _maxEntries;
    std::list<Index> _indexes; // most recently used first
};

} // namespace vexlo::server

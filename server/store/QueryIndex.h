#pragma once

#include "store/Node.h"
#include "store/PreparedWrite.h"
#include "store/QueryIndexPlan.h"
#include "store/QuerySpec.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexlo::server {

class QueryIndexBuilder;

// The children of one node in one order (sort value, then key), so that a query by a child or
// by value costs O(log n + k) instead of a scan of every child. Plain data: it may be built on
// any thread from a node nobody changes meanwhile, then handed to the store's thread.
class OrderedIndex {
public:
    // Reads `node` (null: no children) through plain pointers only, never touching a reference
    // count, so another thread may build it from a frozen node.
    static OrderedIndex build(const Node* node, const IndexOrder& order);

    // Brings the child `key` of `node` (the indexed node as it is now) up to date: added, moved
    // or removed. O(log n).
    void refresh(const Node* node, const std::string& key);
    // The query's answer, with `node` the indexed node as it is now.
    nlohmann::json answer(const Node* node, const QuerySpec& spec) const;
    std::size_t size() const { return _byKey.size(); }

    OrderedIndex() = default;
    OrderedIndex(OrderedIndex&&) noexcept = default;
    OrderedIndex& operator=(OrderedIndex&&) noexcept = default;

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
    using Ordered = std::set<Entry, EntryLess>;

    static SortKey sortKeyOf(const Node* node);
    static SortKey sortKeyOf(const nlohmann::json& value);
    static int compareSort(const SortKey& a, const SortKey& b);
    const Node* sortNode(const Node* child) const;

    IndexOrder _order;
    Ordered _ordered;
    // Views into the keys of _ordered's entries, which stay where they are until erased.
    std::unordered_map<std::string_view, Ordered::iterator> _byKey;
};

// The store's query indexes.
//
// Declared indexes (the plan, from the rules' ".indexOn") exist for every node the plan names,
// whatever its size, and are kept current by every write: a write below the node moves one
// child in O(log n); a write that replaces the node or an ancestor (a whole board put again, the
// root restored) builds the new node's index again. Large nodes are built on a helper thread
// over a frozen copy of the node (held by reference, so writes copy it before changing it);
// meanwhile the changed children are noted and applied when the build is taken in, and a query
// is answered by a scan, on a helper thread when the caller can wait for it (deferredScan) and
// on the store's thread otherwise. At start every declared node is built that way, so neither a
// write nor a query ever waits for a build. A node's index goes with the node.
//
// Other queries by a child or by value on a node of MIN_CHILDREN or more children get an index
// built on first use, on the store's thread, at most MAX_INDEXES of them holding at most
// MAX_ENTRIES children between them, the least recently used going first; a write that
// replaces such a node drops its index.
//
// NOTE: the answers must equal runQuery's; the randomized tests hold the two against each
// other. Store thread only, apart from the builds.
class QueryIndex {
public:
    static constexpr std::size_t MIN_CHILDREN = 256;
    static constexpr std::size_t MAX_INDEXES = 64;
    // About 200 bytes each: this bounds the unplanned indexes' memory near 400 MB.
    static constexpr std::size_t MAX_ENTRIES = 2'000'000;
    // A declared node of fewer children is built at once on the store's thread (well under a
    // millisecond); a larger one on the helper thread.
    static constexpr std::size_t BUILD_IN_PLACE_BELOW = 2048;
    // Threads of the helper: a board's orders build side by side.
    static constexpr std::size_t BUILD_THREADS = 2;
    static constexpr std::size_t SCAN_THREADS = 2;

    // Runs a build somewhere off the store's thread; empty: the index's own helper thread.
    using BuildRunner = std::function<void(std::function<void()>)>;

    struct Options {
        QueryIndexPlan plan;
        BuildRunner runBuild;
        // Called on the thread that finished a build, so that the store takes it in soon;
        // installFinished() does that on the store's thread.
        std::function<void()> onBuilt;
        std::size_t maxIndexes = MAX_INDEXES;
        std::size_t maxEntries = MAX_ENTRIES;
    };

    QueryIndex();
    explicit QueryIndex(Options options);
    // Stops builds not yet started and waits for those running (they read frozen nodes).
    ~QueryIndex();
    QueryIndex(const QueryIndex&) = delete;
    QueryIndex& operator=(const QueryIndex&) = delete;

    // At start: builds the index of every declared node below root, largest first, off the
    // store's thread.
    void indexAll(const NodePtr& root);
    // The query's answer from an index; nullopt when a scan must answer (a small or missing
    // node, key or priority order, a declared index still being built).
    std::optional<nlohmann::json> query(const Node* root, const Path& path, const QuerySpec& spec);
    // A query that falls on a declared index still being built, to be answered off the store's
    // thread: the frozen node the build reads, and the children changed since, as they are now.
    // nullopt when the query can be answered here (indexed, unplanned, small or missing node).
    // NOTE: the nodes are shared; they must be let go on the store's thread.
    struct DeferredScan {
        NodePtr frozen;
        std::map<std::string, NodePtr, KeyLess> replaced;
    };
    std::optional<DeferredScan> deferredScan(const NodePtr& root, const Path& path, const QuerySpec& spec);
    // Runs a scan job on the helper threads that answer deferred queries.
    void runScan(std::function<void()> job);
    // Call after the write's entries are applied to root (the tree queries read).
    void afterWrite(const NodePtr& root, const PreparedWrite& write);
    // Takes finished builds in, applying the children changed since they began. Cheap when
    // none finished.
    void installFinished(const Node* root);
    // Blocks until no build is queued or running (their results are taken in by the next
    // installFinished). Tests and benchmarks.
    void waitForBuilds();

    // Declared indexes: how many, how many still building, children held.
    std::size_t declaredCount() const { return _declared.size(); }
    std::size_t declaredBuilding() const;
    // Unplanned indexes.
    std::size_t size() const { return _lazy.size(); }
    std::size_t entries() const;

private:
    struct Build;
    struct Signal;
    struct Declared {
        std::optional<OrderedIndex> ready;
        // While building: the frozen node (its reference count is the store thread's only),
        // the job and the children changed since it was frozen.
        NodePtr frozen;
        std::shared_ptr<Build> build;
        std::set<std::string, KeyLess> changed;
    };
    using DeclaredKey = std::pair<Path, IndexOrder>;
    struct Lazy {
        Path path;
        IndexOrder order;
        OrderedIndex index;
    };

    std::optional<nlohmann::json> queryLazy(
        const Node* root, const Path& path, const IndexOrder& order, const QuerySpec& spec);
    void afterWriteLazy(const Node* root, const PreparedWrite& write);
    enum class InPlace { IfSmall, Never };
    // Indexes `node` (at path) by every order of `level`, and every declared node below it:
    // small ones at once (unless Never), the others added to `large` for the helper.
    void discover(const Path& path, const NodePtr& node, const QueryIndexPlan::Level& level,
        std::vector<std::pair<DeclaredKey, NodePtr>>& large, InPlace inPlace);
    void create(const DeclaredKey& key, const NodePtr& node, std::vector<std::pair<DeclaredKey, NodePtr>>& large,
        InPlace inPlace);
    void startBuild(const DeclaredKey& key, NodePtr node);
    void retire(Declared& declared);
    void reapRetired();

    Options _options;
    std::map<DeclaredKey, Declared> _declared;
    // Builds dropped while running: their frozen nodes stay held until they end.
    std::vector<std::pair<NodePtr, std::shared_ptr<Build>>> _retired;
    std::shared_ptr<Signal> _signal;
    std::unique_ptr<QueryIndexBuilder> _builder;
    std::unique_ptr<QueryIndexBuilder> _scanner;
    std::list<Lazy> _lazy; // most recently used first
};

} // namespace vexlo::server

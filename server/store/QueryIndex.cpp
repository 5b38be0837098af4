/*
 * Answers queries ordered by a child path or by value from sorted indexes instead of scanning the
 * node's children. Indexes named by the plan are built by background jobs, or on the spot when
 * small; the others are built on first use and kept in a list ordered by last use. A job reads a
 * frozen node while writes go on, so the children changed meanwhile are noted and refreshed when
 * installFinished() takes the result over. afterWrite() has to run after each write, with the new
 * root, before the next query. nullopt tells the caller to scan.
 */
#include "store/QueryIndex.h"

#include "store/KeyOrder.h"
#include "store/QueryIndexBuilder.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

int sign(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The slot's node at path, shared: the store thread's reference, to freeze it for a build.
NodePtr sharedAt(const NodePtr& root, const Path& path)
{
    // Walks by pointer to the slots, so only the returned NodePtr takes a new reference. An empty
    // path returns the root itself; a missing key or a non-object on the way gives null.
    const NodePtr* slot = &root;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (!*slot || !(*slot)->isObject())
            return nullptr;
        const Children& children = (*slot)->children();
        auto it = children.find(path[i]);
        if (it == children.end())
            return nullptr;
        slot = &it->second;
    }
    return *slot;
}

std::size_t childCount(const Node* node)
{
    return node && node->isObject() ? node->children().size() : 0;
}

// Sorts first of every key pair with this path.
IndexOrder lowestOrder()
{
    return IndexOrder {QuerySpec::OrderBy::Key, {}};
}

} // namespace

// ---- OrderedIndex -----------------------------------------------------------------------------

OrderedIndex::SortKey OrderedIndex::sortKeyOf(const Node* node)
{
    SortKey key;
    if (!node)
        return key;
    std::visit(
        [&key](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // The rank settles comparisons between types: false 2, true 3, numbers 4, strings 5,
            // anything else 6. Only ranks 4 and 5 carry a value that is compared further.
            if constexpr (std::is_same_v<T, bool>) {
                key.rank = value ? 3 : 2;
            } else if constexpr (std::is_same_v<T, int64_t>) {
                key.rank = 4;
                key.integral = true;
                key.integer = value;
                // Filled for integers too, so that an integer can be compared with a double: 3
                // against 2.5 is decided as 3.0 against 2.5.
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

OrderedIndex::SortKey OrderedIndex::sortKeyOf(const json& value)
{
    // Goes through a Node so that a query bound is ranked by the same code as a stored value. The
    // key copies the text, so it may outlive this temporary node.
    NodePtr node = nodeFromJson(value);
    return sortKeyOf(node.get());
}

int OrderedIndex::compareSort(const SortKey& a, const SortKey& b)
{
    if (a.rank != b.rank)
        return a.rank < b.rank ? -1 : 1;
    if (a.rank == 4) {
        // Two integers are compared exactly: as doubles, 9007199254740992 and 9007199254740993
        // would come out equal.
        if (a.integral && b.integral)
            return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
        return a.number < b.number ? -1 : (a.number > b.number ? 1 : 0);
    }
    if (a.rank == 5)
        return sign(a.text.compare(b.text));
    return 0;
}

// Orders by sort value first, then by bound, then by key. For the value 5 with children a and b
// this gives Lowest(5), (5, a), (5, b), Highest(5), so a bound without a key takes in or leaves
// out all children of that value together.
bool OrderedIndex::EntryLess::operator()(const Entry& a, const Entry& b) const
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

const Node* OrderedIndex::sortNode(const Node* child) const
{
    // Null when the child has nothing at the sort path. Such a child still gets an entry, so
    // queries without bounds return it as well.
    return _order.orderBy == QuerySpec::OrderBy::Value ? child : findNode(child, _order.child);
}

OrderedIndex OrderedIndex::build(const Node* node, const IndexOrder& order)
{
    OrderedIndex result;
    result._order = order;
    // The empty index already carries its order, so refresh() can fill it later when children
    // appear.
    if (!node || !node->isObject())
        return result;
    const Children& children = node->children();
    // Sorted as small records that point into the node (texts are copied once, in order):
    // moving whole entries with their strings around costs more than the comparisons.
    struct Probe {
        // The first five fields follow the order of SortKey, which is filled from them below. The
        // pointers lead into the node, which must neither change nor go away before the entries
        // have been made.
        int rank;
        bool integral;
        int64_t integer;
        double number;
        const std::string* text;
        const std::string* key;
    };
    std::vector<Probe> probes;
    probes.reserve(children.size());
    for (const auto& [key, child] : children) {
        // Rank 1 is for a child with no value at the sort path and puts it before false (2).
        Probe probe {1, false, 0, 0, nullptr, &key};
        if (const Node* value = result.sortNode(child.get())) {
            std::visit(
                [&probe](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, bool>) {
                        probe.rank = v ? 3 : 2;
                    } else if constexpr (std::is_same_v<T, int64_t>) {
                        probe = {4, true, v, static_cast<double>(v), nullptr, probe.key};
                    } else if constexpr (std::is_same_v<T, double>) {
                        probe = {4, false, 0, v, nullptr, probe.key};
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        probe.rank = 5;
                        probe.text = &v;
                    } else {
                        probe.rank = 6;
                    }
                },
                value->value);
        }
        probes.push_back(probe);
    }
    // Must give the same order as EntryLess. The set is filled with a hint at its end, which saves
    // the search only while each entry really belongs last.
    std::sort(probes.begin(), probes.end(), [](const Probe& a, const Probe& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        if (a.rank == 4) {
            if (a.integral && b.integral) {
                if (a.integer != b.integer)
                    return a.integer < b.integer;
            } else if (a.number != b.number) {
                return a.number < b.number;
            }
        } else if (a.rank == 5) {
            if (int c = a.text->compare(*b.text); c != 0)
                return c < 0;
        }
        return compareKeys(*a.key, *b.key) < 0;
    });
    result._byKey.reserve(probes.size());
    for (const Probe& probe : probes) {
        Entry entry {
            {probe.rank, probe.integral, probe.integer, probe.number, probe.text ? *probe.text : std::string()},
            *probe.key};
        auto it = result._ordered.emplace_hint(result._ordered.end(), std::move(entry));
        // Uses the key inside the stored entry, not the probe's: the map only views the text, and
        // a set's elements stay at their address while others come and go.
        result._byKey.emplace(it->key, it);
    }
    return result;
}

// Brings one child's entry in line with the node as it is now: removed if the child is gone, added
// if new, moved if its sort value changed. It reads the present state rather than a difference, so
// calling it twice for one key does no harm.
void OrderedIndex::refresh(const Node* node, const std::string& key)
{
    const Node* child = nullptr;
    if (node && node->isObject()) {
        auto it = node->children().find(key);
        if (it != node->children().end())
            child = it->second.get();
    }
    auto old = _byKey.find(key);
    if (!child) {
        if (old != _byKey.end()) {
            Ordered::iterator entry = old->second;
            _byKey.erase(old); // its key views the entry's: first
            _ordered.erase(entry);
        }
        return;
    }
    SortKey sort = sortKeyOf(sortNode(child));
    if (old != _byKey.end()) {
        // Nothing to store even if the child changed elsewhere: the entry holds just the sort
        // value and the key, and answer() reads the content from the node.
        if (compareSort(old->second->sort, sort) == 0)
            return; // same place in the order
        // The extracted entry keeps its memory, so the key the map views stays where it is.
        auto handle = _ordered.extract(old->second);
        handle.value().sort = std::move(sort);
        old->second = _ordered.insert(std::move(handle)).position;
        return;
    }
    auto inserted = _ordered.insert(Entry {std::move(sort), key}).first;
    _byKey.emplace(inserted->key, inserted);
}

// The node must be the one this index was last refreshed against, since each key in the range is
// looked up in its children without a check for a missing one.
json OrderedIndex::answer(const Node* node, const QuerySpec& spec) const
{
    auto lowerOf = [](const QuerySpec::Bound& b) {
        // Without a key the bound takes in all children of its value: startAt 5 begins at the
        // first child with 5. With a key it begins at that key, and equalTo with a key selects at
        // most one child.
        return Entry {sortKeyOf(b.value), b.key.value_or(""), b.key ? KeyBound::Exact : KeyBound::Lowest};
    };
    auto upperOf = [](const QuerySpec::Bound& b) {
        return Entry {sortKeyOf(b.value), b.key.value_or(""), b.key ? KeyBound::Exact : KeyBound::Highest};
    };
    auto first = _ordered.begin();
    auto last = _ordered.end();
    if (spec.equalTo) {
        first = _ordered.lower_bound(lowerOf(*spec.equalTo));
        last = _ordered.upper_bound(upperOf(*spec.equalTo));
    } else {
        if (spec.startAt)
            first = _ordered.lower_bound(lowerOf(*spec.startAt));
        if (spec.endAt)
            last = _ordered.upper_bound(upperOf(*spec.endAt));
    }
    json result = json::object();
    // An empty range, also when the bounds cross (startAt after endAt).
    if (first == _ordered.end() || (last != _ordered.end() && !EntryLess()(*first, *last)))
        return result;
    // A json object sorts its members by key, so the order of these calls is not kept in the
    // result; it only decides which children make it in before the limit runs out.
    auto emit = [&](const std::string& key) { result[key] = nodeToJson(node->children().find(key)->second.get()); };
    if (spec.limitToLast) {
        // Walks back from the end of the range: a limit of 2 over the values 1, 4, 6 takes 6 and
        // then 4.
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

// ---- QueryIndex -------------------------------------------------------------------------------

struct QueryIndex::Build {
    // Leaves Queued only by compare-and-exchange, so either the job gets to run or the store
    // thread cancels it, not both. Done and Cancelled are final.
    enum State { Queued, Running, Done, Cancelled };
    std::atomic<int> state {Queued};
    DeclaredKey key;
    const Node* node = nullptr; // frozen: the store thread holds it until the build ends
    std::optional<OrderedIndex> result; // written before state becomes Done
};

// Shared with the jobs, which may outlive a QueryIndex whose runner never ran them.
struct QueryIndex::Signal {
    // Guards unfinished and done, and is held while a state becomes Done, so that a thread waiting
    // on changed cannot miss it.
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t unfinished = 0; // jobs handed to the runner that have not returned
    std::vector<std::shared_ptr<Build>> done;
    // Lets installFinished() see without the lock that there is nothing to collect.
    std::atomic<bool> anyDone {false};
    std::function<void()> onBuilt;
};

QueryIndex::QueryIndex()
    : QueryIndex(Options {})
{
}

QueryIndex::QueryIndex(Options options)
    : _options(std::move(options))
    , _signal(std::make_shared<Signal>())
{
    // Copied because a job may call it after this object is gone; jobs reach the Signal but not
    // the QueryIndex.
    _signal->onBuilt = _options.onBuilt;
}

QueryIndex::~QueryIndex()
{
    auto cancel = [](const std::shared_ptr<Build>& build) {
        // Set afresh for each build: a failed exchange overwrites it with the state it found.
        int queued = Build::Queued;
        build->state.compare_exchange_strong(queued, Build::Cancelled);
    };
    for (auto& [key, declared] : _declared) {
        if (declared.build)
            cancel(declared.build);
    }
    // The running ones read frozen nodes, which go with this object: wait for them.
    std::unique_lock lock(_signal->mutex);
    // Covers the retired builds as well as the current ones. No new one can start running, since
    // those still queued were cancelled above.
    _signal->changed.wait(lock, [this] {
        auto running = [](const std::shared_ptr<Build>& build) { return build->state.load() == Build::Running; };
        return std::none_of(_retired.begin(), _retired.end(), [&](const auto& r) { return running(r.second); })
            && std::none_of(_declared.begin(), _declared.end(),
                [&](const auto& d) { return d.second.build && running(d.second.build); });
    });
    // A job takes the mutex once more after it is Done, to lower unfinished, so it must be free
    // before the builders go.
    lock.unlock();
    _builder.reset();
    _scanner.reset();
}

void QueryIndex::indexAll(const NodePtr& root)
{
    if (_options.plan.empty())
        return;
    // Every declared node goes to the helper, however small: a start with many small boards
    // must not hold up the first request.
    std::vector<std::pair<DeclaredKey, NodePtr>> found;
    discover({}, root, _options.plan.root(), found, InPlace::Never);
    // The largest first: small boards are cheap to scan meanwhile.
    std::stable_sort(found.begin(), found.end(),
        [](const auto& a, const auto& b) { return childCount(a.second.get()) > childCount(b.second.get()); });
    for (auto& [key, node] : found)
        startBuild(key, std::move(node));
}

void QueryIndex::startBuild(const DeclaredKey& key, NodePtr node)
{
    Declared& declared = _declared[key];
    // Gives up a build already under way for this key; its result would describe an older node.
    retire(declared);
    declared.ready.reset();
    declared.changed.clear();
    auto build = std::make_shared<Build>();
    build->key = key;
    build->node = node.get();
    // Keeps the node alive while the job reads it, as the job holds only the raw pointer.
    declared.frozen = std::move(node);
    declared.build = build;
    {
        std::lock_guard lock(_signal->mutex);
        // Counted before the job is handed over, so waitForBuilds() cannot see zero while it is on
        // its way.
        ++_signal->unfinished;
    }
    // Captures the build and the signal but not this, so a runner may still hold or run the job
    // after the QueryIndex is gone.
    auto job = [build, signal = _signal] {
        int queued = Build::Queued;
        // Fails if the build was cancelled while queued. The node may be gone by then, so the job
        // leaves it alone and only lowers the count.
        if (build->state.compare_exchange_strong(queued, Build::Running)) {
            build->result = OrderedIndex::build(build->node, build->key.second);
            std::lock_guard lock(signal->mutex);
            build->state.store(Build::Done);
            signal->done.push_back(build);
            signal->anyDone.store(true);
        }
        {
            std::lock_guard lock(signal->mutex);
            --signal->unfinished;
        }
        signal->changed.notify_all();
        // Called without the mutex, on the thread that ran the job, and not for a cancelled build.
        // The count is already down, so waitForBuilds() may return before this call does.
        if (build->state.load() == Build::Done && signal->onBuilt)
            signal->onBuilt();
    };
    if (_options.runBuild) {
        // The entry is complete and no lock is held, so a runner may also run the job right here.
        _options.runBuild(std::move(job));
        return;
    }
    if (!_builder)
        _builder = std::make_unique<QueryIndexBuilder>(BUILD_THREADS);
    _builder->run(std::move(job));
}

std::optional<QueryIndex::DeferredScan> QueryIndex::deferredScan(
    const NodePtr& root, const Path& path, const QuerySpec& spec)
{
    // Other orders have no index here, declared or not.
    if (spec.orderBy != QuerySpec::OrderBy::Child && spec.orderBy != QuerySpec::OrderBy::Value)
        return std::nullopt;
    IndexOrder order {spec.orderBy, spec.orderBy == QuerySpec::OrderBy::Child ? spec.child : Path {}};
    if (!_options.plan.declares(path, order))
        return std::nullopt;
    // A build that has finished is installed first; its index can then answer and no deferred scan
    // is needed.
    installFinished(root.get());
    auto found = _declared.find(DeclaredKey {path, order});
    if (found == _declared.end() || !found->second.build)
        return std::nullopt;
    const Declared& declared = found->second;
    // Describes the present node as the frozen one plus the children that differ: a job can read
    // the frozen part while the store goes on writing.
    DeferredScan scan {declared.frozen, {}};
    NodePtr now = sharedAt(root, path);
    for (const std::string& key : declared.changed) {
        NodePtr child;
        if (now && now->isObject()) {
            auto it = now->children().find(key);
            if (it != now->children().end())
                child = it->second;
        }
        // A null child means the key was removed since the node was frozen, and the scan has to
        // leave it out.
        scan.replaced.emplace(key, std::move(child));
    }
    return scan;
}

void QueryIndex::runScan(std::function<void()> job)
{
    // Has its own threads, so a scan does not queue behind index builds.
    if (!_scanner)
        _scanner = std::make_unique<QueryIndexBuilder>(SCAN_THREADS);
    _scanner->run(std::move(job));
}

void QueryIndex::retire(Declared& declared)
{
    if (!declared.build)
        return;
    int queued = Build::Queued;
    // Only a running job still reads the node, so node and build move to _retired until it ends.
    // On a failed exchange, queued holds the state found: a finished build that was not installed
    // is just dropped.
    if (!declared.build->state.compare_exchange_strong(queued, Build::Cancelled) && queued == Build::Running)
        _retired.emplace_back(std::move(declared.frozen), std::move(declared.build));
    declared.build.reset();
    declared.frozen.reset();
    declared.changed.clear();
}

void QueryIndex::reapRetired()
{
    // Lets go of the frozen nodes whose jobs have stopped reading them.
    std::erase_if(_retired, [](const auto& r) { return r.second->state.load() != Build::Running; });
}

void QueryIndex::installFinished(const Node* root)
{
    // The flag is cleared before the list is taken. A build that finishes in between sets it
    // again, so it is not overlooked; at worst the next call finds an empty list.
    if (!_signal->anyDone.exchange(false))
        return;
    std::vector<std::shared_ptr<Build>> done;
    {
        std::lock_guard lock(_signal->mutex);
        done.swap(_signal->done);
    }
    reapRetired();
    for (const std::shared_ptr<Build>& build : done) {
        auto found = _declared.find(build->key);
        if (found == _declared.end() || found->second.build != build)
            continue; // dropped or started again meanwhile
        Declared& declared = found->second;
        // Must be moved: _byKey holds iterators into _ordered, which survive a move of the set but
        // would point into the old one after a copy.
        OrderedIndex index = std::move(*build->result);
        const Node* now = findNode(root, build->key.first);
        // Catches up on the writes made during the build. A child written ten times is refreshed
        // once, from its present value.
        for (const std::string& key : declared.changed)
            index.refresh(now, key);
        declared.ready = std::move(index);
        declared.build.reset();
        declared.frozen.reset();
        declared.changed.clear();
    }
}

void QueryIndex::waitForBuilds()
{
    // Cancelled jobs count until they have been run too, so the runner has to run each job for
    // this to return. Results are not installed here; the next query or write does that.
    std::unique_lock lock(_signal->mutex);
    _signal->changed.wait(lock, [this] { return _signal->unfinished == 0; });
}

std::size_t QueryIndex::declaredBuilding() const
{
    return static_cast<std::size_t>(
        std::count_if(_declared.begin(), _declared.end(), [](const auto& d) { return d.second.build != nullptr; }));
}

std::size_t QueryIndex::entries() const
{
    // Counts the unplanned indexes only; declared ones do not use up maxEntries.
    std::size_t total = 0;
    for (const Lazy& lazy : _lazy)
        total += lazy.index.size();
    return total;
}

std::optional<json> QueryIndex::query(const Node* root, const Path& path, const QuerySpec& spec)
{
    if (spec.orderBy != QuerySpec::OrderBy::Child && spec.orderBy != QuerySpec::OrderBy::Value)
        return std::nullopt;
    IndexOrder order {spec.orderBy, spec.orderBy == QuerySpec::OrderBy::Child ? spec.child : Path {}};
    if (!_options.plan.declares(path, order))
        return queryLazy(root, path, order, spec);
    installFinished(root);
    auto found = _declared.find(DeclaredKey {path, order});
    if (found == _declared.end() || !found->second.ready)
        return std::nullopt; // no such node, or still building: a scan answers
    // The index matches this node only if root is the tree that the last afterWrite() was given.
    return found->second.ready->answer(findNode(root, path), spec);
}

void QueryIndex::create(
    const DeclaredKey& key, const NodePtr& node, std::vector<std::pair<DeclaredKey, NodePtr>>& large, InPlace inPlace)
{
    // A small node is indexed on the caller's thread and is ready for the next query. One with
    // exactly BUILD_IN_PLACE_BELOW children already goes to the list for background builds.
    if (inPlace == InPlace::Never || childCount(node.get()) >= BUILD_IN_PLACE_BELOW) {
        large.emplace_back(key, node);
        return;
    }
    Declared& declared = _declared[key];
    // A build left in place here would later be installed over the new index.
    retire(declared);
    declared.ready = OrderedIndex::build(node.get(), key.second);
}

void QueryIndex::discover(const Path& path, const NodePtr& node, const QueryIndexPlan::Level& level,
    std::vector<std::pair<DeclaredKey, NodePtr>>& large, InPlace inPlace)
{
    if (!node)
        return;
    // A declared node without children gets an empty index too. afterWrite() counts on this when
    // it takes a missing entry to mean a new node.
    for (const IndexOrder& order : level.orders)
        create(DeclaredKey {path, order}, node, large, inPlace);
    if (!node->isObject() || (level.literals.empty() && !level.wildcard))
        return;
    const Children& children = node->children();
    if (level.wildcard) {
        for (const auto& [key, child] : children) {
            if (const QueryIndexPlan::Level* below = level.child(key))
                discover(path.child(key), child, *below, large, inPlace);
        }
        return;
    }
    // Without a wildcard only the named children matter, so the cost follows the plan and not the
    // number of children.
    for (const auto& [key, below] : level.literals) {
        auto it = children.find(key);
        if (it != children.end())
            discover(path.child(key), it->second, *below, large, inPlace);
    }
}

void QueryIndex::afterWrite(const NodePtr& root, const PreparedWrite& write)
{
    if (!_lazy.empty())
        afterWriteLazy(root.get(), write);
    if (_options.plan.empty())
        return;
    // Comes before the loop, so that indexes finished by now are refreshed for this write like any
    // other ready one.
    installFinished(root.get());
    std::vector<std::pair<DeclaredKey, NodePtr>> large;
    for (const PreparedWrite::Entry& entry : write.entries()) {
        const Path& at = entry.path;
        // Every declared node at or below the written location was replaced (or removed).
        for (auto it = _declared.lower_bound(DeclaredKey {at, lowestOrder()});
             it != _declared.end() && at.isPrefixOf(it->first.first);) {
            retire(it->second);
            it = _declared.erase(it);
        }
        // Declared nodes above it have one child changed.
        const QueryIndexPlan::Level* level = &_options.plan.root();
        // Follows the plan and the written path down together. A write at /a/b/c touches child a
        // of the root, b of /a and c of /a/b; the walk ends early where the plan declares nothing
        // further.
        for (std::size_t depth = 0; level && depth < at.size(); ++depth) {
            if (!level->orders.empty()) {
                Path prefix(std::vector<std::string>(at.keys().begin(), at.keys().begin() + depth));
                const Node* node = findNode(root.get(), prefix);
                for (const IndexOrder& order : level->orders) {
                    auto found = _declared.find(DeclaredKey {prefix, order});
                    if (!node) {
                        // The write took the node's last child: the node and its index go.
                        if (found != _declared.end()) {
                            retire(found->second);
                            _declared.erase(found);
                        }
                    } else if (found == _declared.end()) {
                        // Every declared node that existed has an index: this one is new.
                        create(DeclaredKey {prefix, order}, sharedAt(root, prefix), large, InPlace::IfSmall);
                    } else if (found->second.build) {
                        // The job reads the frozen node and cannot see this write, so the child is
                        // noted for installFinished() and deferredScan().
                        found->second.changed.insert(at[depth]);
                    } else {
                        found->second.ready->refresh(node, at[depth]);
                    }
                }
            }
            level = level->child(at[depth]);
        }
        // The new content may bring declared nodes of its own. After a delete, sharedAt gives null
        // and nothing is created.
        if (level)
            discover(at, sharedAt(root, at), *level, large, InPlace::IfSmall);
    }
    std::stable_sort(large.begin(), large.end(),
        [](const auto& a, const auto& b) { return childCount(a.second.get()) > childCount(b.second.get()); });
    // An update with several entries under one new large node can list it more than once;
    // startBuild() then retires the earlier build.
    for (auto& [key, node] : large)
        startBuild(key, std::move(node));
}

// ---- Unplanned indexes, built on first use ----------------------------------------------------

std::optional<json> QueryIndex::queryLazy(
    const Node* root, const Path& path, const IndexOrder& order, const QuerySpec& spec)
{
    const Node* node = findNode(root, path);
    auto found = std::find_if(
        _lazy.begin(), _lazy.end(), [&](const Lazy& lazy) { return lazy.path == path && lazy.order == order; });
    if (found == _lazy.end()) {
        // Too few children to be worth an index; the caller scans them.
        if (childCount(node) < MIN_CHILDREN)
            return std::nullopt;
        // The list runs from the most to the least recently used, so the back is the one to give
        // up.
        if (_lazy.size() >= _options.maxIndexes)
            _lazy.pop_back();
        _lazy.push_front(Lazy {path, order, OrderedIndex::build(node, order)});
        // Older indexes make room; the new one stays even if it alone is over the limit.
        while (_lazy.size() > 1 && entries() > _options.maxEntries)
            _lazy.pop_back();
        found = _lazy.begin();
    } else if (found != _lazy.begin()) {
        // Relinks the element at the front without copying the index, which keeps its iterators
        // valid.
        _lazy.splice(_lazy.begin(), _lazy, found);
        found = _lazy.begin();
    }
    return found->index.answer(node, spec);
}

void QueryIndex::afterWriteLazy(const Node* root, const PreparedWrite& write)
{
    for (auto it = _lazy.begin(); it != _lazy.end();) {
        Lazy& lazy = *it;
        bool dropped = false;
        for (const PreparedWrite::Entry& entry : write.entries()) {
            if (entry.path.isPrefixOf(lazy.path)) {
                dropped = true; // the node itself was replaced: rebuild on the next query
                break;
            }
            // The check above has ruled out an equal path, so the entry's path is longer and this
            // key exists. With an index on /boards, a write at /boards/b1/name refreshes child b1.
            if (lazy.path.isPrefixOf(entry.path))
                lazy.index.refresh(findNode(root, lazy.path), entry.path[lazy.path.size()]);
        }
        it = dropped ? _lazy.erase(it) : std::next(it);
    }
}

} // namespace vexlo::server

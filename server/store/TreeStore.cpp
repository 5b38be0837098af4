#include "store/TreeStore.h"

#include "store/ListenerTrie.h"
#include "store/Node.h"
#include "store/PushIdGenerator.h"
#include "store/QueryIndex.h"
#include "store/QueryRunner.h"
#include "store/Snapshotter.h"
#include "store/StoreFiles.h"
#include "store/StoreView.h"
#include "store/ValueRules.h"
#include "store/WriteLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <zlib.h>

namespace vexlo::server {

namespace {

using json = nlohmann::json;

[[noreturn]] void invalidData(const std::string& text)
{
    throw StoreError(StoreError::Kind::InvalidData, "Invalid data; " + text);
}

void checkDepth(const Path& path)
{
    if (path.size() > MAX_DEPTH)
        throw StoreError(StoreError::Kind::InvalidPath, "Invalid path: Path is too deep");
}

std::string joinKeys(const Path& path)
{
    std::string text;
    for (const std::string& key : path.keys()) {
        if (!text.empty())
            text += '/';
        text += key;
    }
    return text;
}

} // namespace

TreeStore::TreeStore(TreeStoreOptions options)
    : _options(std::move(options))
    , _alive(std::make_shared<TreeStore*>(this))
    , _aliveWeak(_alive)
    , _pushIds(std::make_unique<PushIdGenerator>(_options.seed))
    , _listeners(std::make_unique<ListenerTrie>())
{
    QueryIndex::Options indexOptions;
    if (_options.indexes)
        indexOptions.plan = _options.indexes->copy();
    indexOptions.runBuild = _options.runIndexBuild;
    // On the builder's thread: only the hook and the weak handle may be touched there.
    indexOptions.onBuilt = [post = _options.post, alive = _aliveWeak] {
        if (post) {
            post([alive] {
                if (auto store = alive.lock())
                    (*store)->installIndexes();
            });
        }
    };
    _queryIndex = std::make_unique<QueryIndex>(std::move(indexOptions));
    if (!_options.clock) {
        _options.clock = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    if (_options.dataDir.empty())
        return;
    const std::filesystem::path& dir = _options.dataDir;
    if (std::filesystem::create_directories(dir) && _options.sync) {
        // The new folder's own name must survive a power cut too.
        std::filesystem::path folder = std::filesystem::absolute(dir).lexically_normal();
        if (!folder.has_filename())
            folder = folder.parent_path();
        if (std::error_code error = syncDirectory(folder.parent_path()))
            throw std::system_error(error, "cannot sync " + dir.parent_path().string());
    }
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    _lock = std::make_unique<FolderLock>(dir);
    recover(dir);
    _acknowledged = _root;
    _queryIndex->indexAll(_acknowledged);
}

void TreeStore::recover(const std::filesystem::path& dir)
{
    std::vector<uint64_t> snapshots;
    std::vector<uint64_t> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (uint64_t g = generationOf(name, "log-", ".vxl"))
            logs.push_back(g);
        else if (uint64_t g = generationOf(name, "snapshot-", ".vxs"))
            snapshots.push_back(g);
        else if (generationOf(name, "snapshot-", ".vxs.tmp") || generationOf(name, "log-", ".vxl.tmp"))
            std::filesystem::remove(entry.path()); // a snapshot or a repair that never finished
    }
    std::sort(snapshots.rbegin(), snapshots.rend());
    std::sort(logs.begin(), logs.end());

    uint64_t covered = 0;
    // Only the newest snapshot counts: the logs before it are gone, so an older one would
    // silently lose writes. A damaged newest snapshot stops the start instead.
    if (!snapshots.empty())
        _root = Snapshotter::load(Snapshotter::fileName(dir, snapshots.front()), covered);
    // Logs the snapshot covers are left only by a crash right after it was renamed into place.
    std::erase_if(logs, [&](uint64_t g) {
        if (g >= covered)
            return false;
        std::filesystem::remove(WriteLog::fileName(dir, g));
        return true;
    });
    // Generations start at 1, and a log file goes only once a snapshot holds it: a first log
    // past that means the snapshot holding everything before it is missing.
    uint64_t firstExpected = std::max<uint64_t>(1, covered);
    if (!logs.empty() && logs.front() > firstExpected) {
        throw std::runtime_error("missing snapshot " + Snapshotter::fileName(dir, logs.front()).string()
            + ": the oldest log file, " + WriteLog::fileName(dir, logs.front()).string()
            + ", starts after the writes that snapshot holds; restore it, or move the folder's files aside to start"
              " empty");
    }

    auto replay = [this](std::string_view payload) {
        json record = json::from_cbor(payload.begin(), payload.end());
        for (const json& entry : record)
            setNode(_root, Path::parse(entry.at(0).get<std::string>()), nodeFromJson(entry.at(1)));
        ++_stats.recordsReplayed;
    };
    for (std::size_t i = 0; i < logs.size(); ++i) {
        std::filesystem::path file = WriteLog::fileName(dir, logs[i]);
        WriteLog::Scan scan = WriteLog::readRecords(file, replay);
        if (scan.intact == scan.size)
            continue;
        bool last = i + 1 == logs.size();
        std::string where = file.string() + " at byte " + std::to_string(scan.intact) + " of "
            + std::to_string(scan.size) + " (after " + std::to_string(scan.records) + " intact records)";
        if (last && !scan.damaged) {
            // A crash mid-append leaves a torn last record: it was never acknowledged, drop it.
            std::filesystem::resize_file(file, scan.intact);
            _stats.tornBytesDropped += scan.size - scan.intact;
            _startNotes.push_back("dropped a torn last record of " + std::to_string(scan.size - scan.intact)
                + " bytes from " + file.string() + " at byte " + std::to_string(scan.intact));
            continue;
        }
        std::string problem = scan.damaged
            ? "damaged log file " + where + ": a record fails its check and intact records follow it"
            : "damaged log file " + where + ": it is cut short and later log files follow it";
        if (!_options.repair) {
            throw std::runtime_error(problem
                + "; a repair (vexlo-server --repair) keeps the writes before that byte and sets the damaged files"
                  " aside");
        }
        // Keep the longest intact prefix of the whole history: this file up to the damage. The
        // writes after it, here and in later files, cannot be replayed without the ones lost.
        // Later files go first, so that a crash in between leaves the damage to be found again.
        std::string note
            = "repaired " + problem + ": kept the " + std::to_string(scan.records) + " records before that byte";
        for (std::size_t later = i + 1; later < logs.size(); ++later) {
            std::filesystem::path laterFile = WriteLog::fileName(dir, logs[later]);
            std::filesystem::path aside = asideName(laterFile);
            std::filesystem::rename(laterFile, aside);
            note += "; set aside the later " + laterFile.filename().string() + " as " + aside.filename().string();
        }
        std::string bytes = readWholeFile(file);
        std::filesystem::path aside = asideName(file);
        writeFileDurably(aside, bytes, _options.sync);
        bytes.resize(scan.intact);
        writeFileDurably(file, bytes, _options.sync);
        if (_options.sync) {
            if (std::error_code error = syncDirectory(dir))
                throw std::system_error(error, "cannot sync " + dir.string());
        }
        note += "; the damaged file is kept as " + aside.filename().string();
        logs.resize(i + 1);
        _startNotes.push_back(std::move(note));
        break;
    }
    uint64_t generation = std::max<uint64_t>({1, covered, logs.empty() ? 0 : logs.back()});
    _log = std::make_unique<WriteLog>(
        dir, generation, _options.sync, [this] { onLogReport(); }, _options.disk);
    _snapshotter = std::make_unique<Snapshotter>(dir, _options.sync);
}

TreeStore::~TreeStore()
{
    _alive.reset();
    // Their owners may be gone already; nobody is left to answer.
    _waiters.clear();
    if (_snapshotter)
        _snapshotter->wait();
    if (_log) {
        _log->sync();
        commitDurable();
    }
    _log.reset();
}

const Node* TreeStore::acknowledgedRoot() const
{
    return _log ? _acknowledged.get() : _root.get();
}

json TreeStore::get(const Path& path, Shallow shallow) const
{
    const Node* node = findNode(acknowledgedRoot(), path);
    if (shallow == Shallow::Yes && node && node->isObject()) {
        json result = json::object();
        for (const auto& [key, child] : node->children())
            result[key] = true;
        return result;
    }
    return nodeToJson(node);
}

json TreeStore::query(const Path& path, const QuerySpec& spec) const
{
    if (std::optional<json> indexed = _queryIndex->query(acknowledgedRoot(), path, spec))
        return *std::move(indexed);
    return runQuery(findNode(acknowledgedRoot(), path), spec);
}

std::optional<json> TreeStore::queryOrDefer(
    const Path& path, const QuerySpec& spec, std::function<void(json)> later) const
{
    if (_options.post) {
        const std::shared_ptr<Node>& root = _log ? _acknowledged : _root;
        if (std::optional<QueryIndex::DeferredScan> found = _queryIndex->deferredScan(root, path, spec)) {
            auto scan = std::make_shared<QueryIndex::DeferredScan>(std::move(*found));
            _queryIndex->runScan(
                [scan = std::move(scan), spec, later = std::move(later), post = _options.post]() mutable {
                    json value = runQuery(scan->frozen.get(), spec, scan->replaced);
                    later(std::move(value));
                    // Reference counts change on the store's thread only: the nodes go back there
                    // (at shutdown, when nothing can be posted any more, they go here; nothing
                    // changes the tree by then).
                    post([scan = std::move(scan)] {});
                });
            return std::nullopt;
        }
    }
    return query(path, spec);
}

std::string TreeStore::etag(const Path& path, Reading reading) const
{
    const Node* root = reading == Reading::Latest ? _root.get() : acknowledgedRoot();
    std::string text = nodeToStoredJson(findNode(root, path)).dump();
    const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
    auto size = static_cast<uInt>(text.size());
    auto a = static_cast<unsigned long>(crc32(0L, bytes, size));
    auto b = static_cast<unsigned long>(adler32(1L, bytes, size));
    char out[24];
    std::snprintf(out, sizeof out, "%08lx%08lx", a & 0xFFFFFFFFul, b & 0xFFFFFFFFul);
    return out;
}

std::unique_ptr<DataView> TreeStore::view(const Path& path, Reading reading) const
{
    const Node* root = reading == Reading::Latest ? _root.get() : acknowledgedRoot();
    return std::make_unique<StoreView>(root, nullptr, path);
}

std::unique_ptr<DataView> TreeStore::afterView(const PreparedWrite& write, const Path& path) const
{
    return std::make_unique<StoreView>(_root.get(), &write, path);
}

bool TreeStore::hasPendingWrites(const Path& path) const
{
    return std::any_of(_pending.begin(), _pending.end(), [&path](const PendingWrite& pending) {
        return std::any_of(pending.write.entries().begin(), pending.write.entries().end(),
            [&path](const PreparedWrite::Entry& e) { return e.path.isPrefixOf(path) || path.isPrefixOf(e.path); });
    });
}

void TreeStore::afterPendingWrites(const Path& path, std::function<void()> task)
{
    uint64_t last = 0;
    for (const PendingWrite& pending : _pending) {
        for (const PreparedWrite::Entry& e : pending.write.entries()) {
            if (e.path.isPrefixOf(path) || path.isPrefixOf(e.path))
                last = pending.record;
        }
    }
    if (last == 0)
        task();
    else
        _waiters.push_back({last, std::move(task)});
}

PreparedWrite TreeStore::prepareSet(const Path& path, const json& value) const
{
    checkDepth(path);
    ValueRules rules(_root.get(), _options.clock());
    PreparedWrite write;
    write._kind = PreparedWrite::Kind::Set;
    write._path = path;
    write._entries.push_back({path, rules.normalize(value, path)});
    write._echo = renderArrays(write._entries.front().value);
    write._generation = _generation;
    return write;
}

PreparedWrite TreeStore::prepareUpdate(const Path& path, const json& children) const
{
    checkDepth(path);
    if (!children.is_object())
        invalidData("an update must be an object.");
    ValueRules rules(_root.get(), _options.clock());
    PreparedWrite write;
    write._kind = PreparedWrite::Kind::Update;
    write._path = path;
    write._echo = json::object();
    for (auto it = children.begin(); it != children.end(); ++it) {
        Path relative;
        try {
            relative = Path::parse(it.key());
        } catch (const StoreError&) {
            invalidData(INVALID_KEY_TEXT_TAIL);
        }
        if (relative.empty())
            invalidData(INVALID_KEY_TEXT_TAIL);
        Path at = path.child(relative);
        checkDepth(at);
        json value = rules.normalize(it.value(), at);
        write._echo[it.key()] = renderArrays(value);
        write._entries.push_back({std::move(at), std::move(value)});
    }
    std::sort(write._entries.begin(), write._entries.end(),
        [](const PreparedWrite::Entry& a, const PreparedWrite::Entry& b) { return a.path < b.path; });
    // Sorted, an ancestor comes right before one of its descendants.
    for (std::size_t i = 1; i < write._entries.size(); ++i) {
        const Path& a = write._entries[i - 1].path;
        const Path& b = write._entries[i].path;
        if (a.isPrefixOf(b))
            invalidData("path " + a.toString() + " is an ancestor of " + b.toString() + " in the same update.");
    }
    write._generation = _generation;
    return write;
}

PreparedWrite TreeStore::preparePush(const Path& path, const json& value)
{
    Path at = path.child(_pushIds->next(_options.clock()));
    checkDepth(at);
    PreparedWrite write = prepareSet(at, value);
    write._kind = PreparedWrite::Kind::Push;
    write._pushKey = at.key();
    write._echo = json {{"name", write._pushKey}};
    return write;
}

void TreeStore::applyEntries(const PreparedWrite& write)
{
    for (const PreparedWrite::Entry& entry : write.entries())
        setNode(_root, entry.path, nodeFromJson(entry.value));
}

void TreeStore::apply(PreparedWrite write, Completion onDurable)
{
    // Without a post hook, this is where durable writes are committed. A failure among them
    // rolls the latest tree back, and a write prepared on it fails like the others did.
    if (_log && !_options.post)
        commitDurable();
    if (write._generation != _generation) {
        if (_log && write._generation == _generationBeforeRollback) {
            ++_stats.writesFailed;
            if (onDurable)
                onDurable(_rollbackError);
            return;
        }
        throw StoreError(StoreError::Kind::StaleWrite, "the write was prepared before another write was applied");
    }
    if (_snapshotter)
        _snapshotter->reap();
    if (!_log) {
        ListenerTrie::Planned events = _listeners->plan(write, _root.get());
        applyEntries(write);
        _queryIndex->afterWrite(_root, write);
        ++_generation;
        ++_stats.writesApplied;
        // Listeners first, as when a logged write is acknowledged.
        _listeners->dispatch(events);
        if (onDurable)
            onDurable({});
        return;
    }
    // Encoded before the tree changes: a failure to encode must not leave memory ahead of disk.
    std::string payload;
    if (!write.entries().empty()) {
        json record = json::array();
        for (const PreparedWrite::Entry& entry : write.entries())
            record.push_back(json::array({joinKeys(entry.path), entry.value}));
        std::vector<uint8_t> cbor = json::to_cbor(record);
        payload.assign(cbor.begin(), cbor.end());
    }
    PendingWrite pending {0, std::move(write), {}, std::move(onDurable)};
    // Only the entries are needed once it is durable; the rest goes now.
    pending.write._echo = nullptr;
    pending.write._pushKey.clear();
    pending.nodes.reserve(pending.write.entries().size());
    for (PreparedWrite::Entry& entry : pending.write._entries) {
        pending.nodes.push_back(nodeFromJson(entry.value));
        setNode(_root, entry.path, pending.nodes.back());
        // The node holds the value until the commit; freeing the text form now, while it is
        // warm, is much cheaper than holding it through the sync.
        entry.value = nullptr;
    }
    ++_generation;
    ++_stats.writesApplied;
    pending.record = _log->append(payload);
    _pending.push_back(std::move(pending));
    maybeSnapshot();
}

void TreeStore::onLogReport()
{
    // Writer thread (or the store's, writing in place). One commit task at a time is enough: it
    // takes every report there is.
    if (!_options.post || _commitPosted.exchange(true))
        return;
    bool posted = _options.post([alive = _aliveWeak] {
        if (auto store = alive.lock())
            (*store)->commitDurable();
    });
    if (!posted)
        _commitPosted = false;
}

void TreeStore::commitDurable()
{
    if (!_log || _committing)
        return;
    _committing = true;
    struct Done {
        bool& committing;
        ~Done() { committing = false; }
    } done {_committing};
    _commitPosted = false;
    std::vector<LogReport> reports = _log->takeReports(_failuresSeen);
    for (const LogReport& report : reports) {
        if (!report.error) {
            while (!_pending.empty() && _pending.front().record <= report.upTo) {
                PendingWrite pending = std::move(_pending.front());
                _pending.pop_front();
                commit(pending);
            }
        } else if (report.epoch == _log->epoch()) {
            rollBack(report.error);
        }
        // A failure of an older epoch concerns writes already rolled back.
    }
    _committing = false;
    runWaiters();
}

void TreeStore::commit(PendingWrite& pending)
{
    PreparedWrite& write = pending.write;
    ListenerTrie::Planned events;
    if (!_listeners->empty()) {
        // The nodes are as the write made them: a later write that changes one copies it first.
        for (std::size_t i = 0; i < write._entries.size(); ++i)
            write._entries[i].value = nodeToStoredJson(pending.nodes[i].get());
        events = _listeners->plan(write, _acknowledged.get());
    }
    for (std::size_t i = 0; i < write.entries().size(); ++i)
        setNode(_acknowledged, write.entries()[i].path, std::move(pending.nodes[i]));
    _queryIndex->afterWrite(_acknowledged, write);
    _listeners->dispatch(events);
    if (pending.onDurable)
        pending.onDurable({});
}

void TreeStore::rollBack(std::error_code error)
{
    std::deque<PendingWrite> failed = std::move(_pending);
    _pending.clear();
    _root = _acknowledged;
    _generationBeforeRollback = _generation;
    ++_generation;
    _rollbackError = error;
    _log->resume();
    _stats.writesFailed += failed.size();
    for (PendingWrite& pending : failed) {
        if (pending.onDurable)
            pending.onDurable(error);
    }
}

void TreeStore::runWaiters()
{
    if (_waiters.empty())
        return;
    uint64_t firstPending = _pending.empty() ? UINT64_MAX : _pending.front().record;
    std::vector<Waiter> ready;
    std::erase_if(_waiters, [&](Waiter& waiter) {
        if (waiter.afterRecord >= firstPending)
            return false;
        ready.push_back(std::move(waiter));
        return true;
    });
    for (Waiter& waiter : ready)
        waiter.task();
}

void TreeStore::set(const Path& path, const json& value, Completion onDurable)
{
    apply(prepareSet(path, value), std::move(onDurable));
}

void TreeStore::update(const Path& path, const json& children, Completion onDurable)
{
    apply(prepareUpdate(path, children), std::move(onDurable));
}

std::string TreeStore::push(const Path& path, const json& value, Completion onDurable)
{
    PreparedWrite write = preparePush(path, value);
    std::string key = write.pushKey();
    apply(std::move(write), std::move(onDurable));
    return key;
}

ListenerId TreeStore::subscribe(const Path& path, Listener listener)
{
    return _listeners->add(path, std::move(listener));
}

void TreeStore::unsubscribe(ListenerId id)
{
    _listeners->remove(id);
}

std::size_t TreeStore::listenerCount() const
{
    return _listeners->size();
}

void TreeStore::sync()
{
    if (!_log)
        return;
    _log->sync();
    commitDurable();
}

void TreeStore::maybeSnapshot()
{
    if (_log->bytesInGeneration() >= _options.snapshotAfterLogBytes && !_snapshotter->running())
        snapshot();
}

void TreeStore::snapshot()
{
    // In the middle of a commit a failure may be taken but not yet rolled back; the next write
    // starts the snapshot instead.
    if (!_log || _snapshotter->running() || _committing)
        return;
    // Every failure the log had counted at the last commit was rolled back then; one counted
    // after it means the frozen tree may hold a write that never became durable. (Committing
    // here would fire events in the middle of the caller's write.)
    uint64_t failures = _failuresSeen;
    uint64_t next = _log->generation() + 1;
    _log->rotate(next);
    // From here on the live tree copies a node before changing it if the snapshot holds it too.
    _snapshotter->start(_root, next, [log = _log.get(), next, failures] {
        log->waitForGeneration(next);
        return log->failures() == failures;
    });
}

void TreeStore::waitForSnapshot()
{
    if (_snapshotter)
        _snapshotter->wait();
}

void TreeStore::waitForIndexes()
{
    _queryIndex->waitForBuilds();
    installIndexes();
}

void TreeStore::installIndexes()
{
    _queryIndex->installFinished(acknowledgedRoot());
}

TreeStore::IndexStats TreeStore::indexStats() const
{
    return {_queryIndex->declaredCount(), _queryIndex->declaredBuilding()};
}

TreeStore::Stats TreeStore::stats() const
{
    Stats stats = _stats;
    if (_log)
        stats.logBytes = _log->bytesInGeneration();
    if (_snapshotter)
        stats.snapshotsWritten = _snapshotter->written();
    return stats;
}

} // namespace vexlo::server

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
    , _pushIds(std::make_unique<PushIdGenerator>(_options.seed))
    , _listeners(std::make_unique<ListenerTrie>())
    , _queryIndex(std::make_unique<QueryIndex>())
{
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

    std::vector<uint64_t> snapshots;
    std::vector<uint64_t> logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (uint64_t g = generationOf(name, "log-", ".vxl"))
            logs.push_back(g);
        else if (uint64_t g = generationOf(name, "snapshot-", ".vxs"))
            snapshots.push_back(g);
        else if (generationOf(name, "snapshot-", ".vxs.tmp"))
            std::filesystem::remove(entry.path()); // a snapshot that never finished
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

    auto replay = [this](std::string_view payload) {
        json record = json::from_cbor(payload.begin(), payload.end());
        for (const json& entry : record)
            setNode(_root, Path::parse(entry.at(0).get<std::string>()), nodeFromJson(entry.at(1)));
        ++_stats.recordsReplayed;
    };
    for (std::size_t i = 0; i < logs.size(); ++i) {
        std::filesystem::path file = WriteLog::fileName(dir, logs[i]);
        uint64_t intact = WriteLog::readRecords(file, replay);
        uint64_t size = std::filesystem::file_size(file);
        if (intact == size)
            continue;
        if (i + 1 != logs.size())
            throw std::runtime_error("corrupt log file " + file.string());
        // A crash mid-append leaves a torn last record: it was never acknowledged, drop it.
        std::filesystem::resize_file(file, intact);
        _stats.tornBytesDropped += size - intact;
    }
    uint64_t generation = std::max<uint64_t>({1, covered, logs.empty() ? 0 : logs.back()});
    _log = std::make_unique<WriteLog>(dir, generation, _options.sync);
    _snapshotter = std::make_unique<Snapshotter>(dir, _options.sync);
}

TreeStore::~TreeStore()
{
    if (_snapshotter)
        _snapshotter->wait();
    _log.reset();
}

json TreeStore::get(const Path& path, Shallow shallow) const
{
    const Node* node = findNode(_root.get(), path);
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
    if (std::optional<json> indexed = _queryIndex->query(_root.get(), path, spec))
        return *std::move(indexed);
    return runQuery(findNode(_root.get(), path), spec);
}

std::string TreeStore::etag(const Path& path) const
{
    std::string text = nodeToStoredJson(findNode(_root.get(), path)).dump();
    const auto* bytes = reinterpret_cast<const Bytef*>(text.data());
    auto size = static_cast<uInt>(text.size());
    auto a = static_cast<unsigned long>(crc32(0L, bytes, size));
    auto b = static_cast<unsigned long>(adler32(1L, bytes, size));
    char out[24];
    std::snprintf(out, sizeof out, "%08lx%08lx", a & 0xFFFFFFFFul, b & 0xFFFFFFFFul);
    return out;
}

std::unique_ptr<DataView> TreeStore::view(const Path& path) const
{
    return std::make_unique<StoreView>(_root.get(), nullptr, path);
}

std::unique_ptr<DataView> TreeStore::afterView(const PreparedWrite& write, const Path& path) const
{
    return std::make_unique<StoreView>(_root.get(), &write, path);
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
    if (write._generation != _generation)
        throw StoreError(StoreError::Kind::StaleWrite, "the write was prepared before another write was applied");
    if (_snapshotter)
        _snapshotter->reap();
    ListenerTrie::Planned events = _listeners->plan(write, _root.get());
    // Logged before the tree changes: a failure to encode must not leave memory ahead of disk.
    std::string payload;
    if (_log && !write.entries().empty()) {
        json record = json::array();
        for (const PreparedWrite::Entry& entry : write.entries())
            record.push_back(json::array({joinKeys(entry.path), entry.value}));
        std::vector<uint8_t> cbor = json::to_cbor(record);
        payload.assign(cbor.begin(), cbor.end());
    }
    applyEntries(write);
    _queryIndex->afterWrite(_root.get(), write);
    ++_generation;
    ++_stats.writesApplied;
    if (_log) {
        _log->append(payload, std::move(onDurable));
        maybeSnapshot();
    } else if (onDurable) {
        onDurable({});
    }
    _listeners->dispatch(events);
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
    if (_log)
        _log->sync();
}

void TreeStore::maybeSnapshot()
{
    if (_log->bytesInGeneration() >= _options.snapshotAfterLogBytes && !_snapshotter->running())
        snapshot();
}

void TreeStore::snapshot()
{
    if (!_log || _snapshotter->running())
        return;
    uint64_t next = _log->generation() + 1;
    _log->rotate(next);
    // From here on the live tree copies a node before changing it if the snapshot holds it too.
    _snapshotter->start(_root, next, [log = _log.get(), next] { log->waitForGeneration(next); });
}

void TreeStore::waitForSnapshot()
{
    if (_snapshotter)
        _snapshotter->wait();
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

#pragma once

#include "store/DataView.h"
#include "store/Path.h"
#include "store/PreparedWrite.h"
#include "store/QuerySpec.h"
#include "store/StoreError.h"
#include "store/StreamEvent.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace vexlo::server {

struct Node;
class WriteLog;
class ListenerTrie;
class PushIdGenerator;
class Snapshotter;
class QueryIndex;
class FolderLock;

struct TreeStoreOptions {
    // Where the log and snapshots live; empty keeps the tree in memory only (tests, tools).
    std::filesystem::path dataDir;
    // Milliseconds since the UNIX epoch, for push ids and {".sv": "timestamp"}; the system clock
    // when empty. Called on the store's thread only.
    std::function<int64_t()> clock;
    // Seeds the random part of push ids; 0 takes one from the system.
    uint64_t seed = 0;
    // A snapshot (and with it log compaction) starts once the log has grown by this much. This
    // bounds the replay at start: 16 MiB of small records replay in about half a second.
    uint64_t snapshotAfterLogBytes = 16ull * 1024 * 1024;
    // fdatasync before a write counts as durable. Off only to measure what syncing costs.
    bool sync = true;
};

// Fires once a write is on disk (or with the error that stopped it), from the log's writer
// thread: post it back to your own thread. In memory-only mode it fires at once inside apply.
using Completion = std::function<void(std::error_code)>;

enum class Shallow { No, Yes };

// The JSON tree with the database's semantics, its change notification and its durability.
//
// Model: set replaces a location (null deletes, empty objects vanish, ancestors appear and
// disappear with their last child); update replaces several locations under one path at once
// (all or nothing); push adds a child under a time-ordered 20-character id; get and query read.
// Arrays are stored as objects keyed "0", "1", ... and read back as arrays when every key is an
// index and the largest is below twice the number of children (missing ones as null).
//
// Threads: every call, listener and view belongs to one thread (the network thread); the only
// other threads are the log writer (which runs completions) and a snapshot serialiser, both
// internal.
//
// Durability: apply changes the tree, then appends a record (length, CRC-32, CBOR payload) to
// the log; the writer thread takes everything appended so far, writes it and runs one fdatasync
// for the batch, then fires those writes' completions in order. A write is durable, and may be
// acknowledged, only when its completion fires. Listeners hear of a write at once, before it is
// durable (as the hosted database shows local writes at once).
//
// Snapshots without stopping writes: the tree is made of reference-counted nodes. A snapshot
// takes a second reference to the root (a frozen tree) and switches the log to a new file; a
// background thread serialises the frozen tree while writes go on. A write copies a node before
// changing it whenever the node is shared with the frozen tree (path copying: only the nodes on
// the written path, each once), so the frozen tree never changes under the serialiser. When the
// snapshot file is safely renamed into place, the log files it covers are deleted. Recovery
// loads the newest snapshot and replays the log files after it; a torn or corrupt record at the
// end of the last log (a crash mid-append) is dropped and the file truncated there.
//
// Traps: a PreparedWrite or a DataView is valid only until the next apply. A listener must not
// write to the store from inside its call (post the write instead); it may unsubscribe itself
// or others. A completion runs on the writer thread: it must not throw, call sync() or destroy
// the store (either would wait for the very thread it runs on).
class TreeStore {
public:
    // Opens (and recovers) the store in options.dataDir, creating the folder (mode 0700) if
    // needed, and locks it against a second process. Throws std::system_error when the folder
    // cannot be used or is in use by another process, and another
    // std::runtime_error when its files are damaged beyond a torn tail: it refuses to start
    // rather than silently lose acknowledged writes.
    explicit TreeStore(TreeStoreOptions options = {});
    // Waits for every applied write to become durable and for a running snapshot to finish.
    ~TreeStore();
    TreeStore(const TreeStore&) = delete;
    TreeStore& operator=(const TreeStore&) = delete;

    // Reads ----------------------------------------------------------------------------------
    // The value at path (null when missing). Shallow::Yes replaces each child of an object by true.
    nlohmann::json get(const Path& path, Shallow shallow = Shallow::No) const;
    // The children of path kept by the query, as an object (whose order means nothing). Throws
    // StoreError(InvalidQuery) for a "$key" query with a non-string bound. A query by a child or
    // by value on a node of many children builds an ordered index on first use, which later
    // writes keep current, so repeating it costs O(log n + k).
    // NOTE: a missing or primitive node gives an empty object, not null.
    nlohmann::json query(const Path& path, const QuerySpec& spec) const;
    // A hash of the value at path (16 hex digits), stable across restarts, for ETag headers.
    // A missing value has the hash of null; "null_etag" matching is the caller's.
    std::string etag(const Path& path) const;
    std::unique_ptr<DataView> view(const Path& path = {}) const;
    // The tree as it would be after `write`, at path.
    std::unique_ptr<DataView> afterView(const PreparedWrite& write, const Path& path = {}) const;

    // Writes ---------------------------------------------------------------------------------
    // All throw StoreError for invalid data (keys, sizes, depth, unknown server values,
    // overlapping or invalid update paths, a non-object update body) and change nothing.
    PreparedWrite prepareSet(const Path& path, const nlohmann::json& value) const;
    // `children` maps relative paths ("a", "a/b") to values.
    PreparedWrite prepareUpdate(const Path& path, const nlohmann::json& children) const;
    // Draws the next push id (so two pushes in one millisecond still order by call).
    PreparedWrite preparePush(const Path& path, const nlohmann::json& value);
    // Commits the write, logs it, tells the listeners. Throws StoreError(StaleWrite) if another
    // write was applied since it was prepared.
    void apply(PreparedWrite write, Completion onDurable = {});

    // prepare + apply in one call.
    void set(const Path& path, const nlohmann::json& value, Completion onDurable = {});
    void update(const Path& path, const nlohmann::json& children, Completion onDurable = {});
    std::string push(const Path& path, const nlohmann::json& value, Completion onDurable = {});

    // Change notification --------------------------------------------------------------------
    // The listener hears, after each applied write that changes something at, above or below
    // path, the event that brings a copy of path's value up to date. It does not get the current
    // value: send get(path) as the first "put" yourself.
    ListenerId subscribe(const Path& path, Listener listener);
    void unsubscribe(ListenerId id);
    std::size_t listenerCount() const;

    // Durability -----------------------------------------------------------------------------
    // Blocks until every applied write is durable.
    void sync();
    // Starts a snapshot now unless one is running; returns at once.
    void snapshot();
    // Blocks until no snapshot is running.
    void waitForSnapshot();

    struct Stats {
        uint64_t writesApplied = 0;
        uint64_t logBytes = 0; // in the current log file
        uint64_t snapshotsWritten = 0;
        uint64_t recordsReplayed = 0; // at start
        uint64_t tornBytesDropped = 0; // at start
    };
    Stats stats() const;

private:
    void applyEntries(const PreparedWrite& write);
    void maybeSnapshot();

    TreeStoreOptions _options;
    std::shared_ptr<Node> _root;
    uint64_t _generation = 1;
    Stats _stats;
    std::unique_ptr<PushIdGenerator> _pushIds;
    std::unique_ptr<ListenerTrie> _listeners;
    // Built by queries, hence changed by const reads.
    std::unique_ptr<QueryIndex> _queryIndex;
    std::unique_ptr<FolderLock> _lock;
    std::unique_ptr<WriteLog> _log;
    std::unique_ptr<Snapshotter> _snapshotter;
};

} // namespace vexlo::server

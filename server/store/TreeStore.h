#pragma once

#include "store/DataView.h"
#include "store/Path.h"
#include "store/PreparedWrite.h"
#include "store/QuerySpec.h"
#include "store/StoreError.h"
#include "store/StreamEvent.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vexlo::server {

struct Node;
class LogDisk;
class WriteLog;
class ListenerTrie;
class PushIdGenerator;
class Snapshotter;
class QueryIndex;
class QueryIndexPlan;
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
    // Runs a task on the store's own thread, soon (never inside the call); false when it cannot
    // (then the store catches up at its next call). Called from the log's writer thread (without
    // syncs also from the store's own thread, inside apply) each time a batch is durable,
    // so that the store commits it without waiting for the next write. Without it the store
    // commits durable writes at its next apply or sync (tests, tools).
    std::function<bool(std::function<void()>)> post;
    // At start, a log damaged other than by a torn tail is cut back to its longest intact
    // prefix, the damaged file (and any later log) kept beside it under a ".damaged" name,
    // instead of refusing the start.
    bool repair = false;
    // The log's system calls; tests put a disk here that fills up and recovers.
    std::shared_ptr<LogDisk> disk;
    // The locations whose children are kept ordered for queries (the rules' ".indexOn"): built
    // at start and whenever such a node is replaced, large ones off the store's thread, and kept
    // current by every write. Empty: queries build indexes on first use (see query()).
    std::shared_ptr<const QueryIndexPlan> indexes;
    // Runs an index build off the store's thread; empty: the store's own helper thread. Tests
    // hold builds back here to query while one is in progress. Once a build ends the store
    // takes it in on its thread (through post, else at its next call).
    std::function<void(std::function<void()>)> runIndexBuild;
};

// Fires once a write is durable, or with the error that stopped it (a failed log write, or an
// earlier write's failure: it was prepared on top of that one), on the store's thread, after the
// listeners heard of it. In memory-only mode it fires at once inside apply.
using Completion = std::function<void(std::error_code)>;

enum class Shallow { No, Yes };

// Which state a read sees. Clients only ever see Acknowledged: writes whose completion fired
// without error. Latest adds the writes still on their way to disk; it is the state a new write
// is prepared on (what the rules call `data`), and nothing a client may see.
enum class Reading { Acknowledged, Latest };

// The JSON tree with the database's semantics, its change notification and its durability.
//
// Model: set replaces a location (null deletes, empty objects vanish, ancestors appear and
// disappear with their last child); update replaces several locations under one path at once
// (all or nothing); push adds a child under a time-ordered 20-character id; get and query read.
// Arrays are stored as objects keyed "0", "1", ... and read back as arrays when every key is an
// index and the largest is below twice the number of children (missing ones as null).
//
// Threads: every call, listener, completion and view belongs to one serial queue: calls may come
// from different threads one after the other (the server's database queue runs a request on its
// connection's thread when idle), never two at once, each seeing what the one before did. The
// only other threads are the log writer, a snapshot serialiser and the query indexes' helpers
// (builds, and scans of nodes still being built), all internal, all reading frozen nodes through
// plain pointers: reference counts change on the store's queue only.
//
// Two states: the store keeps the acknowledged tree, which every read, query, ETag and listener
// sees, and the latest tree, which also holds the writes still on their way to disk and on which
// new writes are prepared and judged. apply changes the latest tree and appends a record
// (length, CRC-32, CBOR payload) to the log; the writer thread takes everything appended so
// far, writes it and runs one fdatasync for the batch, then tells the store (options.post),
// which commits those writes in order: each goes into the acknowledged tree, its listeners hear
// of it, its completion fires. So no client reads a write, or hears of it, before it is durable,
// and a crash can take away nothing anybody saw.
//
// Why two trees rather than holding back reads that touch a pending write: reads stay
// synchronous and never wait for a sync, rooms and rankings read while they are written cost
// nothing extra, and the two trees share every node a write did not touch (a commit applies
// the very nodes the write built), so the price is one more path update per write and the
// inner nodes on written paths held twice.
//
// A failed log write (full disk, I/O error) fails that write and every write applied after it:
// they were prepared on the failed state. The latest tree falls back to the acknowledged one,
// prepared writes become stale, and the log tries again with the next write, after cutting its
// file back to the last durable record, so the store works again once the disk has room.
//
// Rules: a write's rules read `data` from the latest tree (view(path, Reading::Latest)) and
// `newData` from afterView, so a write is judged on the writes it follows and fails with them;
// read rules and streams are judged on the acknowledged tree, like the data they let out.
// Conditional writes compare with the acknowledged state; while writes to their location are
// still pending the two may differ, so afterPendingWrites() lets the caller wait for them.
//
// Snapshots without stopping writes: the tree is made of reference-counted nodes. A snapshot
// takes a second reference to the latest root (a frozen tree) and switches the log to a new
// file; a background thread serialises the frozen tree while writes go on, and puts it in place
// only once every write it holds is durable (one failed log write abandons it). A write copies
// a node before changing it whenever the node is shared with the frozen tree (path copying: only the nodes on
// the written path, each once), so the frozen tree never changes under the serialiser. When the
// snapshot file is safely renamed into place, the log files it covers are deleted. Recovery
// loads the newest snapshot and replays the log files after it; a torn record at the end of the
// last log (a crash mid-append: incomplete or garbled, nothing intact after it) is dropped and
// the file truncated there. Anything else (a bad record with intact ones after it, a log cut
// short that later logs follow, a missing snapshot the logs need) refuses the start, naming
// the file and the byte, unless options.repair says to keep the longest intact prefix.
//
// Traps: a PreparedWrite is valid only until the next apply; a DataView until the next apply,
// sync or commit. A listener must not write to the store from inside its call (post the write
// instead); it may unsubscribe itself or others. A completion must not throw, call sync() or
// destroy the store.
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
    // by value costs O(log n + k) on a location of options.indexes (a scan while its index is
    // still being built); elsewhere, on a node of many children, it builds an ordered index on
    // first use, which later writes keep current.
    // NOTE: a missing or primitive node gives an empty object, not null.
    nlohmann::json query(const Path& path, const QuerySpec& spec) const;
    // The same, except that a query whose index is still being built is not scanned here: it
    // returns nullopt and `later` gets the answer on a helper thread, soon (never inside this
    // call), from the node the build reads and the children changed since, so the store's
    // thread goes on with other requests meanwhile. The answer is the acknowledged state at
    // the call. Without options.post every query is answered here.
    std::optional<nlohmann::json> queryOrDefer(
        const Path& path, const QuerySpec& spec, std::function<void(nlohmann::json)> later) const;
    // A hash of the value at path (16 hex digits), stable across restarts, for ETag headers.
    // A missing value has the hash of null; "null_etag" matching is the caller's. Latest: the
    // ETag a write answers with once it is acknowledged.
    std::string etag(const Path& path, Reading reading = Reading::Acknowledged) const;
    // For read rules: Acknowledged. For a write's rules (`data`, beside afterView's `newData`):
    // Latest, the tree the write lands on.
    std::unique_ptr<DataView> view(const Path& path = {}, Reading reading = Reading::Acknowledged) const;
    // The latest tree as it would be after `write`, at path.
    std::unique_ptr<DataView> afterView(const PreparedWrite& write, const Path& path = {}) const;
    // Whether a write at, above or below path is applied but not yet acknowledged.
    bool hasPendingWrites(const Path& path) const;
    // Runs task on the store's thread once every write now pending at, above or below path is
    // acknowledged or failed: at once when there is none. Later writes may be pending again by
    // then; a caller that needs none checks again.
    void afterPendingWrites(const Path& path, std::function<void()> task);

    // Writes ---------------------------------------------------------------------------------
    // All throw StoreError for invalid data (keys, sizes, depth, unknown server values,
    // overlapping or invalid update paths, a non-object update body) and change nothing.
    PreparedWrite prepareSet(const Path& path, const nlohmann::json& value) const;
    // `children` maps relative paths ("a", "a/b") to values.
    PreparedWrite prepareUpdate(const Path& path, const nlohmann::json& children) const;
    // Draws the next push id (so two pushes in one millisecond still order by call).
    PreparedWrite preparePush(const Path& path, const nlohmann::json& value);
    // Applies the write to the latest tree and logs it; once it is durable it is acknowledged:
    // listeners hear of it, onDurable fires. Throws StoreError(StaleWrite) if another write was
    // applied since it was prepared (or a failed log write rolled the tree back).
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
    // Blocks until every applied write is durable (or failed), and commits them.
    void sync();
    // Starts a snapshot now unless one is running; returns at once.
    void snapshot();
    // Blocks until no snapshot is running.
    void waitForSnapshot();
    // Blocks until no index build is queued or running, and takes the finished ones in (tests,
    // benchmarks, tools that want every query indexed).
    void waitForIndexes();
    // Indexes of options.indexes: how many nodes-and-orders have one, how many are building.
    struct IndexStats {
        std::size_t declared = 0;
        std::size_t building = 0;
    };
    IndexStats indexStats() const;

    struct Stats {
        uint64_t writesApplied = 0;
        uint64_t logBytes = 0; // in the current log file
        uint64_t snapshotsWritten = 0;
        uint64_t recordsReplayed = 0; // at start
        uint64_t tornBytesDropped = 0; // at start
        uint64_t writesFailed = 0; // log write failures, with the writes prepared on them
    };
    Stats stats() const;
    // What the start found and did that an operator should hear of: a torn tail dropped, a
    // damaged log repaired. Empty after a clean start.
    const std::vector<std::string>& startNotes() const { return _startNotes; }

private:
    struct PendingWrite {
        uint64_t record;
        PreparedWrite write;
        std::vector<std::shared_ptr<Node>> nodes; // per entry, shared with the latest tree
        Completion onDurable;
    };
    struct Waiter {
        uint64_t afterRecord;
        std::function<void()> task;
    };

    void recover(const std::filesystem::path& dir);
    void applyEntries(const PreparedWrite& write);
    void maybeSnapshot();
    void onLogReport();
    void commitDurable();
    void commit(PendingWrite& pending);
    void rollBack(std::error_code error);
    void runWaiters();
    void installIndexes();
    const Node* acknowledgedRoot() const;

    TreeStoreOptions _options;
    std::shared_ptr<Node> _root; // latest
    std::shared_ptr<Node> _acknowledged; // with a log only; in memory the two are one
    std::deque<PendingWrite> _pending;
    std::vector<Waiter> _waiters;
    bool _committing = false;
    uint64_t _failuresSeen = 0;
    uint64_t _generationBeforeRollback = 0;
    std::error_code _rollbackError;
    std::atomic<bool> _commitPosted {false};
    // Posted commits hold the weak one; the writer thread copies it, never the shared one,
    // which the destructor resets.
    std::shared_ptr<TreeStore*> _alive;
    std::weak_ptr<TreeStore*> _aliveWeak;
    std::vector<std::string> _startNotes;
    uint64_t _generation = 1;
    Stats _stats;
    std::unique_ptr<PushIdGenerator> _pushIds;
    std::unique_ptr<ListenerTrie> _listeners;
    // Unplanned indexes are built by queries, hence changed by const reads.
    std::unique_ptr<QueryIndex> _queryIndex;
    std::unique_ptr<FolderLock> _lock;
    std::unique_ptr<WriteLog> _log;
    std::unique_ptr<Snapshotter> _snapshotter;
};

} // namespace vexlo::server

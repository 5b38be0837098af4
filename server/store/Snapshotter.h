#pragma once

#include "store/Node.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace vexlo::server {

// Writes snapshots of a frozen tree in the background and loads them at start.
//
// A snapshot named for generation G holds every write logged in the log files before G. It is
// written to a temporary file, synced, renamed into place and the folder synced; only then are
// the older snapshots and the log files before G deleted, so a crash at any moment leaves either
// the old snapshot with all its logs or the new one. The file: magic, generation, the tree in
// preorder (a tag byte per node, varint lengths, children in key order), CRC-32 of it all.
//
// NOTE: the frozen tree must not change while it is written: the store copies shared nodes
// before writing to them (see Node). The snapshot thread reads the frozen tree through plain
// pointers and never touches a reference count; the store's thread keeps the frozen root and
// lets go of it in reap() once the thread has finished, so that a count of one on the store's
// thread really means "not shared".
class Snapshotter {
public:
    Snapshotter(std::filesystem::path dir, bool sync);
    ~Snapshotter();

    static std::filesystem::path fileName(const std::filesystem::path& dir, uint64_t generation);
    // Throws std::runtime_error for a file that is not an intact snapshot.
    static NodePtr load(const std::filesystem::path& file, uint64_t& generation);
    // Writes synchronously; for start() and for tests.
    // mayReplace runs once the new file is synced, before it is renamed into place; false
    // abandons it (std::errc::operation_canceled) and leaves every older file as it was.
    static std::error_code write(const std::filesystem::path& dir, const Node* root, uint64_t generation, bool sync,
        const std::function<bool()>& mayReplace = {});

    bool running() const { return _running.load(); }
    // Requires !running(). Store thread.
    // mayReplace must return only once no record older than `generation` can reach the log any
    // more (or the log would recreate a file the cleanup deletes), and say whether every write
    // the frozen tree holds became durable: a tree holding a failed write must not replace the
    // log that never got it.
    void start(NodePtr frozen, uint64_t generation, std::function<bool()> mayReplace);
    // Releases the frozen tree of a finished snapshot; cheap when there is none. Store thread.
    void reap();
    // Waits for a running snapshot, then reaps it. Store thread.
    void wait();
    uint64_t written() const { return _written.load(); }
    std::error_code lastError() const;

private:
    std::filesystem::path _dir;
    bool _sync;
    std::thread _thread;
    NodePtr _frozen;
    std::atomic<bool> _running {false};
    std::atomic<uint64_t> _written {0};
    mutable std::mutex _mutex;
    std::error_code _lastError;
};

} // namespace vexlo::server

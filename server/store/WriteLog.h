#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vexlo::server {

// The append-only log with group commit. The store's thread frames each record (length and
// CRC-32 before the payload) and queues it with its completion; one writer thread takes
// whatever has queued up, writes it with one write() and makes it durable with one fdatasync,
// then runs that batch's completions in order. So under load a single sync covers many writes
// and throughput is bounded by the disk's bandwidth, not its sync latency.
//
// The log is split in numbered files (generations); rotate() makes later records go to the
// next file, which is how a snapshot marks what it covers. Files are created 0600.
//
// NOTE: completions run on the writer thread, with no lock held. After a failed write or sync
// every later completion gets the same error: the disk can no longer be trusted.
class WriteLog {
public:
    using Completion = std::function<void(std::error_code)>;

    WriteLog(std::filesystem::path dir, uint64_t generation, bool sync);
    ~WriteLog();

    static std::filesystem::path fileName(const std::filesystem::path& dir, uint64_t generation);
    // Frames a payload into a record.
    static void appendRecord(std::string& out, std::string_view payload);
    // Calls onRecord for each intact record of the file in order and returns the length of the
    // intact prefix; what follows it (a torn or corrupt tail) is for the caller to judge.
    static uint64_t readRecords(
        const std::filesystem::path& file, const std::function<void(std::string_view)>& onRecord);

    // An empty payload queues only the completion (it fires with the next batch).
    void append(std::string_view payload, Completion completion);
    void rotate(uint64_t generation);
    uint64_t generation() const { return _generation; }
    uint64_t bytesInGeneration() const { return _bytesInGeneration; }
    // Blocks until everything appended so far is durable (or failed).
    void sync();
    // Blocks until the writer thread has moved on to `generation` (or failed), so that no record
    // of an older generation can be written any more. Any thread.
    void waitForGeneration(uint64_t generation);

private:
    struct Segment {
        uint64_t generation;
        std::string bytes;
        std::vector<Completion> completions;
    };

    void run();
    std::error_code writeSegment(Segment& segment);
    std::error_code openGeneration(uint64_t generation);

    std::filesystem::path _dir;
    bool _sync;
    // Store thread only.
    uint64_t _generation;
    uint64_t _bytesInGeneration = 0;
    uint64_t _appended = 0;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done;
    std::vector<Segment> _pending;
    uint64_t _queued = 0; // segments' completions queued, guarded
    uint64_t _finished = 0; // completions run, guarded
    uint64_t _writerGeneration = 0; // the file the writer writes to, guarded
    bool _failed = false; // guarded
    bool _stop = false;

    // Writer thread only.
    int _fd = -1;
    uint64_t _fdGeneration = 0;
    std::error_code _failure;

    std::thread _thread;
};

} // namespace vexlo::server

#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace vexlo::server {

// The system calls the log makes on its files. Tests replace it to play a disk that fills up,
// fails a sync or comes back; the default forwards to the kernel. Called on the writer thread.
class LogDisk {
public:
    virtual ~LogDisk() = default;
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fdatasync(int fd);
    virtual int ftruncate(int fd, off_t size);
};

// What the writer thread found for a run of records: every record numbered up to `upTo` (by
// append order, from 1) is durable, or, with an error, the records of that run failed.
struct LogReport {
    uint64_t upTo = 0;
    uint64_t epoch = 0;
    std::error_code error;
};

// The append-only log with group commit. The store's thread frames each record (length and
// CRC-32 before the payload) and queues it; one writer thread takes whatever has queued up,
// writes it with one write() and makes it durable with one fdatasync, then reports the batch
// (takeReports) and calls onReport so that the store can commit it. So under load a single
// sync covers many writes and throughput is bounded by the disk's bandwidth, not its sync
// latency.
//
// Failure and recovery: when a write, sync or file creation fails, that run of records fails
// and so does every record appended after it in the same epoch: they were prepared on top of
// the failed one. The store, once it has rolled its tree back, calls resume(): records
// appended from then on are tried again. The file is cut back to its last durable length as soon
// as a run fails (and again before anything new is written, until that works), so that neither
// a half-written record nor a record answered as failed stays in a log. A full disk therefore
// fails writes while it is full and stops failing them once there is room, without a restart.
//
// The log is split in numbered files (generations); rotate() makes later records go to the
// next file, which is how a snapshot marks what it covers. Files are created 0600.
class WriteLog {
public:
    WriteLog(std::filesystem::path dir, uint64_t generation, bool sync, std::function<void()> onReport = {},
        std::shared_ptr<LogDisk> disk = {});
    ~WriteLog();

    static std::filesystem::path fileName(const std::filesystem::path& dir, uint64_t generation);
    // Frames a payload into a record.
    static void appendRecord(std::string& out, std::string_view payload);

    // What a scan of a log file found: the intact prefix (records called back in order) and,
    // when the file is longer, whether what follows is a torn tail (an incomplete or garbled
    // last record, as a crash mid-append leaves) or damage (an intact-looking record lies
    // beyond the bad one, so acknowledged writes would be lost by cutting there).
    struct Scan {
        uint64_t intact = 0;
        uint64_t size = 0;
        uint64_t records = 0;
        bool damaged = false;
    };
    static Scan readRecords(const std::filesystem::path& file, const std::function<void(std::string_view)>& onRecord);

    // Store thread. Returns the record's number. An empty payload writes nothing but is
    // numbered and reported in its turn (a write that changed nothing). Without syncs the
    // record may be written and reported (onReport called) before append returns.
    uint64_t append(std::string_view payload);
    void rotate(uint64_t generation);
    // After a failure was reported and the store rolled back: later records are tried again.
    void resume();
    uint64_t generation() const { return _generation; }
    uint64_t bytesInGeneration() const { return _bytesInGeneration; }
    uint64_t appended() const { return _appended; }
    uint64_t epoch() const { return _epoch; }

    // Any thread. The reports since the last call, in order, and the number of failures (real
    // write, sync or open errors, not the records failed after them) seen so far.
    std::vector<LogReport> takeReports(uint64_t& failures);
    uint64_t failures();
    // Blocks until everything appended so far has been reported.
    void sync();
    // Blocks until the writer thread has processed every record of generations before
    // `generation`, so that none of them can reach the disk any more. Any thread.
    void waitForGeneration(uint64_t generation);

private:
    struct Segment {
        uint64_t generation;
        uint64_t epoch;
        uint64_t lastRecord;
        std::string bytes;
    };

    void run();
    // Writes a batch and reports it; on the writer thread, or on the store's thread for a
    // record written in place (without syncs, while the writer has nothing in hand).
    void process(std::vector<Segment>& batch);
    std::error_code writeSegment(Segment& segment);
    std::error_code cutBack();
    std::error_code openGeneration(uint64_t generation);

    std::filesystem::path _dir;
    bool _sync;
    std::function<void()> _onReport;
    std::shared_ptr<LogDisk> _disk;
    // Store thread only.
    uint64_t _generation;
    uint64_t _bytesInGeneration = 0;
    uint64_t _appended = 0;
    uint64_t _epoch = 1;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done;
    std::vector<Segment> _pending; // guarded
    std::vector<LogReport> _reports; // guarded
    std::vector<std::string> _spareBuffers; // emptied segment buffers, guarded
    uint64_t _reported = 0; // highest record reported, guarded
    uint64_t _processedGeneration = 0; // guarded
    uint64_t _failures = 0; // guarded
    bool _stop = false; // guarded
    // A batch is being written (by the writer thread, or in place by the store's thread); the
    // fields below belong to whoever set it. Guarded.
    bool _busy = false;

    // Writer thread only (or the store's thread while it writes in place, see _busy).
    int _fd = -1;
    uint64_t _fdGeneration = 0;
    uint64_t _durableSize = 0; // of the open file
    bool _cutBack = false; // the open file may hold bytes of a failed run past _durableSize
    uint64_t _failedEpoch = 0;
    std::error_code _failure;

    std::thread _thread;
};

} // namespace vexlo::server

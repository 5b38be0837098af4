#include "store/WriteLog.h"

#include "store/StoreFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace vexlo::server {

namespace {

constexpr std::size_t HEADER_BYTES = 8;
// A record larger than this cannot be a real one: its length field is torn.
constexpr uint32_t MAX_RECORD_BYTES = 512u * 1024 * 1024;

void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t getU32(const char* p)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

uint32_t checksum(std::string_view bytes)
{
    return static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// CRC checks spent looking for intact records past a bad one: enough for any real log, and a
// bound on a file of pathological garbage (which then counts as damaged, the safe side).
constexpr uint64_t DAMAGE_SCAN_BUDGET = 1ull << 30;

constexpr std::size_t MAX_SPARE_BUFFERS = 4;
constexpr std::size_t MAX_SPARE_BUFFER_BYTES = 8u << 20;

} // namespace

ssize_t LogDisk::write(int fd, const void* data, std::size_t size)
{
    return ::write(fd, data, size);
}

int LogDisk::fdatasync(int fd)
{
    return ::fdatasync(fd);
}

int LogDisk::ftruncate(int fd, off_t size)
{
    return ::ftruncate(fd, size);
}

WriteLog::WriteLog(std::filesystem::path dir, uint64_t generation, bool sync, std::function<void()> onReport,
    std::shared_ptr<LogDisk> disk)
    : _dir(std::move(dir))
    , _sync(sync)
    , _onReport(std::move(onReport))
    , _disk(disk ? std::move(disk) : std::make_shared<LogDisk>())
    , _generation(generation)
{
    std::error_code error = openGeneration(generation);
    if (error)
        throw std::system_error(error, "cannot open log " + fileName(_dir, generation).string());
    _bytesInGeneration = _durableSize;
    _processedGeneration = generation;
    _thread = std::thread([this] { run(); });
}

WriteLog::~WriteLog()
{
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_one();
    _thread.join();
    if (_fd >= 0)
        ::close(_fd);
}

std::filesystem::path WriteLog::fileName(const std::filesystem::path& dir, uint64_t generation)
{
    char name[40];
    std::snprintf(name, sizeof name, "log-%012llu.vxl", static_cast<unsigned long long>(generation));
    return dir / name;
}

void WriteLog::appendRecord(std::string& out, std::string_view payload)
{
    putU32(out, static_cast<uint32_t>(payload.size()));
    putU32(out, checksum(payload));
    out.append(payload);
}

WriteLog::Scan WriteLog::readRecords(
    const std::filesystem::path& file, const std::function<void(std::string_view)>& onRecord)
{
    std::string bytes = readWholeFile(file);
    Scan scan;
    scan.size = bytes.size();
    // A record at `offset` whose length fits and whose checksum holds. Real records are never
    // empty, so a run of zeros (what a crash may leave past the end) does not look like one.
    auto intactAt = [&bytes](std::size_t offset, uint32_t& length) {
        if (bytes.size() - offset < HEADER_BYTES)
            return false;
        length = getU32(bytes.data() + offset);
        if (length == 0 || length > MAX_RECORD_BYTES || bytes.size() - offset - HEADER_BYTES < length)
            return false;
        std::string_view payload(bytes.data() + offset + HEADER_BYTES, length);
        return checksum(payload) == getU32(bytes.data() + offset + 4);
    };
    std::size_t offset = 0;
    uint32_t length = 0;
    while (intactAt(offset, length)) {
        onRecord(std::string_view(bytes.data() + offset + HEADER_BYTES, length));
        offset += HEADER_BYTES + length;
        ++scan.records;
    }
    scan.intact = offset;
    // A crash mid-append leaves one incomplete or garbled record at the very end and nothing
    // after it. An intact record anywhere past the bad one means the bad one is not a tail.
    uint64_t budget = DAMAGE_SCAN_BUDGET;
    for (std::size_t at = offset + 1; at + HEADER_BYTES < bytes.size() && !scan.damaged; ++at) {
        uint32_t candidate = getU32(bytes.data() + at);
        if (candidate == 0 || candidate > bytes.size() - at - HEADER_BYTES)
            continue;
        if (budget < candidate) {
            scan.damaged = true;
            break;
        }
        budget -= candidate;
        scan.damaged = intactAt(at, length);
    }
    return scan;
}

std::error_code WriteLog::openGeneration(uint64_t generation)
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    std::filesystem::path file = fileName(_dir, generation);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return lastError();
    // The new file's name must be durable too, or a crash could lose the whole file. Until it
    // is, the file is not ours to write: the next try opens it again.
    if (_sync) {
        if (std::error_code error = syncDirectory(_dir)) {
            ::close(fd);
            return error;
        }
    }
    off_t size = ::lseek(fd, 0, SEEK_END);
    _fd = fd;
    _fdGeneration = generation;
    _durableSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    _cutBack = false;
    return {};
}

uint64_t WriteLog::append(std::string_view payload)
{
    std::size_t framed = payload.empty() ? 0 : HEADER_BYTES + payload.size();
    uint64_t number = ++_appended;
    std::vector<Segment> inlineBatch;
    {
        std::lock_guard lock(_mutex);
        // Without syncs a write() costs the store's thread less than waking the writer thread
        // and hearing back from it (two thread wake-ups per write): when the writer has nothing
        // in hand, the store's thread writes the record itself, in order, as the writer would.
        bool writeHere = !_sync && !_busy && _pending.empty() && !_stop;
        std::vector<Segment>& into = writeHere ? inlineBatch : _pending;
        if (writeHere)
            _busy = true;
        if (into.empty() || into.back().generation != _generation || into.back().epoch != _epoch) {
            into.push_back(Segment {_generation, _epoch, number, {}});
            if (!_spareBuffers.empty()) {
                into.back().bytes = std::move(_spareBuffers.back());
                _spareBuffers.pop_back();
            }
        }
        Segment& segment = into.back();
        if (framed != 0)
            appendRecord(segment.bytes, payload);
        segment.lastRecord = number;
    }
    _bytesInGeneration += framed;
    if (!inlineBatch.empty())
        process(inlineBatch);
    else
        _wake.notify_one();
    return number;
}

void WriteLog::rotate(uint64_t generation)
{
    std::lock_guard lock(_mutex);
    _generation = generation;
    _bytesInGeneration = 0;
    // An empty segment makes sure the new file exists even before the next record.
    _pending.push_back(Segment {generation, _epoch, _appended, {}});
    _wake.notify_one();
}

void WriteLog::resume()
{
    ++_epoch;
}

std::vector<LogReport> WriteLog::takeReports(uint64_t& failures)
{
    std::lock_guard lock(_mutex);
    failures = _failures;
    return std::exchange(_reports, {});
}

uint64_t WriteLog::failures()
{
    std::lock_guard lock(_mutex);
    return _failures;
}

void WriteLog::sync()
{
    std::unique_lock lock(_mutex);
    uint64_t target = _appended;
    _done.wait(lock, [&] { return _reported >= target; });
}

void WriteLog::waitForGeneration(uint64_t generation)
{
    std::unique_lock lock(_mutex);
    _done.wait(lock, [&] { return _processedGeneration >= generation; });
}

std::error_code WriteLog::cutBack()
{
    if (!_cutBack || _fd < 0)
        return {};
    if (_disk->ftruncate(_fd, static_cast<off_t>(_durableSize)) != 0)
        return lastError();
    if (_sync && _disk->fdatasync(_fd) != 0)
        return lastError();
    _cutBack = false;
    return {};
}

std::error_code WriteLog::writeSegment(Segment& segment)
{
    // Records of an epoch that already failed were prepared on top of the failed ones.
    if (segment.epoch <= _failedEpoch)
        return _failure;
    // Whatever a failed run left past the last durable record goes before anything new is
    // written (or a new file is started after this one).
    if (std::error_code error = cutBack())
        return error;
    if (segment.generation != _fdGeneration || _fd < 0) {
        if (std::error_code error = openGeneration(segment.generation))
            return error;
    }
    // A failed run is cut off at once, before it is reported: a write answered as failed
    // must not come back from the file at the next start.
    auto failed = [this] {
        std::error_code error = lastError();
        cutBack();
        return error;
    };
    const char* data = segment.bytes.data();
    std::size_t left = segment.bytes.size();
    if (left > 0)
        _cutBack = true; // until the run is durable
    while (left > 0) {
        ssize_t written = _disk->write(_fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return failed();
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (_sync && !segment.bytes.empty() && _disk->fdatasync(_fd) != 0)
        return failed();
    _durableSize += segment.bytes.size();
    _cutBack = false;
    return {};
}

void WriteLog::run()
{
    std::vector<Segment> batch;
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [&] { return _stop || (!_pending.empty() && !_busy); });
            if (_pending.empty() && _stop)
                return;
            batch.swap(_pending);
            _busy = true;
        }
        process(batch);
        batch.clear();
    }
}

void WriteLog::process(std::vector<Segment>& batch)
{
    std::vector<LogReport> reports;
    uint64_t newFailures = 0;
    uint64_t lastGeneration = 0;
    for (Segment& segment : batch) {
        std::error_code error = writeSegment(segment);
        if (error && segment.epoch > _failedEpoch) {
            _failedEpoch = segment.epoch;
            _failure = error;
            ++newFailures;
        }
        // Consecutive runs of one outcome and epoch make one report.
        if (!reports.empty() && reports.back().epoch == segment.epoch && reports.back().error == error)
            reports.back().upTo = segment.lastRecord;
        else
            reports.push_back(LogReport {segment.lastRecord, segment.epoch, error});
        lastGeneration = segment.generation;
    }
    bool more = false;
    {
        std::lock_guard lock(_mutex);
        // Buffers go back to the store's thread for the next batches: growing a fresh one
        // for every batch costs the store's thread more than the appends themselves.
        for (Segment& segment : batch) {
            if (_spareBuffers.size() < MAX_SPARE_BUFFERS && segment.bytes.capacity() <= MAX_SPARE_BUFFER_BYTES) {
                segment.bytes.clear();
                _spareBuffers.push_back(std::move(segment.bytes));
            }
        }
        for (LogReport& report : reports) {
            _reported = std::max(_reported, report.upTo);
            _reports.push_back(report);
        }
        _processedGeneration = std::max(_processedGeneration, lastGeneration);
        _failures += newFailures;
        _busy = false;
        more = !_pending.empty() || _stop;
    }
    if (more)
        _wake.notify_one();
    _done.notify_all();
    if (_onReport)
        _onReport();
}

} // namespace vexlo::server

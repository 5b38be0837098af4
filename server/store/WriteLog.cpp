#include "store/WriteLog.h"

#include "store/StoreFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

} // namespace

WriteLog::WriteLog(std::filesystem::path dir, uint64_t generation, bool sync)
    : _dir(std::move(dir))
    , _sync(sync)
    , _generation(generation)
{
    std::error_code error = openGeneration(generation);
    if (error)
        throw std::system_error(error, "cannot open log " + fileName(_dir, generation).string());
    std::error_code sizeError;
    _bytesInGeneration = std::filesystem::file_size(fileName(_dir, generation), sizeError);
    _writerGeneration = generation;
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

uint64_t WriteLog::readRecords(const std::filesystem::path& file, const std::function<void(std::string_view)>& onRecord)
{
    std::string bytes = readWholeFile(file);
    std::size_t offset = 0;
    while (bytes.size() - offset >= HEADER_BYTES) {
        uint32_t length = getU32(bytes.data() + offset);
        uint32_t sum = getU32(bytes.data() + offset + 4);
        if (length > MAX_RECORD_BYTES || bytes.size() - offset - HEADER_BYTES < length)
            break;
        std::string_view payload(bytes.data() + offset + HEADER_BYTES, length);
        if (checksum(payload) != sum)
            break;
        onRecord(payload);
        offset += HEADER_BYTES + length;
    }
    return offset;
}

std::error_code WriteLog::openGeneration(uint64_t generation)
{
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
    std::filesystem::path file = fileName(_dir, generation);
    _fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (_fd < 0)
        return lastError();
    _fdGeneration = generation;
    // The new file's name must be durable too, or a crash could lose the whole file.
    return _sync ? syncDirectory(_dir) : std::error_code();
}

void WriteLog::append(std::string_view payload, Completion completion)
{
    std::size_t framed = payload.empty() ? 0 : HEADER_BYTES + payload.size();
    {
        std::lock_guard lock(_mutex);
        if (_pending.empty() || _pending.back().generation != _generation)
            _pending.push_back(Segment {_generation, {}, {}});
        Segment& segment = _pending.back();
        if (framed != 0)
            appendRecord(segment.bytes, payload);
        segment.completions.push_back(std::move(completion));
        ++_queued;
    }
    _bytesInGeneration += framed;
    ++_appended;
    _wake.notify_one();
}

void WriteLog::rotate(uint64_t generation)
{
    std::lock_guard lock(_mutex);
    _generation = generation;
    _bytesInGeneration = 0;
    // An empty segment makes sure the new file exists even before the next record.
    _pending.push_back(Segment {generation, {}, {}});
    _wake.notify_one();
}

void WriteLog::sync()
{
    std::unique_lock lock(_mutex);
    uint64_t target = _queued;
    _done.wait(lock, [&] { return _finished >= target; });
}

void WriteLog::waitForGeneration(uint64_t generation)
{
    std::unique_lock lock(_mutex);
    _done.wait(lock, [&] { return _writerGeneration >= generation || _failed; });
}

std::error_code WriteLog::writeSegment(Segment& segment)
{
    if (_failure)
        return _failure;
    if (segment.generation != _fdGeneration) {
        if (std::error_code error = openGeneration(segment.generation))
            return error;
    }
    const char* data = segment.bytes.data();
    std::size_t left = segment.bytes.size();
    while (left > 0) {
        ssize_t written = ::write(_fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (_sync && !segment.bytes.empty() && ::fdatasync(_fd) != 0)
        return lastError();
    return {};
}

void WriteLog::run()
{
    std::vector<Segment> batch;
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [&] { return _stop || !_pending.empty(); });
            if (_pending.empty() && _stop)
                return;
            batch.swap(_pending);
        }
        std::size_t completed = 0;
        for (Segment& segment : batch) {
            std::error_code error = writeSegment(segment);
            if (error && !_failure)
                _failure = error;
            for (Completion& completion : segment.completions) {
                if (completion)
                    completion(_failure);
            }
            completed += segment.completions.size();
        }
        batch.clear();
        {
            std::lock_guard lock(_mutex);
            _finished += completed;
            _writerGeneration = _fdGeneration;
            _failed = static_cast<bool>(_failure);
        }
        _done.notify_all();
    }
}

} // namespace vexlo::server

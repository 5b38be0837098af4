/*
 * Writes a whole tree to one snapshot file and reads it back. A file holds the magic bytes, the
 * generation, the tree as tagged values with parents before children, and a CRC-32 of all that in
 * its last four bytes; encode() and decode() must stay mirror images. write() goes through a
 * temporary file and a rename, then deletes logs and snapshots of earlier generations. start()
 * runs write() on a thread over a frozen tree, which _frozen holds until the thread is joined.
 */
#include "store/Snapshotter.h"

#include "store/StoreFiles.h"
#include "store/WriteLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace vexlo::server {

namespace {

constexpr char MAGIC[8] = {'V', 'X', 'S', 'N', 'A', 'P', '0', '1'};
// The numbers are stored in the files, so reordering the tags would change what existing snapshots
// mean. EMPTY_TAG stands only in the root's place, for a null root; decode() does not accept it.
enum Tag : uint8_t { FALSE_TAG = 1, TRUE_TAG, INT_TAG, DOUBLE_TAG, STRING_TAG, OBJECT_TAG, EMPTY_TAG };

std::error_code errnoCode()
{
    return {errno, std::generic_category()};
}

// Buffers the output and writes it out in large pieces, keeping a running CRC.
class Writer {
public:
    explicit Writer(int fd)
        : _fd(fd)
    {
        _buffer.reserve(CHUNK + 1024);
    }
    void byte(uint8_t b) { _buffer.push_back(static_cast<char>(b)); }
    // Seven bits per byte, lowest first, with the top bit set on all bytes but the last: 300
    // becomes 0xAC 0x02.
    void varint(uint64_t v)
    {
        while (v >= 0x80) {
            byte(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        byte(static_cast<uint8_t>(v));
    }
    // Lowest byte first whatever the host's byte order, as Reader::fixed() expects.
    void fixed(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void bytes(std::string_view s)
    {
        if (s.size() > CHUNK) {
            // A large string bypasses the buffer. What is already buffered must go first, so that
            // the file and the CRC both take the bytes in order.
            flush();
            _crc = crc32(_crc, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
            put(s.data(), s.size());
            return;
        }
        _buffer.append(s);
        if (_buffer.size() >= CHUNK)
            flush();
    }
    // byte(), varint() and fixed() never flush by themselves; encode() calls this once an object
    // is complete.
    void maybeFlush()
    {
        if (_buffer.size() >= CHUNK)
            flush();
    }
    void flush()
    {
        _crc = crc32(_crc, reinterpret_cast<const Bytef*>(_buffer.data()), static_cast<uInt>(_buffer.size()));
        put(_buffer.data(), _buffer.size());
        _buffer.clear();
    }
    uint32_t crc() const { return static_cast<uint32_t>(_crc); }
    std::error_code error() const { return _error; }
    // Skips both the buffer and the CRC, for the trailer that holds the checksum itself. Call
    // flush() first, or the buffered bytes would land after it.
    void raw(const char* data, std::size_t size) { put(data, size); }

private:
    static constexpr std::size_t CHUNK = 1 << 20;
    void put(const char* data, std::size_t size)
    {
        // The system may take only part of the data, so the loop goes on with the rest and retries
        // after EINTR. The first other error sticks: later output is dropped, and the caller finds
        // it in error() at the end.
        while (size > 0 && !_error) {
            ssize_t n = ::write(_fd, data, size);
            if (n < 0) {
                if (errno != EINTR)
                    _error = errnoCode();
                continue;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    int _fd;
    std::string _buffer;
    uLong _crc = crc32(0L, Z_NULL, 0);
    std::error_code _error;
};

void encode(Writer& out, const Node& node)
{
    std::visit(
        [&out](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, bool>) {
                out.byte(value ? TRUE_TAG : FALSE_TAG);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out.byte(INT_TAG);
                out.fixed(static_cast<uint64_t>(value));
            } else if constexpr (std::is_same_v<T, double>) {
                uint64_t bits = 0;
                // Copies the exact bits, so the double comes back unchanged, -0.0 included.
                std::memcpy(&bits, &value, sizeof bits);
                out.byte(DOUBLE_TAG);
                out.fixed(bits);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.byte(STRING_TAG);
                out.varint(value.size());
                out.bytes(value);
            } else {
                out.byte(OBJECT_TAG);
                out.varint(value.size());
                for (const auto& [key, child] : value) {
                    out.varint(key.size());
                    out.bytes(key);
                    encode(out, *child);
                }
                out.maybeFlush();
            }
        },
        node.value);
}

// Walks the bytes without owning them, so the string must outlive the reader. Reads are checked by
// need() before they touch the data.
class Reader {
public:
    Reader(const std::string& bytes, std::size_t end)
        : _p(bytes.data())
        , _end(bytes.data() + end)
    {
    }
    uint8_t byte()
    {
        need(1);
        return static_cast<uint8_t>(*_p++);
    }
    uint64_t varint()
    {
        uint64_t v = 0;
        // Allows ten bytes, with shifts 0 to 63; a tenth byte still marked as continued throws.
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = byte();
            v |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return v;
        }
        throw std::runtime_error("snapshot: bad length");
    }
    uint64_t fixed()
    {
        need(8);
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | static_cast<uint8_t>(_p[i]);
        _p += 8;
        return v;
    }
    std::string text(uint64_t size)
    {
        // Checked before the string is allocated, so a damaged length throws instead of asking for
        // a huge block.
        need(size);
        std::string s(_p, size);
        _p += size;
        return s;
    }
    bool atEnd() const { return _p == _end; }
    uint8_t peek()
    {
        need(1);
        return static_cast<uint8_t>(*_p);
    }

private:
    void need(uint64_t n)
    {
        // Compares what is left rather than moving _p ahead, which a large n could push out of
        // range.
        if (static_cast<uint64_t>(_end - _p) < n)
            throw std::runtime_error("snapshot: truncated");
    }
    const char* _p;
    const char* _end;
};

NodePtr decode(Reader& in, int depth)
{
    // The root is at depth 0, so 64 levels below it are accepted. This bounds the recursion.
    if (depth > 64)
        throw std::runtime_error("snapshot: too deep");
    switch (in.byte()) {
    case FALSE_TAG:
        return std::make_shared<Node>(Node {false});
    case TRUE_TAG:
        return std::make_shared<Node>(Node {true});
    case INT_TAG:
        return std::make_shared<Node>(Node {static_cast<int64_t>(in.fixed())});
    case DOUBLE_TAG: {
        uint64_t bits = in.fixed();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return std::make_shared<Node>(Node {d});
    }
    case STRING_TAG:
        return std::make_shared<Node>(Node {in.text(in.varint())});
    case OBJECT_TAG: {
        uint64_t count = in.varint();
        auto node = std::make_shared<Node>(Node {Children {}});
        Children& children = node->children();
        for (uint64_t i = 0; i < count; ++i) {
            std::string key = in.text(in.varint());
            // Written in key order, so each child goes at the end in constant time.
            children.emplace_hint(children.end(), std::move(key), decode(in, depth + 1));
        }
        return node;
    }
    default:
        throw std::runtime_error("snapshot: bad tag");
    }
}

} // namespace

Snapshotter::Snapshotter(std::filesystem::path dir, bool sync)
    : _dir(std::move(dir))
    , _sync(sync)
{
}

Snapshotter::~Snapshotter()
{
    wait();
}

std::filesystem::path Snapshotter::fileName(const std::filesystem::path& dir, uint64_t generation)
{
    char name[48];
    // Padding to twelve digits makes names sort by generation: 42 gives snapshot-000000000042.vxs.
    std::snprintf(name, sizeof name, "snapshot-%012llu.vxs", static_cast<unsigned long long>(generation));
    return dir / name;
}

NodePtr Snapshotter::load(const std::filesystem::path& file, uint64_t& generation)
{
    std::string bytes = readWholeFile(file);
    // The smallest file has 8 magic bytes, 8 of generation, one tag and 4 of CRC, 21 in all. The
    // size is tested first so that memcmp and the subtraction below stay in range.
    if (bytes.size() < sizeof MAGIC + 8 + 1 + 4 || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0)
        throw std::runtime_error("not a snapshot: " + file.string());
    std::size_t body = bytes.size() - 4;
    uint32_t stored = 0;
    for (int i = 3; i >= 0; --i)
        stored = (stored << 8) | static_cast<uint8_t>(bytes[body + static_cast<std::size_t>(i)]);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(body));
    // Comes before decoding, so a mismatch is reported before a node is built.
    if (static_cast<uint32_t>(crc) != stored)
        throw std::runtime_error("snapshot checksum mismatch: " + file.string());
    Reader reader(bytes, body);
    for (std::size_t i = 0; i < sizeof MAGIC; ++i)
        reader.byte();
    generation = reader.fixed();
    NodePtr root;
    // A null root is a valid result here: the snapshot of an empty tree.
    if (reader.peek() == EMPTY_TAG)
        reader.byte();
    else
        root = decode(reader, 0);
    if (!reader.atEnd())
        throw std::runtime_error("snapshot: trailing bytes");
    return root;
}

std::error_code Snapshotter::write(const std::filesystem::path& dir, const Node* root, uint64_t generation, bool sync,
    const std::function<bool()>& mayReplace)
{
    std::filesystem::path final = fileName(dir, generation);
    std::filesystem::path temporary = final;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoCode();
    Writer out(fd);
    out.bytes(std::string_view(MAGIC, sizeof MAGIC));
    out.fixed(generation);
    if (root)
        encode(out, *root);
    else
        out.byte(EMPTY_TAG);
    out.flush();
    uint32_t crc = out.crc();
    char trailer[4];
    for (int i = 0; i < 4; ++i)
        trailer[i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
    out.raw(trailer, 4);
    std::error_code error = out.error();
    // The contents must reach the disk before the rename gives them the final name, or a crash
    // could leave that name on incomplete data.
    if (!error && sync && ::fsync(fd) != 0)
        error = errnoCode();
    ::close(fd);
    // Asked after the slow writing, just before the file takes effect. False cancels: the
    // temporary is removed and the files already there stay.
    if (!error && mayReplace && !mayReplace())
        error = std::make_error_code(std::errc::operation_canceled);
    if (!error && ::rename(temporary.c_str(), final.c_str()) != 0)
        error = errnoCode();
    // Makes the rename itself durable before the older files, which it replaces, are deleted
    // below.
    if (!error && sync)
        error = syncDirectory(dir);
    // Any error so far leaves the older logs and snapshots in place. If only the directory sync
    // failed, the temporary has already been renamed and remove() finds nothing.
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return error;
    }
    // Everything before `generation` is now in the snapshot.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
        std::string name = entry.path().filename().string();
        uint64_t logGeneration = generationOf(name, "log-", ".vxl");
        uint64_t snapshotGeneration = generationOf(name, "snapshot-", ".vxs");
        // Files for which generationOf() gives 0 are left alone. At generation 7, log 6 is deleted
        // and log 7 stays.
        if ((logGeneration != 0 && logGeneration < generation)
            || (snapshotGeneration != 0 && snapshotGeneration < generation))
            std::filesystem::remove(entry.path(), ignored);
    }
    return {};
}

void Snapshotter::start(NodePtr frozen, uint64_t generation, std::function<bool()> mayReplace)
{
    // The previous thread must be joined first: it may still read the old tree, and assigning to a
    // joinable std::thread terminates the process.
    wait();
    _frozen = std::move(frozen);
    _running = true;
    // The thread gets a plain pointer and never touches the reference count; _frozen keeps the
    // tree alive for it.
    _thread = std::thread([this, root = _frozen.get(), generation, mayReplace = std::move(mayReplace)] {
        std::error_code error = write(_dir, root, generation, _sync, mayReplace);
        {
            std::lock_guard lock(_mutex);
            _lastError = error;
        }
        if (!error)
            ++_written;
        // Set last, so that once reap() sees false the result is stored and the join is brief.
        _running = false;
    });
}

// Does not wait for a write in progress. Once it has ended, joins the thread and lets the frozen
// tree go on the calling thread.
void Snapshotter::reap()
{
    if (_running.load() || !_thread.joinable())
        return;
    _thread.join();
    _frozen.reset();
}

void Snapshotter::wait()
{
    // The join must come before the reset, as the running write reads the tree through its plain
    // pointer.
    if (_thread.joinable())
        _thread.join();
    _frozen.reset();
}

std::error_code Snapshotter::lastError() const
{
    std::lock_guard lock(_mutex);
    return _lastError;
}

} // namespace vexlo::server
